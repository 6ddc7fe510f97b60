/*
 * Gives a start beep to stages that have none, by looking for sustained loud audio before their
 * first shot. Shots are grouped into stages, level runs are detected and merged, and the beeps
 * kept by select_stage_beeps seed the result. The stages are then walked in time order, and the
 * last shot of one bounds how far back the search for the next may reach. Ranges added for one
 * stage take part in the checks of later ones.
 */
#include "vezureda_dederoza/detection/timer/buzzer_recovery.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"

namespace vezureda_dederoza::detection {
namespace {

std::vector<BuzzerRange> sorted(std::vector<BuzzerRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Runs closer than the merge gap become one (the later stop wins).
std::vector<SampleRun> merge_runs(const std::vector<SampleRun>& runs) {
  // Each run is compared with the last merged one only, so the runs must come in ascending start
  // order. With the gap of 5760 samples, a run that stops at 10000 absorbs one starting at 15760
  // but not one starting at 15761.
  std::vector<SampleRun> merged;
  for (const SampleRun& run : runs) {
    if (!merged.empty() && run.start <= merged.back().stop + BUZZER_RECOVERY_RUN_MERGE_GAP_SAMPLES) {
      merged.back().stop = std::max(merged.back().stop, run.stop);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

// Whether some range starts the group: before its first shot or inside one of its pauses.
bool starts_group(const std::vector<BuzzerRange>& ranges, const StageGroup& group) {
  const std::vector<std::size_t> starts = stage_start_positions(group);
  return std::any_of(ranges.begin(), ranges.end(), [&](const BuzzerRange& range) {
    return std::any_of(starts.begin(), starts.end(), [&](std::size_t position) {
      return buzzer_range_precedes_stage_start(range, group, position);
    });
  });
}

}  // namespace

BuzzerRecovery recover_buzzer_ranges_from_rms(SampleView samples, const std::vector<Time>& classified_shots,
                                              const std::vector<BuzzerRange>& buzzer_ranges, double threshold_dbfs,
                                              double min_duration_ms, double analysis_window_ms,
                                              double search_seconds) {
  const std::vector<StageGroup> groups = group_classified_shots_by_stage(classified_shots);
  if (groups.empty()) return {sorted(buzzer_ranges), 0};
  const std::vector<SampleRun> runs =
      detect_rms_buzzer_runs(samples, threshold_dbfs, min_duration_ms, analysis_window_ms, search_seconds);
  if (runs.empty()) return {sorted(buzzer_ranges), 0};
  const std::vector<SampleRun> merged = merge_runs(runs);

  BuzzerRecovery result;
  result.ranges = select_stage_beeps(groups, buzzer_ranges);
  const long long onset_offset =
      std::max<long long>(1, static_cast<long long>(std::nearbyint(DEFAULT_ANALYSIS_SAMPLE_RATE * analysis_window_ms / 1000.0)));

  std::optional<Time> previous_last_shot;
  for (const StageGroup& group : groups) {
    // A beep inside a pause counts too, so such a stage gets no second beep before its first shot.
    if (starts_group(result.ranges, group)) {
      previous_last_shot = group.back();
      continue;
    }
    std::optional<SampleRun> best;
    for (const SampleRun& run : merged) {
      // The length is taken after merging, so short runs bridged across gaps can together exceed
      // the limit and drop out.
      if (run.length() > BUZZER_TONE_MAX_DURATION_SAMPLES) continue;
      const BuzzerRange span = range_from_run(run);
      if (previous_last_shot && span.first <= *previous_last_shot) continue;
      if (!buzzer_range_precedes_group(span, group)) continue;
      // A shot exactly on either end of the span also rules the run out.
      const bool holds_shot = std::any_of(classified_shots.begin(), classified_shots.end(), [&](const Time& shot) {
        return span.first <= shot && shot <= span.second;
      });
      if (holds_shot) continue;
      if (!best || std::tie(run.stop, run.start) > std::tie(best->stop, best->start)) best = run;
    }
    if (best) {
      // With an offset of 480, a run from 1000 to 9000 starts its beep at 1480, while one from
      // 1000 to 1300 starts it at 1300.
      const long long onset = std::min(best->stop, best->start + onset_offset);
      const double onset_seconds = static_cast<double>(onset) / DEFAULT_ANALYSIS_SAMPLE_RATE;
      // When a kept beep already starts within 1.0 s, the stage stays without a recovered one; the
      // next best run is not tried.
      const bool near_existing = std::any_of(result.ranges.begin(), result.ranges.end(), [&](const BuzzerRange& r) {
        return std::abs(to_seconds(r.first) - onset_seconds) <= 1.0;
      });
      if (!near_existing) {
        result.ranges.emplace_back(time_from_samples(onset), time_from_samples(best->stop));
        ++result.recovered;
      }
    }
    previous_last_shot = group.back();
  }
  std::sort(result.ranges.begin(), result.ranges.end());
  return result;
}

}  // namespace vezureda_dederoza::detection
