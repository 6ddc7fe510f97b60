/*
 * Finds the start beep of a stage by scoring overlapping audio windows before its first shot and
 * turning the best one into a single time. For each stage the window starts are laid out, their
 * features are joined into one batch, and one network run returns a probability and a position for
 * every window. The review path repeats this per stage and keeps only the onsets that disagree
 * with the accepted starts. No state outlives a call, and the caller's ranges are only read.
 */
#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vezureda_dederoza/detection/timer/timer_audio_features.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

const Time kReactionMax(5);          // a proposal replaces an accepted start at most 5 s before the stage
// Held as a fraction, so a distance of exactly 0.35 s still counts as a match in the comparisons
// below.
const Time kReviewTolerance(7, 20);  // 350/1000 s

OnnxModel& require_model(const ModelHandle& model) {
  if (!model) throw std::invalid_argument("a timer classifier call needs a loaded network");
  return *model;
}

// Network outputs are single precision; thresholds are applied at that precision so that an
// output printed as the threshold itself counts as reaching it.
bool below_threshold(float value, double threshold) { return value < static_cast<float>(threshold); }

}  // namespace

// A first shot at 0.1 s or earlier leaves no stretch to scan and gives an empty list, which the
// caller must handle before it reads the first start.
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
    // Each start is computed from its index, so rounding errors do not add up along the scan.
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
  // Each window adds 9 x 118 = 1062 values. Row i of the batch stays tied to starts[i], which is
  // how a winning row is turned back into a time.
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
  // The same window index is used in both outputs, so both lengths must equal the batch size
  // before the search.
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
  // An infinite probability can win the search above, and the winning window can carry an unusable
  // fraction. Either one ends the prediction; the second-best window is not tried.
  if (!std::isfinite(confidence) || !std::isfinite(fraction)) return std::nullopt;
  if (below_threshold(confidence, threshold)) return std::nullopt;

  // The fraction is a position inside the 1.2 s window: a window starting at 2.0 s with fraction
  // 0.25 puts the onset at 2.3 s.
  const double predicted =
      starts[*best] + std::clamp(static_cast<double>(fraction), 0.0, 1.0) * TIMER_AUDIO_WINDOW_SECONDS;
  // The last windows start shortly before the shot and run past it, so an onset can land on or
  // after the shot; it must lie at least 0.05 s ahead.
  if (predicted < scan_start || predicted > first - 0.05) return std::nullopt;
  const auto sample = static_cast<long long>(std::nearbyint(predicted * DEFAULT_ANALYSIS_SAMPLE_RATE));
  return TimerPrediction{time_from_samples(sample), confidence};
}

std::vector<TimerReviewCandidate> detect_timer_review_candidates(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model) {
  const std::vector<StageGroup> groups = group_classified_shots_by_stage(classified_shots);
  std::vector<TimerReviewCandidate> proposals;
  if (groups.empty()) return proposals;
  // Checked after the empty case, so a call without shots succeeds even with no network loaded.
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
          // The scans of neighbouring stages can overlap and find the same beep; the earlier
          // stage's proposal stands.
          return abs(p.timestamp - onset) <= kReviewTolerance;
        });
    if (already_proposed) continue;

    TimerReviewCandidate proposal{onset, prediction->confidence, first, std::nullopt};
    // With the first shot at 20 s, a nearest start at 16 s is named for replacement, while one at
    // 14 s is not and the proposal stands as an additional start.
    if (nearest && first - *nearest <= kReactionMax) proposal.replaces_timestamp = *nearest;
    proposals.push_back(std::move(proposal));
  }
  return proposals;
}

}  // namespace vezureda_dederoza::detection
