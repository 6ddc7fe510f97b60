#include "vezureda_dederoza/detection/beep/beep_search_level.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

std::vector<Time> ms(std::initializer_list<long long> values) {
  std::vector<Time> times;
  for (const long long value : values) times.push_back(time_from_samples(48 * value));
  return times;
}

TEST(BeepAnchorsTest, ShotsWithoutALoudPeakNearbyJoinTheLoudPeaks) {
  // Loud peaks at 1 s and 2 s; shots at 1.05 s (the first one's own peak, 50 ms away), 2.1 s
  // (80 ms is outside the retrigger distance) and 3 s.
  EXPECT_EQ(beep_anchors_with_shots(ms({1000, 2000}), ms({1050, 2080, 3000}), 80.0),
            ms({1000, 2000, 2080, 3000}));
  // A recording without loud peaks is anchored on its shots alone.
  EXPECT_EQ(beep_anchors_with_shots({}, ms({3000, 1000}), 80.0), ms({1000, 3000}));
  EXPECT_EQ(beep_anchors_with_shots(ms({1000}), {}, 80.0), ms({1000}));
}

TEST(BeepSearchGainTest, LiftsOnlyRecordingsWhoseShotsStayBelowTheLoudPeakLevel) {
  SampleArray samples(48000, 0);
  samples[4800] = 3277;   // -20 dBFS
  samples[9600] = -6554;  // -14 dBFS: the loudest shot
  const double threshold = dbfs_to_amplitude(-2.0) * 32767.0;
  EXPECT_NEAR(beep_search_gain(samples, {time_from_samples(4800), time_from_samples(9600)}, -2.0),
              threshold / 6554.0, 1e-12);
  samples[9600] = 30000;  // a loud recording is searched as it is
  EXPECT_EQ(beep_search_gain(samples, {time_from_samples(4800), time_from_samples(9600)}, -2.0), 1.0);
  samples[9600] = 10362;  // -10 dBFS, an unclipped outdoor recording: as it is too
  EXPECT_EQ(beep_search_gain(samples, {time_from_samples(4800), time_from_samples(9600)}, -2.0), 1.0);
  EXPECT_EQ(beep_search_gain(samples, {}, -2.0), 1.0);
  samples[100] = 10;  // never more than 30 dB
  EXPECT_NEAR(beep_search_gain(samples, {time_from_samples(100)}, -2.0), std::pow(10.0, 1.5), 1e-9);

  EXPECT_EQ(scaled_samples(SampleArray{100, -100, 20000, -20000, 0}, 2.0),
            (SampleArray{200, -200, 32767, -32768, 0}));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
