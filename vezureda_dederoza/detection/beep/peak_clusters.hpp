#pragma once
// Peak clusters: the groups of loud transients (shots) that anchor a start beep to a string.

#include <cstddef>
#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double FALLBACK_BUZZER_CLUSTER_MAX_GAP_SECONDS = 5.0;
inline constexpr int FALLBACK_BUZZER_CLUSTER_SIZE = 3;
inline constexpr double BUZZER_POST_RUN_PEAK_GRACE_MS = 120.0;
// Fewest peaks for a cluster to count as a string anchor.
inline constexpr int SHOT_BURST_FALLBACK_MIN_PEAKS = 4;

// Ascending peak times, each at most 5 s after the previous one, at least 3 of them.
using PeakCluster = std::vector<Time>;

// Peaks closer than this after a run's end do not count: exactly 3/25 s.
Time buzzer_post_run_grace();

std::vector<PeakCluster> find_peak_clusters(std::vector<Time> peaks);

// The string anchors of the beep search: the loud peaks plus every accepted shot that has no loud
// peak within the retrigger distance (ms) on either side (a shot already anchored by its own loud
// peak is not counted twice). On a recording made at low gain no shot reaches the loud-peak level,
// and the shots are then the only anchors. Ascending.
std::vector<Time> beep_anchors_with_shots(const std::vector<Time>& loud_peaks,
                                          const std::vector<Time>& accepted_shots,
                                          double retrigger_ms);

// Position of the first cluster whose last peak is at or after the time.
std::optional<std::size_t> find_peak_cluster_index_after(const std::vector<PeakCluster>& clusters,
                                                         const Time& minimum_peak_time);

// First peak of the first cluster (of the clustered peaks) whose last peak is at or after the time.
std::optional<Time> find_peak_cluster_start_after(const std::vector<Time>& peaks,
                                                  const Time& minimum_peak_time);

// First peak of the cluster at or after the time.
std::optional<Time> first_cluster_peak_at_or_after(const PeakCluster& cluster, const Time& time);

}  // namespace vezureda_dederoza::detection
