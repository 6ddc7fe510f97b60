/*
 * Picks the level run before a cluster of shots whose spectrum looks most like a single tone. A
 * plausibility filter based on the shot times comes first, so crests are measured only for runs
 * that could belong to a cluster. The scores are kept in a map keyed by run, and the selection
 * applies the same filter again before looking them up. Scoring and selection therefore need the
 * same runs and clusters.
 */
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_level.hpp"
#include "vezureda_dederoza/detection/beep/audio_frame_statistics.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Gap from a run's end to the first shot of the cluster after the post-run grace, in seconds.
std::optional<double> first_shot_gap(const SampleRun& run, const PeakCluster& cluster) {
  // The grace decides which peak counts, but the gap is measured from the run's end. For a run
  // ending at 10.00 s with peaks at 10.05 and 11.50, the first is skipped and the gap is 1.50 s.
  const Time stop_time = time_from_samples(run.stop, DEFAULT_ANALYSIS_SAMPLE_RATE);
  const auto first = first_cluster_peak_at_or_after(cluster, stop_time + buzzer_post_run_grace());
  if (!first) return std::nullopt;
  return to_seconds(*first - stop_time);
}

}  // namespace

double crest_percentile(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Halves round to the even rank in the default rounding mode: 3 values give 1.5 and so rank 2,
  // the largest, while 7 values give 4.5 and so rank 4.
  const auto rank = static_cast<std::size_t>(
      std::nearbyint(0.75 * static_cast<double>(values.size() - 1)));
  return values[rank];
}

double spectral_crest_score(SampleView samples, long long start, long long stop) {
  const auto padding = static_cast<long long>(
      std::nearbyint(DEFAULT_ANALYSIS_SAMPLE_RATE * BUZZER_SPECTRAL_PADDING_MS / 1000.0));
  // The padding is 1440 samples a side, cut at the recording's ends: a run 1000..49000 is measured
  // over 0..50440 if the recording is that long.
  const long long from = std::max<long long>(0, start - padding);
  const long long to = std::min(static_cast<long long>(samples.size()), stop + padding);
  if (to <= from) return 0.0;
  return crest_percentile(
      loud_frame_spectral_crests(samples, from, to, BUZZER_SPECTRAL_MIN_RMS_DBFS));
}

std::vector<SampleRun> plausible_spectral_runs_for_cluster(
    const std::vector<SampleRun>& runs, const std::vector<PeakCluster>& peak_clusters,
    std::size_t cluster_index) {
  std::vector<SampleRun> plausible;
  if (cluster_index >= peak_clusters.size()) return plausible;
  const auto& cluster = peak_clusters[cluster_index];
  for (const auto& run : runs) {
    const Time start_time = time_from_samples(run.start, DEFAULT_ANALYSIS_SAMPLE_RATE);
    const Time stop_time = time_from_samples(run.stop, DEFAULT_ANALYSIS_SAMPLE_RATE);
    // A run belongs to the first cluster that still has a peak after its end and grace, so it is
    // plausible for one cluster at most.
    if (find_peak_cluster_index_after(peak_clusters, stop_time + buzzer_post_run_grace()) !=
        cluster_index) {
      continue;
    }
    const auto gap = first_shot_gap(run, cluster);
    // Both gap limits are themselves accepted.
    if (!gap || *gap < BUZZER_SPECTRAL_MIN_SHOT_GAP_SECONDS ||
        *gap > FALLBACK_BUZZER_MAX_PEAK_GAP_SECONDS) {
      continue;
    }
    const auto peaks_inside = std::count_if(cluster.begin(), cluster.end(), [&](const Time& peak) {
      return start_time <= peak && peak <= stop_time;
    });
    // One peak within the run, ends included, is tolerated; a second rules the run out.
    if (peaks_inside > 1) continue;
    plausible.push_back(run);
  }
  return plausible;
}

SpectralScores score_spectral_buzzer_runs(SampleView samples, const std::vector<SampleRun>& runs,
                                          const std::vector<PeakCluster>& peak_clusters,
                                          const std::optional<std::vector<std::size_t>>& cluster_indexes,
                                          const BuzzerMeasurements& measure) {
  std::vector<std::size_t> indexes;
  // An absent list means every cluster, but an empty list means none and gives an empty map.
  if (cluster_indexes) {
    indexes = *cluster_indexes;
  } else {
    for (std::size_t index = 0; index < peak_clusters.size(); ++index) indexes.push_back(index);
  }
  // The set drops repeated runs, so each is measured once, and its fixed order lets scores be
  // matched to runs by position.
  std::set<SampleRun> unique;
  for (const auto index : indexes) {
    for (const auto& run : plausible_spectral_runs_for_cluster(runs, peak_clusters, index)) {
      unique.insert(run);
    }
  }
  const std::vector<SampleRun> ordered(unique.begin(), unique.end());
  const auto scores = map_bounded(ordered, [&](const SampleRun& run) {
    return measure.crest_score(samples, run.start, run.stop);
  });
  SpectralScores result;
  for (std::size_t index = 0; index < ordered.size(); ++index) result[ordered[index]] = scores[index];
  return result;
}

std::optional<SampleRun> select_spectral_buzzer_run_for_cluster(
    const std::vector<SampleRun>& runs, const std::vector<PeakCluster>& peak_clusters,
    std::size_t cluster_index, const SpectralScores& spectral_scores) {
  // Highest score, then smallest gap, then earliest start.
  using Key = std::tuple<double, double, long long>;
  std::optional<Key> best_key;
  std::optional<SampleRun> best;
  for (const auto& run : plausible_spectral_runs_for_cluster(runs, peak_clusters, cluster_index)) {
    const auto found = spectral_scores.find(run);
    // A run without a score counts as 0 and so fails the minimum crest.
    const double score = found == spectral_scores.end() ? 0.0 : found->second;
    if (score < BUZZER_SPECTRAL_MIN_CREST) continue;
    const auto gap = first_shot_gap(run, peak_clusters[cluster_index]);
    if (!gap) continue;
    // The crest is negated so that the smallest key wins: at crest 250, a gap of 2.0 s beats 3.0
    // s, but a run of crest 400 beats both.
    const Key key{-score, *gap, run.start};
    if (!best_key || key < *best_key) {
      best_key = key;
      best = run;
    }
  }
  return best;
}

}  // namespace vezureda_dederoza::detection
