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

TEST(BeepOnsetTest, FindsTheBeepsFirstSampleFromWhereItsLineAppeared) {
  // The finder's line appears up to 20 ms before a loud beep began and up to 10 ms after a quiet
  // one did. A voice (a lower tone, ending 120 ms before the beep), a shot before it and a
  // machine's hum after it do not count; nor does a room's tail at the beep's frequency after it.
  constexpr double kBeep = 2.0;
  for (const double level_dbfs : {-14.0, -38.0}) {
    for (const double near_ms : {-20.0, -8.0, 0.0, 4.0, 10.0}) {
      SignalBuilder recording(4.0, 9);
      recording.noise(level_dbfs - 40.0)
          .shot(0.8, std::pow(10.0, (level_dbfs + 10.0) / 20.0))
          .beep(kBeep - 0.45, 0.33, 700.0, level_dbfs - 3.0)
          .beep(kBeep, 0.3, 3100.0, level_dbfs)
          .beep(kBeep + 0.32, 0.4, 3100.0, level_dbfs - 24.0)
          .beep(kBeep + 0.35, 1.0, 450.0, level_dbfs - 6.0);
      const SampleArray samples = recording.samples();
      const Time near = time_from_samples(std::lround((kBeep + near_ms / 1000.0) * 48000.0));
      const double onset_ms = (to_seconds(beep_onset(samples, near, 3100.0)) - kBeep) * 1000.0;
      EXPECT_GE(onset_ms, -0.1) << near_ms << " ms at " << level_dbfs << " dBFS";
      EXPECT_LE(onset_ms, 1.0) << near_ms << " ms at " << level_dbfs << " dBFS";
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
    const double onset_ms = (to_seconds(beep_onset(samples, range.first, 3000.0)) - beep_at) * 1000.0;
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
    const double onset_ms = (to_seconds(beep_onset(samples, time_from_samples(72000 + 240), 4000.0)) - 1.5) * 1000.0;
    EXPECT_GE(onset_ms, -0.1) << level_dbfs << " dBFS";
    EXPECT_LE(onset_ms, 1.5) << level_dbfs << " dBFS";
  }
}

TEST(BeepOnsetTest, AStringStartsAtTheBeepsNearestMillisecond) {
  // Beeps beginning 0.1, 0.4 and 0.7 ms past a whole millisecond.
  for (const int extra_samples : {5, 19, 34}) {
    const double beep = 1.5 + extra_samples / 48000.0;
    SignalBuilder recording(3.0, 12);
    recording.noise(-70.0).beep(beep, 0.4, 2600.0, -20.0);
    const SampleArray samples = recording.samples();
    const Time near = time_from_samples(std::lround((beep - 0.01) * 48000.0));
    const Time start = string_start_of_beep(samples, near, 2600.0);
    EXPECT_EQ(sample_at_or_before(start) % 48, 0) << extra_samples;
    EXPECT_LE(abs(start - beep_onset(samples, near, 2600.0)), Time(1, 2000)) << extra_samples;
  }
}

TEST(BeepOnsetTest, KeepsTheStartWithoutATone) {
  SignalBuilder noise(3.0, 10);
  noise.noise(-30.0);
  const Time near = time_from_samples(48000);
  EXPECT_EQ(beep_onset(noise.samples(), near, 3000.0), buzzer_onset(noise.samples(), near));
  EXPECT_EQ(beep_onset(SampleArray{}, Time(0), 3000.0), Time(0));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
