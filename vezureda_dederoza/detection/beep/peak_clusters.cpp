#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

#include <algorithm>

namespace vezureda_dederoza::detection {

Time buzzer_post_run_grace() { return Time(3, 25); }

std::vector<PeakCluster> find_peak_clusters(std::vector<Time> peaks) {
  std::vector<PeakCluster> clusters;
  if (peaks.size() < static_cast<std::size_t>(FALLBACK_BUZZER_CLUSTER_SIZE)) return clusters;
  std::sort(peaks.begin(), peaks.end());
  const Time max_gap(static_cast<long>(FALLBACK_BUZZER_CLUSTER_MAX_GAP_SECONDS));
  PeakCluster current;
  auto close_current = [&] {
    if (current.size() >= static_cast<std::size_t>(FALLBACK_BUZZER_CLUSTER_SIZE)) {
      clusters.push_back(std::move(current));
    }
    current.clear();
  };
  for (auto& peak : peaks) {
    if (!current.empty() && peak - current.back() > max_gap) close_current();
    current.push_back(std::move(peak));
  }
  close_current();
  return clusters;
}

std::optional<std::size_t> find_peak_cluster_index_after(const std::vector<PeakCluster>& clusters,
                                                         const Time& minimum_peak_time) {
  for (std::size_t index = 0; index < clusters.size(); ++index) {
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

}  // namespace vezureda_dederoza::detection
