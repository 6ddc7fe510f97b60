#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/beep_signals.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::BeepWave;
using vz_test::SignalBuilder;

TEST(BuzzerOnsetTest, MovesARangeStartToTheBeepsFirstSample) {
  // Sine and square beeps over range noise, at full level and 24 dB down, with the range start
  // anywhere a detector window puts it: up to 9 ms early or late.
  struct Case {
    std::string name;
    BeepWave wave;
    double level_dbfs;
    double noise_dbfs;
  };
  const Case cases[] = {{"sine", BeepWave::sine, -20.0, -60.0},
                        {"square", BeepWave::square, -12.0, -50.0},
                        {"quiet sine", BeepWave::sine, -44.0, -84.0}};
  constexpr double kBeep = 1.5;
  for (const Case& c : cases) {
    SignalBuilder recording(3.0, 5);
    recording.noise(c.noise_dbfs).beep(kBeep, 0.4, 2800.0, c.level_dbfs, c.wave);
    const SampleArray samples = recording.samples();
    for (const double offset_ms : {-9.0, -4.0, 0.0, 3.0, 9.0}) {
      const Time start = time_from_samples(std::lround((kBeep + offset_ms / 1000.0) * 48000.0));
      const double onset_ms = (to_seconds(buzzer_onset(samples, start)) - kBeep) * 1000.0;
      // The builder fades the tone in over 5 ms: the onset lies in its first millisecond.
      EXPECT_GE(onset_ms, -0.1) << c.name << ", range start " << offset_ms << " ms";
      EXPECT_LE(onset_ms, 1.0) << c.name << ", range start " << offset_ms << " ms";
    }
  }
}

TEST(BuzzerOnsetTest, KeepsTheRangeStartWithoutARiseOrNearTheEnds) {
  SignalBuilder steady(2.0, 6);
  steady.noise(-40.0);
  const Time start = time_from_samples(48000);
  EXPECT_EQ(buzzer_onset(steady.samples(), start), start);
  SignalBuilder beep(1.0, 7);
  beep.noise(-60.0).beep(0.97, 0.02, 2800.0, -20.0);
  const Time late = time_from_samples(std::lround(0.97 * 48000.0));
  EXPECT_EQ(buzzer_onset(beep.samples(), late), late);  // its steady part would lie past the end
  EXPECT_EQ(buzzer_onset(SampleArray{}, Time(0)), Time(0));
}

TEST(BeepOnsetTest, FindsTheBeepFromARangeThatStartsInsideOrBeforeIt) {
  // A range that keeps only the last 0.65 s of a long beep, one that starts 90 ms early because a
  // voice ran into the tone, one that brackets the beep and one a timer prediction makes (0.65 s
  // from the onset of a short beep, with a machine's hum in its middle, or with the short beep's
  // echo off the next bay, 24 dB down, where the tone is read): all give the beep's first sample, at full
  // level and 24 dB down. A voice (a lower tone, up to 120 ms before the beep) and a shot before it
  // do not count.
  constexpr double kBeep = 2.0;
  struct Case {
    std::string name;
    double duration;
    double range_from;  // seconds from the beep's onset
    double range_to;
    bool echo = false;
  };
  const Case cases[] = {{"last 0.65 s of a 1 s beep", 1.0, 0.35, 1.0},
                        {"last 0.65 s of a 2 s beep", 2.0, 1.35, 2.0},
                        {"range from 90 ms before a short beep", 0.25, -0.09, 0.25},
                        {"range around the beep", 0.5, -0.004, 0.5},
                        {"0.65 s range from a short beep's onset", 0.2, 0.0, 0.65},
                        {"0.65 s range from a 0.1 s beep's onset, its echo after it", 0.1, 0.0,
                         0.65, true}};
  for (const Case& c : cases) {
    for (const double level_dbfs : {-14.0, -38.0}) {
      SignalBuilder recording(5.0, 9);
      recording.noise(level_dbfs - 40.0)
          .shot(0.8, std::pow(10.0, (level_dbfs + 10.0) / 20.0))
          .beep(kBeep - 0.45, 0.33, 700.0, level_dbfs - 3.0)
          .beep(kBeep, c.duration, 3100.0, level_dbfs);
      if (c.echo)
        recording.beep(kBeep + c.duration + 0.02, 0.4, 3100.0, level_dbfs - 24.0);
      else
        recording.beep(kBeep + c.duration + 0.05, 2.0, 450.0, level_dbfs - 6.0);  // a machine's hum
      const SampleArray samples = recording.samples();
      const BuzzerRange range{time_from_samples(std::lround((kBeep + c.range_from) * 48000.0)),
                              time_from_samples(std::lround((kBeep + c.range_to) * 48000.0))};
      const double onset_ms = (to_seconds(beep_onset(samples, range)) - kBeep) * 1000.0;
      EXPECT_GE(onset_ms, -0.1) << c.name << " at " << level_dbfs << " dBFS";
      EXPECT_LE(onset_ms, 1.0) << c.name << " at " << level_dbfs << " dBFS";
    }
  }
}

TEST(BeepOnsetTest, ABeepAtTheVeryStartOfTheFileHasNothingBeforeIt) {
  // Clips trimmed to the beep: the stretch before the range lies before the first sample.
  for (const double beep_at : {0.0, 0.004, 0.012}) {
    SignalBuilder recording(1.0, 12);
    recording.noise(-60.0).beep(beep_at, 0.2, 3000.0, -12.0);
    const SampleArray samples = recording.samples();
    const BuzzerRange range{time_from_samples(std::lround(beep_at * 48000.0)),
                            time_from_samples(std::lround((beep_at + 0.2) * 48000.0))};
    const double onset_ms = (to_seconds(beep_onset(samples, range)) - beep_at) * 1000.0;
    EXPECT_GE(onset_ms, -0.1) << beep_at;
    EXPECT_LE(onset_ms, 1.0) << beep_at;
    EXPECT_LE(to_seconds(buzzer_onset(samples, range.first)), beep_at + 0.001) << beep_at;
  }
}

TEST(BeepOnsetTest, FindsAQuietBeepsFirstMillisecondInRangeNoise) {
  // A beep only 20 dB above the range's noise: on the broadband envelope the noise hides the
  // first milliseconds of its fade-in; on the tone's own band it does not.
  for (const double level_dbfs : {-29.0, -50.0}) {
    SignalBuilder recording(3.0, 11);
    recording.noise(level_dbfs - 20.0).beep(1.5, 0.5, 4000.0, level_dbfs);
    const SampleArray samples = recording.samples();
    const BuzzerRange range{time_from_samples(72000 - 240), time_from_samples(96000)};
    const double onset_ms = (to_seconds(beep_onset(samples, range)) - 1.5) * 1000.0;
    EXPECT_GE(onset_ms, -0.1) << level_dbfs << " dBFS";
    EXPECT_LE(onset_ms, 1.5) << level_dbfs << " dBFS";
  }
}

TEST(BeepOnsetTest, KeepsTheRangeStartWithoutAToneInTheMiddleOfTheRange) {
  SignalBuilder noise(3.0, 10);
  noise.noise(-30.0);
  const BuzzerRange range{time_from_samples(48000), time_from_samples(96000)};
  EXPECT_EQ(beep_onset(noise.samples(), range), buzzer_onset(noise.samples(), range.first));
  EXPECT_EQ(beep_onset(SampleArray{}, {Time(0), Time(1)}), Time(0));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
