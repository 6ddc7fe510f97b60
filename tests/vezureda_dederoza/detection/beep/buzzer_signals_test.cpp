// Start-beep detection on synthetic recordings, measured by the installed ffmpeg.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

#include "support/beep_signals.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_ranges.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::BeepWave;
using vz_test::SignalBuilder;

// One analysis frame: the tone runs start on 512-sample frames, the level runs on 480-sample
// windows.
constexpr double ONE_WINDOW_SECONDS = 512.0 / 48000.0;

std::vector<BuzzerRange> detect(const SignalBuilder& recording) {
  return detect_buzzer_ranges(recording.samples(), -23, 120, 10, 0,
                              vz_test::times_on_sample_grid(recording.shot_times()), "clip");
}

std::string describe(const std::vector<BuzzerRange>& ranges) {
  std::string text;
  for (const auto& [start, stop] : ranges) {
    text += " [" + std::to_string(to_seconds(start)) + ", " + std::to_string(to_seconds(stop)) + "]";
  }
  return text;
}

void expect_starts(const std::vector<BuzzerRange>& ranges, const std::vector<double>& onsets,
                   const std::string& name) {
  ASSERT_EQ(ranges.size(), onsets.size()) << name << describe(ranges);
  for (std::size_t index = 0; index < onsets.size(); ++index) {
    EXPECT_NEAR(to_seconds(ranges[index].first), onsets[index], ONE_WINDOW_SECONDS)
        << name << describe(ranges);
  }
}

TEST(BuzzerSignalsTest, CrestScoreOfARealBeepIsHighOnTheInstalledFfmpeg) {
  const auto samples = SignalBuilder(3.0, 7).noise(-50).beep(1.0, 0.5, 3000, -15).samples();
  const auto noisy = SignalBuilder(1.0, 8).noise(-15).samples();
  EXPECT_GT(spectral_crest_score(samples, 48000, 72000), 180.0);
  EXPECT_LT(spectral_crest_score(noisy, 0, 48000), 30.0);
  // Too quiet to count, or nothing to measure.
  EXPECT_EQ(spectral_crest_score(samples, 0, 24000), 0.0);
  EXPECT_EQ(spectral_crest_score(samples, 200000, 300000), 0.0);
}

TEST(BuzzerSignalsTest, ZeroCrossingFramesOfAToneComeFromFfmpeg) {
  const auto samples = SignalBuilder(2.0, 7).beep(0.5, 1.0, 3000, -20).samples();
  const auto frames = analyze_zero_crossing_frames(samples, 24000, 72000);
  // 48000 samples in 512-sample frames; the silent first 24000 samples... are not analysed, and
  // the frames that are start at 24000 + 512 k.
  ASSERT_EQ(frames.size(), 94u);
  EXPECT_EQ(frames[0].start, 24000);
  EXPECT_EQ(frames[93].start, 24000 + 93 * 512);
  EXPECT_NEAR(frames[10].zero_crossing_rate, 2 * 3000.0 / 48000.0, 0.002);
  EXPECT_NEAR(frames[10].level_dbfs, -20.0, 0.2);
}

TEST(BuzzerSignalsTest, FramesCutFromALongerAnalysisEqualTheirOwnAnalysis) {
  // What lets a memo cut frames from a longer analysis instead of running ffmpeg again.
  const auto samples =
      SignalBuilder(5.0, 7).noise(-40).beep(1.0, 1.0, 2900, -18).shots(2.5, 3, 0.3).samples();
  int children = 0;
  const MeasurementMemo memo({sample_buzzer_measurements().crest_score,
                              [&](SampleView view, long long start, long long stop) {
                                ++children;
                                return analyze_zero_crossing_frames(view, start, stop);
                              }});
  const long long from = 1000;
  memo.measurements().zero_crossing_frames(samples, from, from + 512 * 400);
  for (const auto& [start, stop] : {std::pair{from, from + 512 * 200},
                                    std::pair{from + 512 * 50, from + 512 * 120},
                                    std::pair{from + 512 * 300, from + 512 * 400}}) {
    EXPECT_EQ(memo.measurements().zero_crossing_frames(samples, start, stop),
              analyze_zero_crossing_frames(samples, start, stop))
        << start << " " << stop;
  }
  EXPECT_EQ(children, 1);
}

TEST(BuzzerSignalsTest, FindsTheOnsetOfSineAndSquareBeepsBeforeAString) {
  const struct {
    const char* name;
    double duration, frequency, noise_dbfs;
    BeepWave wave;
    bool echoes;
  } cases[] = {
      {"sine 1.5 kHz 0.3 s", 0.3, 1500, -70, BeepWave::sine, false},
      {"square 4.5 kHz 0.5 s", 0.5, 4500, -70, BeepWave::square, false},
      {"sine 3 kHz 0.7 s in noise", 0.7, 3000, -45, BeepWave::sine, false},
      {"sine 2.5 kHz 0.4 s with echoes and noise", 0.4, 2500, -45, BeepWave::sine, true},
      {"square 2 kHz 0.6 s with echoes", 0.6, 2000, -70, BeepWave::square, true},
  };
  for (const auto& c : cases) {
    SignalBuilder recording(12.0, 3);
    recording.beep(3.0, c.duration, c.frequency, -14, c.wave).shots(3.0 + c.duration + 1.4, 6, 0.3);
    if (c.echoes) recording.echo(0.035, 0.4).echo(0.08, 0.2);
    recording.noise(c.noise_dbfs);
    expect_starts(detect(recording), {3.0}, c.name);
  }
}

TEST(BuzzerSignalsTest, KeepsOnlyTheLastPartOfASecondOfALongClearBeep) {
  // A clean 1.0 s beep is taken as its last 0.65 s.
  SignalBuilder recording(12.0, 3);
  recording.beep(3.0, 1.0, 3500, -14).shots(5.5, 5, 0.35).noise(-60);
  const auto ranges = detect(recording);
  expect_starts(ranges, {4.0 - 0.65}, "1.0 s beep");
}

TEST(BuzzerSignalsTest, OneRangePerStringInAscendingOrder) {
  // The same timer for every string, at a different distance from the camera each time.
  SignalBuilder recording(45.0, 5);
  recording.beep(2.0, 0.4, 2200, -14, BeepWave::square).shots(4.0, 6, 0.3);
  recording.beep(17.0, 0.4, 2200, -17, BeepWave::square).shots(18.9, 5, 0.45);
  recording.beep(33.0, 0.4, 2200, -12, BeepWave::square).shots(35.1, 8, 0.25);
  recording.noise(-50);
  expect_starts(detect(recording), {2.0, 17.0, 33.0}, "three strings");
}

TEST(BuzzerSignalsTest, AQuietRecordingGetsTheBeepsOfItsLoudCopy) {
  // The same three strings recorded at full level, 24 dB and 39 dB down (a camera at low gain):
  // the quiet copies' beeps lie below the tone floor as measured, yet are found the same.
  const auto three_strings = [](double gain_db) {
    const double gain = std::pow(10.0, gain_db / 20.0);
    SignalBuilder recording(45.0, 5);
    recording.beep(2.0, 0.4, 2200, -16 + gain_db).shots(4.0, 6, 0.3, 0.97 * gain);
    recording.beep(17.0, 0.5, 3000, -20 + gain_db).shots(18.9, 5, 0.45, 0.97 * gain);
    recording.beep(33.0, 0.4, 2200, -14 + gain_db, BeepWave::square).shots(35.1, 8, 0.25, 0.97 * gain);
    recording.noise(-60 + gain_db);
    return recording;
  };
  expect_starts(detect(three_strings(0)), {2.0, 17.0, 33.0}, "full level");
  expect_starts(detect(three_strings(-24)), {2.0, 17.0, 33.0}, "24 dB down");
  // An edited soundtrack whose loudest shot lies 15 dB below full scale, turned down 24 dB more
  // (39 dB below a loud recording), with a beep 26-32 dB below its shots.
  const double down = std::pow(10.0, -39.0 / 20.0);
  for (const int beep_db : {-26, -32}) {
    SignalBuilder quiet(20.0, 5);
    quiet.beep(2.0, 0.4, 2200, beep_db - 39.0).shots(4.0, 6, 0.3, 0.97 * down).noise(-99.0);
    expect_starts(detect(quiet), {2.0}, "39 dB down, beep at " + std::to_string(beep_db) + " dB");
  }

  // Shots that add up reach above their 0.97 peak, so the loud copy needs no lift and the quiet
  // one a little less than 24 dB.
  const double offset = buzzer_level_offset_db(three_strings(-24).samples());
  EXPECT_GT(offset, 20.0);
  EXPECT_LT(offset, 24.0);
  EXPECT_EQ(buzzer_level_offset_db(three_strings(0).samples()), 0.0);
  EXPECT_EQ(buzzer_level_offset_db(SampleArray(4800, 0)), BUZZER_MAX_LEVEL_OFFSET_DB);
}

TEST(BuzzerSignalsTest, AWeakToneNearAClearOneIsDropped) {
  // The second string's beep (another bay's timer, heard faintly) has far less crest.
  SignalBuilder recording(30.0, 6);
  recording.beep(2.0, 0.5, 3000, -14).shots(4.0, 6, 0.3);
  recording.beep(17.0, 0.5, 3000, -32).shots(19.0, 6, 0.3);
  recording.noise(-50);
  expect_starts(detect(recording), {2.0}, "weak second beep");
}

TEST(BuzzerSignalsTest, ASparseStringIsConfirmedByTwoOfItsBursts) {
  SignalBuilder recording(20.0, 9);
  recording.beep(2.0, 0.5, 3000, -14).shots(4.2, 5, 2.4).noise(-50);
  expect_starts(detect(recording), {2.0}, "sparse string");
}

TEST(BuzzerSignalsTest, NoBeepNoRange) {
  SignalBuilder recording(12.0, 10);
  recording.shots(3.0, 6, 0.3).shots(8.0, 4, 0.5).noise(-45);
  EXPECT_TRUE(detect(recording).empty());
}

TEST(BuzzerSignalsTest, CancelledMediaWorkEndsTheDetection) {
  SignalBuilder recording(60.0, 11);
  for (int string = 0; string < 4; ++string) {
    recording.beep(2.0 + 15.0 * string, 0.5, 3000, -14).shots(4.0 + 15.0 * string, 6, 0.3);
  }
  const auto samples = recording.samples();
  const auto peaks = vz_test::times_on_sample_grid(recording.shot_times());
  const auto detect_all = [&] {
    return detect_buzzer_ranges(samples, -23, 120, 10, 0, peaks, "clip");
  };

  // Every measurement looks at the flag, so a detection running on worker threads ends at its
  // next measurement.
  cancel_active_subprocesses();
  EXPECT_THROW(sample_buzzer_measurements().crest_score(samples, 0, 48000), SubprocessCancelled);
  EXPECT_THROW(sample_buzzer_measurements().zero_crossing_frames(samples, 0, 48000),
               SubprocessCancelled);
  EXPECT_THROW(detect_all(), SubprocessCancelled);
  reset_subprocess_cancellation();
  EXPECT_EQ(detect_all().size(), 4u);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
