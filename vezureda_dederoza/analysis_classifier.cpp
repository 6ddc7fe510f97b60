#include "vezureda_dederoza/analysis_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza {
namespace {

using detection::BuzzerRange;
using detection::ModelHandle;
using detection::SampleView;

// ---------------------------------------------------------------------------------------------
// Placeholders for the detectors that land later. Each has the signature and result the branch
// relies on; replacing a placeholder means deleting it here and including the real header.
// Until then a run with a shot model accepts every base candidate and changes no buzzer range.
namespace pending {

// One shot probability per candidate, in candidate order. Placeholder: 1.0 for every candidate.
std::vector<double> score_shot_candidates(SampleView, const std::vector<Time>& candidates,
                                          const ModelHandle&, double /*gain_db*/ = 0.0) {
  return std::vector<double>(candidates.size(), 1.0);
}

// The candidate level (0..1). Placeholder: 0.0.
double shot_candidate_level(SampleView, const Time&, double /*gain_db*/ = 0.0) { return 0.0; }

struct TimerModelResult {
  std::vector<BuzzerRange> ranges;
  int added = 0;
  int dropped = 0;
};
// Placeholder: the ranges unchanged.
TimerModelResult enhance_buzzer_ranges_with_timer_model(SampleView, const std::vector<Time>&,
                                                        const std::vector<BuzzerRange>& ranges,
                                                        double, const ModelHandle&) {
  return {ranges, 0, 0};
}

struct RecoveryResult {
  std::vector<BuzzerRange> ranges;
  int recovered = 0;
};
// Placeholder: the ranges unchanged.
RecoveryResult recover_buzzer_ranges_from_rms(SampleView, const std::vector<Time>&,
                                              const std::vector<BuzzerRange>& ranges, double,
                                              double, double, double) {
  return {ranges, 0};
}

// Placeholder: no review candidate.
std::vector<TimerReviewCandidate> detect_timer_review_candidates(SampleView,
                                                                 const std::vector<Time>&,
                                                                 const std::vector<BuzzerRange>&,
                                                                 double, const ModelHandle&) {
  return {};
}

}  // namespace pending
// ---------------------------------------------------------------------------------------------

void emit(const StatusCallback& on_status, const std::string& message) {
  if (on_status) on_status(message);
}

bool finite_at_least(double probability, double threshold) {
  return std::isfinite(probability) && probability >= threshold;
}

std::vector<Time> sorted_unique(std::vector<Time> times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Suggestions that lie within `window_seconds` (rounded to whole milliseconds) after some range
// start, order kept.
std::vector<Time> within_suggestion_window(const std::vector<Time>& suggestions,
                                           const std::vector<BuzzerRange>& ranges,
                                           double window_seconds) {
  Time window(static_cast<long>(std::nearbyint(window_seconds * 1000.0)), 1000);
  window.canonicalize();
  std::vector<Time> kept;
  for (const Time& suggestion : suggestions) {
    const bool near_start = std::any_of(ranges.begin(), ranges.end(), [&](const BuzzerRange& r) {
      return r.first <= suggestion && suggestion <= r.first + window;
    });
    if (near_start) kept.push_back(suggestion);
  }
  return kept;
}

}  // namespace

ClassifierBranchResult run_classifier_branch(const ClassifierBranchInput& input) {
  const AnalysisSettings& settings = input.settings;
  const SampleView samples = input.samples;
  const std::string& name = input.name;
  ClassifierBranchResult result;
  std::vector<BuzzerRange> ranges = input.buzzer_ranges;

  // Candidates: the base peaks, or the adaptive peaks (which contain every base peak).
  const std::vector<Time> base_candidates =
      detection::detect_peaks(samples, settings.shot_candidate_threshold_dbfs,
                              settings.retrigger_ms, settings.analysis_window_ms, Time(0));
  std::vector<Time> candidates = base_candidates;
  if (settings.adaptive_shot_candidates) {
    detection::AdaptivePeakOptions options;
    options.absolute_threshold_dbfs = settings.shot_candidate_threshold_dbfs;
    options.retrigger_ms = settings.retrigger_ms;
    options.analysis_window_ms = settings.analysis_window_ms;
    options.minimum_time = Time(0);
    candidates = detection::detect_adaptive_peaks(samples, options);
  }
  const std::size_t candidate_count = candidates.size();

  // Primary probabilities and levels at unchanged gain.
  const std::vector<double> primary =
      pending::score_shot_candidates(samples, candidates, input.models.shot, 0.0);
  std::vector<double> levels;
  levels.reserve(candidate_count);
  for (const Time& candidate : candidates) {
    levels.push_back(pending::shot_candidate_level(samples, candidate, 0.0));
  }

  // Accepted shots: base candidates the primary model accepts. A candidate that only the
  // adaptive detector proposed is never accepted here.
  const std::set<Time> base_set(base_candidates.begin(), base_candidates.end());
  std::vector<Time> accepted;
  for (std::size_t i = 0; i < candidate_count; ++i) {
    if (base_set.count(candidates[i]) &&
        finite_at_least(primary[i], settings.shot_classifier_threshold)) {
      accepted.push_back(candidates[i]);
    }
  }
  std::vector<Time> suggestions;

  // Recovery lane, prominence lane and recording-noise suggestions: placeholders until shot
  // scoring lands (they need the recovery and prominence models and the feature extractors).

  // A sparse result has fewer accepted shots than max(3, 10 % of the candidates rounded up).
  const std::size_t sparse_limit =
      std::max<std::size_t>(3, static_cast<std::size_t>(std::ceil(candidate_count * 0.1)));
  const bool sparse = accepted.size() < sparse_limit;

  // Evidence (combined, enhanced or baseline) and the recording-profile suggestions: placeholder
  // until shot evidence lands; no evidence is built.
  std::vector<ShotCandidateEvidence> evidence;

  if (settings.shot_suggestion_window_seconds > 0.0 && !input.buzzer_ranges.empty()) {
    suggestions = within_suggestion_window(suggestions, input.buzzer_ranges,
                                           settings.shot_suggestion_window_seconds);
  }
  {
    const std::set<Time> accepted_set(accepted.begin(), accepted.end());
    std::vector<Time> remaining;
    for (const Time& suggestion : sorted_unique(suggestions)) {
      if (!accepted_set.count(suggestion)) remaining.push_back(suggestion);
    }
    suggestions = std::move(remaining);
  }
  if (!evidence.empty() && !suggestions.empty()) {
    const std::set<Time> suggested(suggestions.begin(), suggestions.end());
    for (ShotCandidateEvidence& record : evidence) {
      if (suggested.count(record.timestamp)) {
        ShotCandidateEvidence copy = record;
        copy.suggested = true;
        record = std::move(copy);
      }
    }
  }

  // A buzzer range that contains a classified shot is no start beep.
  const std::vector<BuzzerRange> kept_ranges =
      detection::discard_buzzer_ranges_overlapping_shots(ranges, accepted);
  if (kept_ranges.size() != ranges.size()) {
    emit(input.on_status,
         "Ignored a buzzer detection that overlapped a classified shot in " + name + ".");
  }
  ranges = kept_ranges;

  // With a sparse result the shots are too few to judge the beeps by; keep the detected one.
  const bool preserve_detected_timer = sparse && !ranges.empty();
  if (input.models.timer && !preserve_detected_timer) {
    pending::TimerModelResult timer = pending::enhance_buzzer_ranges_with_timer_model(
        samples, accepted, ranges, settings.timer_classifier_threshold, input.models.timer);
    ranges = std::move(timer.ranges);
    if (timer.added > 0) {
      emit(input.on_status, "Timer classifier added " + std::to_string(timer.added) +
                                " high-confidence buzzer(s) in " + name + ".");
    }
    if (timer.dropped > 0) {
      emit(input.on_status, "Ignored " + std::to_string(timer.dropped) +
                                " buzzer detection(s) that did not precede a classified shot "
                                "group in " +
                                name + ".");
    }
  }
  if (!preserve_detected_timer) {
    pending::RecoveryResult recovery = pending::recover_buzzer_ranges_from_rms(
        samples, accepted, ranges, settings.buzzer_threshold_dbfs, settings.buzzer_min_duration_ms,
        settings.buzzer_analysis_window_ms, settings.buzzer_search_seconds);
    ranges = std::move(recovery.ranges);
    if (recovery.recovered > 0) {
      emit(input.on_status, "Recovered " + std::to_string(recovery.recovered) +
                                " pre-shot buzzer(s) from sustained audio in " + name + ".");
    }
  }
  if (input.models.timer_review) {
    result.timer_review_candidates = pending::detect_timer_review_candidates(
        samples, accepted, ranges, settings.timer_review_classifier_threshold,
        input.models.timer_review);
    if (!result.timer_review_candidates.empty()) {
      emit(input.on_status, "Timer review model found " +
                                std::to_string(result.timer_review_candidates.size()) +
                                " location(s) to verify in " + name + ".");
    }
  }

  // Nothing inside a start beep is a shot or a suggestion.
  result.final_shots = detection::filter_peaks_outside_buzzer_ranges(accepted, ranges);
  result.shot_suggestions = detection::filter_peaks_outside_buzzer_ranges(suggestions, ranges);

  // Review markers: placeholder until shot evidence lands; none are produced.

  emit(input.on_status, "Audio classifier kept " + std::to_string(result.final_shots.size()) +
                            " of " + std::to_string(candidate_count) + " candidate(s) in " + name +
                            ".");
  result.candidate_evidence = std::move(evidence);
  result.buzzer_ranges = std::move(ranges);
  return result;
}

}  // namespace vezureda_dederoza
