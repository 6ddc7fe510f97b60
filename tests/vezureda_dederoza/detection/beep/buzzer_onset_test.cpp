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

}  // namespace
}  // namespace vezureda_dederoza::detection
