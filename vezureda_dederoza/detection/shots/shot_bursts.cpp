/*
 * Searches an ascending list of peak times for runs of closely spaced peaks. chained tests a
 * window of fixed length and chain_end follows a run as far as it goes; the public functions
 * combine the two. Nothing is stored between calls, and the neighbour comparisons rely on the
 * peaks being in time order.
 */
#include "vezureda_dederoza/detection/shots/shot_bursts.hpp"

#include <algorithm>

namespace vezureda_dederoza::detection {
namespace {

bool within(const Time& earlier, const Time& later, double max_gap_seconds) {
  return to_seconds(later - earlier) <= max_gap_seconds;
}

// Whether the count peaks from position first all follow each other within the gap.
bool chained(const PeakCluster& cluster, std::size_t first, std::size_t count, double max_gap) {
  // The caller makes sure first + count stays within the cluster. A count of 1 has no gap to test
  // and is chained.
  for (std::size_t index = first + 1; index < first + count; ++index) {
    if (!within(cluster[index - 1], cluster[index], max_gap)) return false;
  }
  return true;
}

// Position of the last peak of the chain of 1.5 s gaps that starts at first.
std::size_t chain_end(const PeakCluster& cluster, std::size_t first) {
  std::size_t last = first;
  while (last + 1 < cluster.size() &&
         within(cluster[last], cluster[last + 1], SHOT_BURST_MAX_PEAK_GAP_SECONDS)) {
    ++last;
  }
  return last;
}

}  // namespace

std::vector<Time> find_shot_burst_starts(const PeakCluster& peak_cluster, int minimum_peaks) {
  std::vector<Time> starts;
  // At least 1, so a zero or negative minimum cannot become a huge unsigned number.
  const auto needed = static_cast<std::size_t>(std::max(1, minimum_peaks));
  if (peak_cluster.size() < needed) return starts;
  for (std::size_t index = 0; index + needed <= peak_cluster.size(); ++index) {
    if (chained(peak_cluster, index, needed, SHOT_BURST_MAX_PEAK_GAP_SECONDS)) {
      starts.push_back(peak_cluster[index]);
      // Jumps to the last peak of the chain, and the loop's increment then moves past it. With
      // peaks at 0, 1, 2, 3, 4 and 10 s and a minimum of 5, only 0 is reported.
      index = chain_end(peak_cluster, index);
    }
  }
  return starts;
}

std::vector<Time> find_sparse_shot_burst_starts(const PeakCluster& peak_cluster) {
  std::vector<Time> starts;
  const auto needed = static_cast<std::size_t>(SHOT_BURST_FALLBACK_MIN_PEAKS);
  // The index advances by one peak even after a hit, so six peaks 3 s apart give the first three
  // as starts.
  for (std::size_t index = 0; index + needed <= peak_cluster.size(); ++index) {
    if (chained(peak_cluster, index, needed, SPARSE_SHOT_BURST_MAX_PEAK_GAP_SECONDS)) {
      starts.push_back(peak_cluster[index]);
    }
  }
  return starts;
}

int shot_burst_peak_count(const PeakCluster& peak_cluster, const Time& burst_start) {
  const auto found = std::find(peak_cluster.begin(), peak_cluster.end(), burst_start);
  if (found == peak_cluster.end()) return 0;
  const auto first = static_cast<std::size_t>(found - peak_cluster.begin());
  // Counts forward from burst_start only: with peaks at 0, 1, 2 and 5 s, a start of 1 gives 2.
  return static_cast<int>(chain_end(peak_cluster, first) - first + 1);
}

}  // namespace vezureda_dederoza::detection
