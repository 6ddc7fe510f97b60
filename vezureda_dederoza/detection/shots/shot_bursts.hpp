#pragma once
// Bursts of closely spaced shots inside a peak cluster: where the timer tone is looked for.

#include <vector>

#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_BURST_MAX_PEAK_GAP_SECONDS = 1.5;
inline constexpr int SHOT_BURST_MIN_PEAKS = 5;
inline constexpr int SHOT_BURST_STRONGER_BASELINE_MIN_EXTRA_PEAKS = 3;
inline constexpr double SPARSE_SHOT_BURST_MAX_PEAK_GAP_SECONDS = 3.2;

// First peaks of the non-overlapping chains of at least minimum_peaks peaks with gaps of at most
// 1.5 s; after a burst the scan resumes beyond its chain.
std::vector<Time> find_shot_burst_starts(const PeakCluster& peak_cluster,
                                         int minimum_peaks = SHOT_BURST_MIN_PEAKS);

// Every peak that starts 4 peaks with gaps of at most 3.2 s (overlapping windows).
std::vector<Time> find_sparse_shot_burst_starts(const PeakCluster& peak_cluster);

// 0 when the start is not a peak of the cluster; else the length of its chain of 1.5 s gaps.
int shot_burst_peak_count(const PeakCluster& peak_cluster, const Time& burst_start);

}  // namespace vezureda_dederoza::detection
