/*
 * Finds the start beeps of a recording by trying several detectors in a fixed order and keeping
 * the first answer for each group of shots. A clip listed in the calibration table takes a short
 * path that gives at most one range. Otherwise the shot times are clustered, and the level runs,
 * found once, are shared by the clusters while tone runs are looked for per cluster. Clusters
 * still open go through the crest choice, the plain level choice and last a band-power search over
 * the recording. If no cluster yields a range, the single-beep search has the final word.
 */
#include "vezureda_dederoza/detection/beep/buzzer_ranges.hpp"

#include <algorithm>
#include <cmath>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_level.hpp"
#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"
#include "vezureda_dederoza/detection/beep/timer_tone.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Absent both for a missing name and for a name outside the table, so callers treat the two alike.
std::optional<BuzzerRange> calibration_window(const std::optional<std::string>& clip_name) {
  if (!clip_name) return std::nullopt;
  const auto& windows = buzzer_calibration_windows();
  const auto found = windows.find(*clip_name);
  if (found == windows.end()) return std::nullopt;
  return found->second;
}

// Both ends of the window count as inside, and only the start is tested: a beep may run on past
// the window.
bool starts_inside(const BuzzerRange& range, const BuzzerRange& window) {
  return window.first <= range.first && range.first <= window.second;
}

std::vector<BuzzerRange> as_list(const std::optional<BuzzerRange>& range) {
  if (!range) return {};
  return {*range};
}

// The band-power search inside a calibration window; the window itself when it finds nothing.
std::optional<BuzzerRange> calibrated_window_range(SampleView samples, double min_duration_ms,
                                                   const BuzzerRange& window,
                                                   const std::vector<Time>& peaks) {
  // Window times become sample indices by rounding, then are clipped to the recording. For
  // GH010363 they are 1785786 and 1786506, so a recording of 1785786 samples or fewer leaves
  // nothing to search and gives no range.
  const auto count = static_cast<long long>(samples.size());
  const auto bound = [](const Time& time) {
    return static_cast<long long>(std::nearbyint(to_seconds(time) * DEFAULT_ANALYSIS_SAMPLE_RATE));
  };
  const long long from = std::max<long long>(0, bound(window.first));
  const long long to = std::min(count, bound(window.second));
  if (to <= from) return std::nullopt;
  // The detector sees only the cut-out stretch and counts time from its first sample, so peaks are
  // moved back by the window's start here and a found range is moved forward by the same amount
  // below.
  std::vector<Time> shifted;
  for (const auto& peak : peaks) {
    if (window.first <= peak && peak <= window.second) shifted.push_back(peak - window.first);
  }
  const auto found = detect_tonal_buzzer_range(
      samples.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
      std::max(min_duration_ms, FALLBACK_BUZZER_MIN_DURATION_MS),
      to_seconds(window.second - window.first), shifted);
  if (found) return BuzzerRange{found->first + window.first, found->second + window.first};
  return window;
}

}  // namespace

const std::map<std::string, BuzzerRange>& buzzer_calibration_windows() {
  static const std::map<std::string, BuzzerRange> windows{
      {"GH010362", {Time("92431/1200"), Time("61633/800")}},
      {"GH010363", {Time("297631/8000"), Time("297751/8000")}},
  };
  return windows;
}

// The level detector goes first and the band-power detector runs only if it fails. With a
// calibration window, a result that starts outside it is passed over, and the search inside the
// window decides.
std::optional<BuzzerRange> detect_single_buzzer_range(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates,
    const std::optional<std::string>& clip_name) {
  const auto window = calibration_window(clip_name);
  const std::vector<Time> peaks = peak_candidates.value_or(std::vector<Time>{});

  const auto level = detect_rms_buzzer_range(samples, threshold_dbfs, min_duration_ms,
                                             analysis_window_ms, search_seconds, peaks);
  if (level && (!window || starts_inside(*level, *window))) return level;

  const double tonal_min_duration_ms = std::max(min_duration_ms, FALLBACK_BUZZER_MIN_DURATION_MS);
  const auto tonal = detect_tonal_buzzer_range(samples, tonal_min_duration_ms, search_seconds, peaks);
  if (!window) return tonal;
  if (tonal && starts_inside(*tonal, *window)) return tonal;
  return calibrated_window_range(samples, min_duration_ms, *window, peaks);
}

std::vector<BuzzerRange> detect_buzzer_ranges(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates,
    const std::optional<std::string>& clip_name) {
  const double offset_db = buzzer_level_offset_db(samples);
  // Level runs are measured on the samples as they are, so their threshold goes down by the
  // offset, while the tone frames are raised by it. With an offset of 10 dB, a threshold of -30
  // becomes -40.
  return detect_buzzer_ranges(samples, threshold_dbfs - offset_db, min_duration_ms,
                              analysis_window_ms, search_seconds, peak_candidates, clip_name,
                              with_level_offset(sample_buzzer_measurements(), offset_db));
}

std::vector<BuzzerRange> detect_buzzer_ranges(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates,
    const std::optional<std::string>& clip_name, const BuzzerMeasurements& measure) {
  const auto single = [&] {
    return as_list(detect_single_buzzer_range(samples, threshold_dbfs, min_duration_ms,
                                              analysis_window_ms, search_seconds, peak_candidates,
                                              clip_name));
  };
  if (calibration_window(clip_name)) return single();

  const auto all_clusters = find_peak_clusters(peak_candidates.value_or(std::vector<Time>{}));
  // A cluster needs 3 peaks to exist but 4 to be an anchor.
  std::vector<PeakCluster> anchors;
  for (const auto& cluster : all_clusters) {
    if (cluster.size() >= static_cast<std::size_t>(SHOT_BURST_FALLBACK_MIN_PEAKS)) {
      anchors.push_back(cluster);
    }
  }
  // With no cluster at all the whole recording is searched for one beep; with only 3-peak clusters
  // the result is empty and no search is made.
  if (anchors.empty()) return all_clusters.empty() ? single() : std::vector<BuzzerRange>{};

  const auto level_runs = detect_rms_buzzer_runs(samples, threshold_dbfs, min_duration_ms,
                                                 analysis_window_ms, search_seconds);

  // Every measurement of this recording goes through one memo: the selections below ask for the
  // same stretches again and again. The clusters are independent, so their tones are looked for
  // side by side; the memo keeps the measurements running at once to four.
  const MeasurementMemo memo(measure);
  const auto& measured = memo.measurements();
  // Results are read by anchor position from here on, so tone_runs must keep the order of anchors.
  const ToneRunMap tone_runs = map_bounded(anchors, [&](const PeakCluster& cluster) {
    return detect_sustained_timer_tone_run(samples, cluster, measured);
  });
  // Competing tones are compared across clusters, so this has to wait until every cluster's tone
  // run is known.
  const auto suppressed = suppress_weak_competing_tone_runs(samples, tone_runs, measured);

  // Crests are costly, so they are measured only for clusters that have no tone run and were not
  // suppressed.
  std::vector<std::size_t> open_clusters;
  for (std::size_t index = 0; index < anchors.size(); ++index) {
    if (!tone_runs[index] && !suppressed.contains(index)) open_clusters.push_back(index);
  }
  const auto spectral_scores =
      score_spectral_buzzer_runs(samples, level_runs, anchors, open_clusters, measured);

  std::vector<BuzzerRange> ranges;
  std::vector<std::size_t> unresolved;
  for (std::size_t index = 0; index < anchors.size(); ++index) {
    // A suppressed cluster gives no range, and the later fallbacks are not tried for it.
    if (suppressed.contains(index)) continue;
    auto run = tone_runs[index];
    if (!run) {
      run = select_spectral_buzzer_run_for_cluster(level_runs, anchors, index, spectral_scores);
    }
    if (!run) run = select_buzzer_run_for_cluster(level_runs, anchors, index);
    if (run) {
      ranges.push_back(range_from_run(*run));
    } else {
      unresolved.push_back(index);
    }
  }

  // The band-power search covers the recording once for all unresolved clusters, and is skipped
  // when there are none.
  if (!unresolved.empty()) {
    const auto tonal_runs = detect_tonal_buzzer_runs(
        samples, std::max(min_duration_ms, FALLBACK_BUZZER_MIN_DURATION_MS), search_seconds);
    for (const auto index : unresolved) {
      if (const auto run = select_buzzer_run_for_cluster(tonal_runs, anchors, index)) {
        ranges.push_back(range_from_run(*run));
      }
    }
  }

  if (ranges.empty()) return single();
  // Ranges from the band-power pass were appended after the others, so time order has to be
  // restored.
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

}  // namespace vezureda_dederoza::detection
