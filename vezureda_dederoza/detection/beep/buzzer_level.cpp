/*
 * Finds stretches that may hold a start beep and picks one by its position relative to the shots.
 * One detector joins consecutive loud windows, the other keeps windows whose low band outweighs
 * the high band, merges them across short gaps and moves each start to where the energy sets in.
 * Both yield half-open sample runs, which the range functions pass through select_buzzer_run and
 * convert, while select_buzzer_run_for_cluster answers for a single cluster. Nothing is kept
 * between calls.
 */
#include "vezureda_dederoza/detection/beep/buzzer_level.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "vezureda_dederoza/detection/peaks.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Rounds to the nearest sample, so a very short duration can give 0; callers that use the result
// as a window or step raise it to at least 1.
long long samples_for_ms(double milliseconds) {
  return static_cast<long long>(
      std::nearbyint(DEFAULT_ANALYSIS_SAMPLE_RATE * milliseconds / 1000.0));
}

// End of the searched stretch: the whole recording for a search length of exactly 0.
long long search_stretch_end(SampleView samples, double search_seconds) {
  const auto count = static_cast<long long>(samples.size());
  if (search_seconds == 0.0) return count;
  const auto limit =
      static_cast<long long>(std::nearbyint(search_seconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
  // A search length beyond the recording is cut to its end, so the window loops stay within the
  // samples.
  return std::clamp<long long>(limit, 0, count);
}

std::optional<BuzzerRange> to_range(const std::optional<SampleRun>& run) {
  if (!run) return std::nullopt;
  return range_from_run(*run);
}

}  // namespace

std::vector<SampleRun> detect_rms_buzzer_runs(SampleView samples, double threshold_dbfs,
                                              double min_duration_ms, double analysis_window_ms,
                                              double search_seconds) {
  std::vector<SampleRun> runs;
  if (samples.empty()) return runs;
  if (min_duration_ms <= 0.0) {
    throw AnalysisError("--buzzer-min-duration-ms must be greater than zero.");
  }
  if (analysis_window_ms <= 0.0) {
    throw AnalysisError("--buzzer-analysis-window-ms must be greater than zero.");
  }
  if (search_seconds < 0.0) throw AnalysisError("--buzzer-search-seconds cannot be negative.");

  // A window of 0 samples would keep the loop below from advancing, hence the minimum of 1.
  const long long window = std::max<long long>(1, samples_for_ms(analysis_window_ms));
  // Duration is counted in whole windows, rounded up: 120 ms with 10 ms windows needs 12 loud
  // windows, 125 ms needs 13.
  const long long required_windows =
      std::max<long long>(1, static_cast<long long>(std::ceil(min_duration_ms / analysis_window_ms)));
  const double threshold = dbfs_to_amplitude(threshold_dbfs);
  const long long end = search_stretch_end(samples, search_seconds);

  std::optional<SampleRun> current;
  long long current_windows = 0;
  // Keeps the open run only if it has enough windows, and resets the state either way. It does
  // nothing harmful when no run is open, so every quiet window may call it.
  auto close_current = [&] {
    if (current && current_windows >= required_windows) runs.push_back(*current);
    current.reset();
    current_windows = 0;
  };
  for (long long start = 0; start < end; start += window) {
    // The last window may be shorter than the rest, but still counts as one towards the required
    // number.
    const long long stop = std::min(end, start + window);
    if (window_rms(samples, start, stop) >= threshold) {
      if (!current) current = SampleRun{start, stop};
      current->stop = stop;
      ++current_windows;
    } else {
      // One quiet window ends the run; unlike the tonal detector, this one bridges no gaps.
      close_current();
    }
  }
  // A run still loud at the end of the stretch has no quiet window after it and would be lost
  // without this call.
  close_current();
  return runs;
}

std::optional<BuzzerRange> detect_rms_buzzer_range(SampleView samples, double threshold_dbfs,
                                                   double min_duration_ms,
                                                   double analysis_window_ms, double search_seconds,
                                                   const std::vector<Time>& peak_candidates) {
  const auto runs = detect_rms_buzzer_runs(samples, threshold_dbfs, min_duration_ms,
                                           analysis_window_ms, search_seconds);
  return to_range(select_buzzer_run(runs, peak_candidates));
}

std::vector<SampleRun> detect_tonal_buzzer_runs(SampleView samples, double min_duration_ms,
                                                double search_seconds) {
  std::vector<SampleRun> runs;
  if (samples.empty()) return runs;
  const long long window = std::max<long long>(1, samples_for_ms(FALLBACK_BUZZER_WINDOW_MS));
  const long long hop = std::max<long long>(1, samples_for_ms(FALLBACK_BUZZER_HOP_MS));
  const long long end = search_stretch_end(samples, search_seconds);
  if (end < window) return runs;

  // The level floor comes first so that quiet windows cost one pass and no Goertzel evaluations.
  std::vector<TonalCandidateWindow> candidates;
  // Only full windows are measured, so their band powers stay comparable; a remainder shorter than
  // a window is left out.
  for (long long start = 0; start + window <= end; start += hop) {
    const long long stop = start + window;
    const double rms = window_rms(samples, start, stop);
    if (rms < FALLBACK_BUZZER_MIN_RMS) continue;
    const double low = band_power(samples, start, stop, FALLBACK_BUZZER_LOW_FREQS);
    const double high = band_power(samples, start, stop, FALLBACK_BUZZER_HIGH_FREQS);
    // The floor of 1 avoids dividing by zero when the high band is empty; the low band must then
    // reach 12 by itself.
    if (low / std::max(high, 1.0) < FALLBACK_BUZZER_MIN_LOW_HIGH_RATIO) continue;
    candidates.push_back({start, stop, rms, low});
  }
  if (candidates.empty()) return runs;

  // The gap runs from the end of one window to the start of the next: a run ending at 400 ms takes
  // in a candidate starting at 500 ms, but not one at 520 ms.
  const long long merge_gap = std::max(hop, samples_for_ms(FALLBACK_BUZZER_RUN_MERGE_GAP_MS));
  std::vector<SampleRun> merged;
  SampleRun current{candidates.front().start, candidates.front().stop};
  for (std::size_t index = 1; index < candidates.size(); ++index) {
    const auto& candidate = candidates[index];
    if (candidate.start <= current.stop + merge_gap) {
      current.stop = candidate.stop;
    } else {
      merged.push_back(current);
      current = {candidate.start, candidate.stop};
    }
  }
  merged.push_back(current);

  // The requested duration can only raise the 200 ms minimum: 120 ms still means 200, 300 ms means
  // 300.
  const long long minimum_length =
      samples_for_ms(std::max(min_duration_ms, FALLBACK_BUZZER_MIN_DURATION_MS));
  for (const auto& run : merged) {
    if (run.length() < minimum_length) continue;
    // The length was tested on the merged run, so a run returned with a later start may be shorter
    // than the minimum.
    runs.push_back({refine_tonal_run_start(candidates, run.start, run.stop), run.stop});
  }
  return runs;
}

std::optional<BuzzerRange> detect_tonal_buzzer_range(SampleView samples, double min_duration_ms,
                                                     double search_seconds,
                                                     const std::vector<Time>& peak_candidates) {
  return to_range(
      select_buzzer_run(detect_tonal_buzzer_runs(samples, min_duration_ms, search_seconds),
                        peak_candidates));
}

// Walks the run's candidate windows in order until their summed low-band power reaches 30% of the
// total, which skips a weak lead-in. With powers 1, 1, 4, 4 the target is 3, the sums go 1, 2, 6,
// and the third window's start is returned. The candidates must be in ascending order.
long long refine_tonal_run_start(const std::vector<TonalCandidateWindow>& candidate_windows,
                                 long long run_start, long long run_stop) {
  std::vector<const TonalCandidateWindow*> inside;
  double total = 0.0;
  for (const auto& window : candidate_windows) {
    if (window.start >= run_start && window.stop <= run_stop) {
      inside.push_back(&window);
      total += window.low_power;
    }
  }
  // Without windows or power there is no onset to find, so the start stays as it was.
  if (inside.empty() || total <= 0.0) return run_start;
  const double target = FALLBACK_BUZZER_ONSET_POWER_FRACTION * total;
  double running = 0.0;
  for (const auto* window : inside) {
    running += window->low_power;
    if (running >= target) return window->start;
  }
  return run_start;
}

// Gives each run a key and keeps the smallest: shots close enough first, then earlier start,
// smaller gap and greater length. If runs at 1 to 1.5 s and 10 to 10.5 s both lead to a cluster at
// 12 s, their gaps are 10.5 and 1.5 s, so the later run wins.
std::optional<SampleRun> select_buzzer_run(const std::vector<SampleRun>& runs,
                                           const std::vector<Time>& peak_candidates) {
  if (runs.empty()) return std::nullopt;
  const auto clusters = find_peak_clusters(peak_candidates);
  const Time grace = buzzer_post_run_grace();
  using Key = std::tuple<int, long long, double, long long>;
  std::optional<Key> best_key;
  std::optional<SampleRun> best;
  for (const auto& run : runs) {
    const Time stop_time = time_from_samples(run.stop, DEFAULT_ANALYSIS_SAMPLE_RATE);
    const auto cluster = find_peak_cluster_index_after(clusters, stop_time + grace);
    Key key;
    if (!cluster) {
      // A run with no cluster after it shares rank 1 with runs whose shots are too far away, so
      // among these the start decides first.
      key = {1, run.start, std::numeric_limits<double>::infinity(), -run.length()};
    } else {
      const double gap = to_seconds(clusters[*cluster].front() - stop_time);
      key = {gap > FALLBACK_BUZZER_MAX_PEAK_GAP_SECONDS ? 1 : 0, run.start, gap, -run.length()};
    }
    // The strict comparison keeps the run listed first when keys are equal.
    if (!best_key || key < *best_key) {
      best_key = key;
      best = run;
    }
  }
  return best;
}

// Unlike select_buzzer_run this has no fallback: when no run qualifies, or the cluster index is
// out of range, the result is absent.
std::optional<SampleRun> select_buzzer_run_for_cluster(const std::vector<SampleRun>& runs,
                                                       const std::vector<PeakCluster>& peak_clusters,
                                                       std::size_t cluster_index) {
  if (runs.empty() || cluster_index >= peak_clusters.size()) return std::nullopt;
  const Time grace = buzzer_post_run_grace();
  using Key = std::tuple<long long, double, long long>;
  std::optional<Key> best_key;
  std::optional<SampleRun> best;
  for (const auto& run : runs) {
    const Time stop_time = time_from_samples(run.stop, DEFAULT_ANALYSIS_SAMPLE_RATE);
    const Time earliest_peak = stop_time + grace;
    // A run counts only for the cluster found next after it. An empty search result also differs
    // from the index, so a run with no later cluster is dropped here too.
    if (find_peak_cluster_index_after(peak_clusters, earliest_peak) != cluster_index) continue;
    const auto first_peak = first_cluster_peak_at_or_after(peak_clusters[cluster_index],
                                                           earliest_peak);
    if (!first_peak) continue;
    // The gap is measured to the first peak at or after the grace period, not to the front of the
    // cluster.
    const double gap = to_seconds(*first_peak - stop_time);
    if (gap > FALLBACK_BUZZER_MAX_PEAK_GAP_SECONDS) continue;
    const Key key{run.start, gap, -run.length()};
    if (!best_key || key < *best_key) {
      best_key = key;
      best = run;
    }
  }
  return best;
}

// Runs a two-term recurrence over the samples, which gives the power at one frequency in a single
// pass without a full transform.
double goertzel_power(SampleView samples, long long start, long long stop, double frequency_hz) {
  const double coefficient =
      2.0 * std::cos(2.0 * std::numbers::pi * frequency_hz / DEFAULT_ANALYSIS_SAMPLE_RATE);
  double s1 = 0.0;
  double s2 = 0.0;
  for (long long index = start; index < stop; ++index) {
    const double s = static_cast<double>(samples[static_cast<std::size_t>(index)]) +
                     coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // This is the squared magnitude, not divided by the number of samples, so compare powers only
  // between stretches of equal length.
  return s2 * s2 + s1 * s1 - coefficient * s1 * s2;
}

double band_power(SampleView samples, long long start, long long stop,
                  std::span<const double> frequencies) {
  double total = 0.0;
  // Powers are summed, not averaged, so the low/high ratio compares five low frequencies with six
  // high ones.
  for (const double frequency : frequencies) total += goertzel_power(samples, start, stop, frequency);
  return total;
}

}  // namespace vezureda_dederoza::detection
