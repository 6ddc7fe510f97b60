#include "vezureda_dederoza/detection/beep/audio_frame_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/ffmpeg_reference.hpp"
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr double kRate = 48000.0;

// Three seconds that hold what the detectors meet: a steady beep over noise, digital silence,
// faint noise below the crest's level floor, a chirp, clipped clicks and a DC step.
SampleArray test_signal() {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  SampleArray samples(static_cast<std::size_t>(3 * kRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double value = 0.0;
    if (t < 0.6) {
      value = 10000 * std::sin(2 * M_PI * 3000 * t) + 300 * noise(random);
    } else if (t < 0.9) {
      value = 0.0;
    } else if (t < 1.4) {
      value = 20 * noise(random);
    } else if (t < 2.2) {
      value = 8000 * std::sin(2 * M_PI * (1500 + 800 * (t - 1.4)) * t) + 50 * noise(random);
    } else if (t < 2.6) {
      value = (i % 4800 < 3 ? 40000.0 : 0.0) + 2000 * noise(random);
    } else {
      value = 1200 + 30 * noise(random);
    }
    samples[i] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
  }
  return samples;
}

struct Stretch {
  long long start;
  long long stop;
};
// Frame grid starts and odd lengths, a stretch starting after a positive sample (the crossing
// count carries no sign over from before the stretch), one inside the silence, an empty one.
const Stretch kStretches[] = {{0, 144000}, {1000, 29777}, {28801, 86400},
                              {30000, 42000}, {70001, 140003}, {5, 5}};

TEST(AudioFrameStatisticsTest, LevelAndZeroCrossingFramesAreTheFilterChainsOwn) {
  const SampleArray samples = test_signal();
  for (const auto [start, stop] : kStretches) {
    if (stop <= start) {
      EXPECT_TRUE(level_and_zero_crossing_frames(samples, start, stop).empty());
      continue;
    }
    EXPECT_EQ(level_and_zero_crossing_frames(samples, start, stop),
              vz_test::ffmpeg_zero_crossing_frames(samples, start, stop))
        << start << ".." << stop;
  }
}

TEST(AudioFrameStatisticsTest, SpectralCrestsOfLoudFramesMatchTheFilterChainClosely) {
  const SampleArray samples = test_signal();
  for (const auto [start, stop] : kStretches) {
    if (stop <= start) continue;
    for (const double floor_dbfs : {-30.0, -60.0}) {
      const std::vector<double> ours = loud_frame_spectral_crests(samples, start, stop, floor_dbfs);
      const std::vector<double> theirs =
          vz_test::ffmpeg_loud_frame_crests(samples, start, stop, floor_dbfs);
      ASSERT_EQ(ours.size(), theirs.size()) << start << ".." << stop << " at " << floor_dbfs;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        // Both print six digits; the transforms differ in their last float bits.
        EXPECT_NEAR(ours[i], theirs[i], 2e-5 * std::max(1.0, theirs[i]))
            << "frame " << i << " of " << start << ".." << stop;
      }
      if (floor_dbfs == -30.0) {
        EXPECT_NEAR(spectral_crest_score(samples, start + 1440, stop - 1440),
                    crest_percentile(theirs), 2e-5 * crest_percentile(theirs));
      }
    }
  }
}

TEST(AudioFrameStatisticsTest, PrintedValuesAreReadBackAsTheFiltersPrintedThem) {
  EXPECT_EQ(rounded_to_six_decimals(-21.0735394), -21.073539);
  EXPECT_EQ(rounded_to_six_decimals(0.1250004), 0.125);
  EXPECT_EQ(rounded_to_six_digits(48.798649), 48.7986);
  EXPECT_EQ(rounded_to_six_digits(1234567.0), 1.23457e6);
  EXPECT_TRUE(std::isinf(rounded_to_six_decimals(-INFINITY)));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
