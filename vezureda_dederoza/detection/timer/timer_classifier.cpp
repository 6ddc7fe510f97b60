#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vezureda_dederoza/detection/timer/timer_audio_features.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

const Time kStageMaxGap(5);          // FALLBACK_BUZZER_CLUSTER_MAX_GAP_SECONDS, exactly
const Time kReactionMin(1, 10);      // a beep ends at least 0.1 s before the first shot
const Time kReactionMax(5);          // and at most 5 s before it
const Time kReviewTolerance(7, 20);  // 350/1000 s
const Time kPauseStartMin(1);        // STAGE_PAUSE_START_MIN_SECONDS, exactly

OnnxModel& require_model(const ModelHandle& model) {
  if (!model) throw std::invalid_argument("a timer classifier call needs a loaded network");
  return *model;
}

bool precedes_some_group(const BuzzerRange& range, const std::vector<StageGroup>& groups) {
  return std::any_of(groups.begin(), groups.end(),
                     [&](const StageGroup& group) { return buzzer_range_precedes_group(range, group); });
}

bool precedes_front(const std::vector<BuzzerRange>& ranges, const StageGroup& group) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const BuzzerRange& range) { return buzzer_range_precedes_group(range, group); });
}

std::vector<BuzzerRange> preceding_start(const std::vector<BuzzerRange>& ranges, const StageGroup& group,
                                         std::size_t position) {
  std::vector<BuzzerRange> found;
  for (const BuzzerRange& range : ranges) {
    if (buzzer_range_precedes_stage_start(range, group, position)) found.push_back(range);
  }
  return found;
}

void append_new(std::vector<BuzzerRange>& ranges, const std::vector<BuzzerRange>& more) {
  for (const BuzzerRange& range : more) {
    if (std::find(ranges.begin(), ranges.end(), range) == ranges.end()) ranges.push_back(range);
  }
}

// Whether some range starts within 1.0 s of `onset`, on either side (compared as doubles).
bool some_range_starts_near(const std::vector<BuzzerRange>& ranges, const Time& onset) {
  const double onset_seconds = to_seconds(onset);
  return std::any_of(ranges.begin(), ranges.end(), [&](const BuzzerRange& range) {
    return std::abs(to_seconds(range.first) - onset_seconds) <= 1.0;
  });
}

// Network outputs are single precision; thresholds are applied at that precision so that an
// output printed as the threshold itself counts as reaching it.
bool below_threshold(float value, double threshold) { return value < static_cast<float>(threshold); }

}  // namespace

std::vector<StageGroup> group_classified_shots_by_stage(std::vector<Time> classified_shots) {
  std::sort(classified_shots.begin(), classified_shots.end());
  std::vector<StageGroup> groups;
  for (Time& shot : classified_shots) {
    if (groups.empty() || shot - groups.back().back() > kStageMaxGap) groups.emplace_back();
    groups.back().push_back(std::move(shot));
  }
  return groups;
}

bool buzzer_range_precedes_group(const BuzzerRange& range, const StageGroup& group) {
  return !group.empty() && buzzer_range_precedes_stage_start(range, group, 0);
}

std::vector<std::size_t> stage_start_positions(const StageGroup& group) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i == 0 || group[i] - group[i - 1] >= kPauseStartMin) starts.push_back(i);
  }
  return starts;
}

bool buzzer_range_precedes_stage_start(const BuzzerRange& range, const StageGroup& group,
                                       std::size_t position) {
  if (position >= group.size()) return false;
  const Time reaction = group[position] - range.second;
  return kReactionMin <= reaction && reaction <= kReactionMax &&
         (position == 0 || group[position - 1] < range.first);
}

std::vector<BuzzerRange> select_stage_beeps(const std::vector<StageGroup>& groups,
                                            const std::vector<BuzzerRange>& ranges) {
  std::vector<BuzzerRange> kept;
  for (const BuzzerRange& range : ranges) {
    if (precedes_some_group(range, groups)) kept.push_back(range);
  }
  for (const StageGroup& group : groups) {
    if (precedes_front(kept, group)) continue;
    for (const std::size_t position : stage_start_positions(group)) {
      const std::vector<BuzzerRange> found = preceding_start(ranges, group, position);
      if (position == 0 || found.empty()) continue;
      append_new(kept, found);
      break;
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<double> timer_scan_window_starts(const Time& first_shot) {
  const double first = to_seconds(first_shot);
  const double scan_start = std::max(0.0, first - TIMER_AUDIO_SHOT_LOOKBACK_SECONDS);
  const double scan_stop = first - TIMER_AUDIO_SCAN_STEP_SECONDS;
  if (scan_stop <= scan_start) return {};
  // In double precision on purpose: (2.9 - 0.0) / 0.1 is just below 29, so a first shot at 3.0 s
  // scans 29 windows, as the models were trained.
  const auto count =
      static_cast<std::size_t>(std::floor((scan_stop - scan_start) / TIMER_AUDIO_SCAN_STEP_SECONDS)) + 1;
  std::vector<double> starts(count);
  for (std::size_t i = 0; i < count; ++i) {
    starts[i] = scan_start + static_cast<double>(i) * TIMER_AUDIO_SCAN_STEP_SECONDS;
  }
  return starts;
}

std::optional<TimerPrediction> predict_timer_before_shot_group(SampleView samples,
                                                               const Time& first_shot,
                                                               double threshold,
                                                               OnnxModel& model) {
  const std::vector<double> starts = timer_scan_window_starts(first_shot);
  if (starts.empty()) return std::nullopt;
  const double first = to_seconds(first_shot);
  const double scan_start = starts.front();

  const std::size_t count = starts.size();
  std::vector<float> batch;
  batch.reserve(count * TIMER_AUDIO_FEATURE_VALUES);
  for (const double start : starts) {
    const std::vector<float> features = timer_audio_features(samples, start);
    if (features.size() != static_cast<std::size_t>(TIMER_AUDIO_FEATURE_VALUES)) {
      throw AnalysisError(TIMER_FEATURE_SHAPE_MESSAGE);
    }
    batch.insert(batch.end(), features.begin(), features.end());
  }

  std::vector<std::vector<float>> outputs;
  try {
    outputs = model.run_rows(
        {{"spectrum", {static_cast<int>(count), TIMER_AUDIO_FEATURE_CHANNELS, TIMER_AUDIO_FRAMES},
          batch.data()}},
        {"timer_probability", "onset_fraction"}, count);
  } catch (const ModelRunError&) {
    throw AnalysisError(TIMER_CLASSIFIER_RUN_FAILED_MESSAGE);
  } catch (const ModelOutputCountError&) {
    throw AnalysisError(TIMER_CLASSIFIER_RESULT_COUNT_MESSAGE);
  }
  if (outputs.size() != 2) throw AnalysisError(TIMER_CLASSIFIER_RESULT_MESSAGE);
  const std::vector<float>& probabilities = outputs[0];
  const std::vector<float>& fractions = outputs[1];
  if (probabilities.size() != count || fractions.size() != count) {
    throw AnalysisError(TIMER_CLASSIFIER_RESULT_COUNT_MESSAGE);
  }

  // The first window with the largest probability; a NaN is no probability and never wins.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(probabilities[i])) continue;
    if (!best || probabilities[i] > probabilities[*best]) best = i;
  }
  if (!best) return std::nullopt;
  const float confidence = probabilities[*best];
  const float fraction = fractions[*best];
  if (!std::isfinite(confidence) || !std::isfinite(fraction)) return std::nullopt;
  if (below_threshold(confidence, threshold)) return std::nullopt;

  const double predicted =
      starts[*best] + std::clamp(static_cast<double>(fraction), 0.0, 1.0) * TIMER_AUDIO_WINDOW_SECONDS;
  if (predicted < scan_start || predicted > first - 0.05) return std::nullopt;
  const auto sample = static_cast<long long>(std::nearbyint(predicted * DEFAULT_ANALYSIS_SAMPLE_RATE));
  return TimerPrediction{time_from_samples(sample), confidence};
}

TimerModelEnhancement enhance_buzzer_ranges_with_timer_model(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model) {
  const std::vector<StageGroup> groups = group_classified_shots_by_stage(classified_shots);
  if (groups.empty()) return {buzzer_ranges, 0, 0};
  OnnxModel& network = require_model(model);

  TimerModelEnhancement result;
  for (const BuzzerRange& range : buzzer_ranges) {
    if (precedes_some_group(range, groups)) result.ranges.push_back(range);
  }

  const Time nominal_length = time_from_samples(BUZZER_TONE_NOMINAL_DURATION_SAMPLES);
  const Time shot_margin = time_from_samples(2400);  // 50 ms
  for (const StageGroup& group : groups) {
    if (precedes_front(result.ranges, group)) continue;
    // The first shot, then each shot after a pause, until a beep is found: a detected one
    // before it (before the first shot only those kept above), else the network's.
    for (const std::size_t position : stage_start_positions(group)) {
      if (position > 0) {
        const std::vector<BuzzerRange> detected = preceding_start(buzzer_ranges, group, position);
        if (!detected.empty()) {
          append_new(result.ranges, detected);
          break;
        }
      }
      const Time& start = group[position];
      const std::optional<TimerPrediction> prediction =
          predict_timer_before_shot_group(samples, start, threshold, network);
      if (!prediction || some_range_starts_near(result.ranges, prediction->onset)) continue;
      if (position > 0 && prediction->onset <= group[position - 1]) continue;
      const Time stop = std::min<Time>(prediction->onset + nominal_length, start - shot_margin);
      if (stop <= prediction->onset) continue;
      result.ranges.emplace_back(prediction->onset, stop);
      ++result.learned;
      break;
    }
  }
  result.invalid = static_cast<int>(std::count_if(
      buzzer_ranges.begin(), buzzer_ranges.end(), [&](const BuzzerRange& range) {
        return std::find(result.ranges.begin(), result.ranges.end(), range) == result.ranges.end();
      }));
  std::sort(result.ranges.begin(), result.ranges.end());
  return result;
}

std::vector<TimerReviewCandidate> detect_timer_review_candidates(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model) {
  const std::vector<StageGroup> groups = group_classified_shots_by_stage(classified_shots);
  std::vector<TimerReviewCandidate> proposals;
  if (groups.empty()) return proposals;
  OnnxModel& network = require_model(model);

  for (const StageGroup& group : groups) {
    const Time& first = group.front();
    const std::optional<TimerPrediction> prediction =
        predict_timer_before_shot_group(samples, first, threshold, network);
    if (!prediction) continue;
    const Time& onset = prediction->onset;

    // The accepted start closest to the onset among those before the stage (first on a tie).
    std::optional<Time> nearest;
    for (const BuzzerRange& range : buzzer_ranges) {
      if (range.first >= first) continue;
      if (!nearest || abs(range.first - onset) < abs(*nearest - onset)) nearest = range.first;
    }
    if (nearest && abs(*nearest - onset) <= kReviewTolerance) continue;  // the model agrees
    const bool already_proposed =
        std::any_of(proposals.begin(), proposals.end(), [&](const TimerReviewCandidate& p) {
          return abs(p.timestamp - onset) <= kReviewTolerance;
        });
    if (already_proposed) continue;

    TimerReviewCandidate proposal{onset, prediction->confidence, first, std::nullopt};
    if (nearest && first - *nearest <= kReactionMax) proposal.replaces_timestamp = *nearest;
    proposals.push_back(std::move(proposal));
  }
  return proposals;
}

}  // namespace vezureda_dederoza::detection
