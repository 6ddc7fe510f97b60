/*
 * Runs the five-peak, four-peak and sparse burst searches over the same clusters of peak times,
 * then counts the peaks in a chain from a given start. Results are compared as exact times, so
 * inputs and expectations both go through the same rounding to samples.
 */
#include "vezureda_dederoza/detection/shots/shot_bursts.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vezureda_dederoza::detection {
namespace {

// Rounds to whole samples at 48 kHz: 1.5 s becomes exactly 72000 samples and 1.51 s becomes 72480,
// so the chain limit is tested without floating-point doubt.
std::vector<Time> times(std::initializer_list<double> seconds) {
  std::vector<Time> out;
  for (double value : seconds) out.push_back(time_from_samples(std::llround(value * 48000), 48000));
  return out;
}

struct BurstCase {
  const char* name;
  std::vector<Time> cluster;
  std::vector<Time> preferred;  // 5 peaks
  std::vector<Time> fallback;   // 4 peaks
  std::vector<Time> sparse;
};

TEST(ShotBurstsTest, FindsChainsOfCloseShotsAndSparseWindows) {
  const BurstCase cases[] = {
      {"three peaks 2 s apart and one 3 s later: only one sparse burst",
       times({0, 2, 4, 7}), {}, {}, times({0})},
      {"five peaks 2 s apart: two overlapping sparse bursts",
       times({0, 2, 4, 6, 8}), {}, {}, times({0, 2})},
      {"six shots 0.5 s apart: one burst, the scan resumes after the chain",
       times({10, 10.5, 11, 11.5, 12, 12.5}), times({10}), times({10}), times({10, 10.5, 11})},
      {"a gap of exactly 1.5 s still chains; two strings of shots in one cluster",
       times({0, 1.5, 3, 4.5, 5, 9, 9.5, 10, 10.5}), times({0}), times({0, 9}),
       times({0, 1.5, 9})},
      {"a gap of 1.51 s breaks the chain", times({0, 1, 2, 3.51, 4.5, 5.5}), {}, {},
       times({0, 1, 2})},
      {"too few peaks", times({0, 0.5, 1}), {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_shot_burst_starts(c.cluster), c.preferred) << c.name;
    // In the two-string case the first chain (0 to 5 s) has five peaks and the second (9 to 10.5
    // s) four, so start 9 appears only with the lower minimum.
    EXPECT_EQ(find_shot_burst_starts(c.cluster, 4), c.fallback) << c.name;
    EXPECT_EQ(find_sparse_shot_burst_starts(c.cluster), c.sparse) << c.name;
  }
}

TEST(ShotBurstsTest, PeakCountFollowsTheChainFromAnExactPeak) {
  const auto cluster = times({0, 1, 2, 4, 4.5, 5, 5.5});
  // The count includes the starting peak and stops at the 2 s gap between 2 and 4.
  EXPECT_EQ(shot_burst_peak_count(cluster, cluster[0]), 3);
  EXPECT_EQ(shot_burst_peak_count(cluster, cluster[3]), 4);
  EXPECT_EQ(shot_burst_peak_count(cluster, cluster[6]), 1);
  // One sample beside a peak is not a match, so the count is 0 rather than that of the nearest
  // chain.
  EXPECT_EQ(shot_burst_peak_count(cluster, cluster[0] + Time(1, 48000)), 0);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
