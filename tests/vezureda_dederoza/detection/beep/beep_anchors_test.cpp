#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vezureda_dederoza::detection
