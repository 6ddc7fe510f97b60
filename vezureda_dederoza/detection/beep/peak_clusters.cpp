/*
 * Turns loose peak times into the clusters that beep searches anchor to, and answers time lookups
 * on them. Peaks are sorted and split wherever the gap is too long, and groups that are too small
 * are dropped. The lookups rely on the ascending order this leaves within and between clusters.
 * Times are exact fractions, so comparisons at a limit do not depend on rounding.
 */
#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vezureda_dederoza::detection {

Time buzzer_post_run_grace() { return Time(3, 25); }

std::vector<PeakCluster> find_peak_clusters(std::vector<Time> peaks) {
  std::vector<PeakCluster> clusters;
  if (peaks.size() < static_cast<std::size_t>(FALLBACK_BUZZER_CLUSTER_SIZE)) return clusters;
  std::sort(peaks.begin(), peaks.end());
  // The cast drops any fraction, so the constant has to remain a whole number of seconds.
  const Time max_gap(static_cast<long>(FALLBACK_BUZZER_CLUSTER_MAX_GAP_SECONDS));
  PeakCluster current;
  auto close_current = [&] {
    if (current.size() >= static_cast<std::size_t>(FALLBACK_BUZZER_CLUSTER_SIZE)) {
      clusters.push_back(std::move(current));
    }
    current.clear();
  };
  for (auto& peak : peaks) {
    // A gap of exactly 5 s does not split: peaks at 1, 3, 8 and 13.5 s give the cluster 1, 3, 8,
    // and the lone 13.5 is dropped.
    if (!current.empty() && peak - current.back() > max_gap) close_current();
    current.push_back(std::move(peak));
  }
  // No gap follows the last group, so it has to be closed here.
  close_current();
  return clusters;
}

std::optional<std::size_t> find_peak_cluster_index_after(const std::vector<PeakCluster>& clusters,
                                                         const Time& minimum_peak_time) {
  for (std::size_t index = 0; index < clusters.size(); ++index) {
    // The last peak is compared, so a cluster already under way matches: for 10, 11, 12 and a time
    // of 11.5 it is found, and its start, 10, lies before that time.
    if (!clusters[index].empty() && clusters[index].back() >= minimum_peak_time) return index;
  }
  return std::nullopt;
}

std::optional<Time> find_peak_cluster_start_after(const std::vector<Time>& peaks,
                                                  const Time& minimum_peak_time) {
  const auto clusters = find_peak_clusters(peaks);
  const auto index = find_peak_cluster_index_after(clusters, minimum_peak_time);
  if (!index) return std::nullopt;
  return clusters[*index].front();
}

std::optional<Time> first_cluster_peak_at_or_after(const PeakCluster& cluster, const Time& time) {
  const auto found = std::lower_bound(cluster.begin(), cluster.end(), time);
  if (found == cluster.end()) return std::nullopt;
  return *found;
}

std::vector<Time> beep_anchors_with_shots(const std::vector<Time>& loud_peaks,
                                          const std::vector<Time>& accepted_shots,
                                          double retrigger_ms) {
  // Retrigger distance in exact seconds, from whole microseconds.
  Time distance(static_cast<long>(std::nearbyint(retrigger_ms * 1000.0)), 1000000);
  // Fractions must be in lowest terms before they are compared; 80 ms arrives as 80000/1000000 and
  // becomes 2/25.
  distance.canonicalize();
  std::vector<Time> sorted_peaks = loud_peaks;
  std::sort(sorted_peaks.begin(), sorted_peaks.end());
  std::vector<Time> anchors = sorted_peaks;
  for (const Time& shot : accepted_shots) {
    // In sorted order only the neighbours on either side can be nearest, so two checks suffice.
    // Shots are compared with loud peaks only, not with each other.
    const auto after = std::lower_bound(sorted_peaks.begin(), sorted_peaks.end(), shot);
    const bool near_after = after != sorted_peaks.end() && *after - shot < distance;
    const bool near_before = after != sorted_peaks.begin() && shot - *std::prev(after) < distance;
    // A shot exactly the retrigger distance away counts as separate and is added.
    if (!near_after && !near_before) anchors.push_back(shot);
  }
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  return anchors;
}

}  // namespace vezureda_dederoza::detection
