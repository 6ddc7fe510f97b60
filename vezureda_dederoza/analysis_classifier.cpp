#include "vezureda_dederoza/analysis_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <set>

#include "vezureda_dederoza/detection/beep/string_beeps.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"
#include "vezureda_dederoza/detection/shots/clipped_stretch.hpp"
#include "vezureda_dederoza/detection/shots/shooter_strings.hpp"
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/detection/shots/shot_review_markers.hpp"
#include "vezureda_dederoza/detection/shots/shot_review_suggestions.hpp"
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"
#include "vezureda_dederoza/detection/shots/shot_string_consistency.hpp"
#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"

namespace vezureda_dederoza {
namespace {

using detection::BuzzerRange;
using detection::ModelHandle;
using detection::SampleView;

void emit(const StatusCallback& on_status, const std::string& message) {
  if (on_status) on_status(message);
}

bool finite_at_least(double probability, double threshold) {
  return std::isfinite(probability) && probability >= threshold;
}

void add_all(std::set<Time>& into, const std::vector<Time>& times) { into.insert(times.begin(), times.end()); }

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

// What the shot lanes decided about the candidates of one video.
struct ShotLanes {
  ShotLanes(std::vector<Time> base, detection::ShotCandidateInputs measured)
      : base_candidates(std::move(base)), inputs(std::move(measured)) {}

  std::vector<Time> base_candidates;
  std::size_t window_candidates = 0;  // found by the window paths (see ShotCandidateSets)
  // The candidates' window peaks and everything measured about them, once for every stage below:
  // every model input is anchored at the window peak, as the shipped models were trained.
  detection::ShotCandidateInputs inputs;
  std::vector<double> primary;
  std::optional<std::vector<double>> recovery;    // the recovery lane ran
  std::optional<std::vector<double>> prominence;  // the prominence lane produced probabilities
  std::set<Time> accepted;
  std::set<Time> suggestions;

  const std::vector<Time>& candidates() const { return inputs.peaks(); }
};

// The indices of the candidates whose times are in `times`.
std::set<std::size_t> candidate_indices(const std::vector<Time>& candidates, const std::set<Time>& times) {
  std::set<std::size_t> indices;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (times.contains(candidates[i])) indices.insert(i);
  }
  return indices;
}

// The shooter's strings after the beeps found on their own evidence gain the candidates that are
// alike in level and shape to the string's own shots (shooter_strings.hpp), whatever the lanes
// made of them; then accepted shots far quieter (or quieter and far duller) than the shots around
// them, echoes of accepted shots, and the duller of two accepted shots too close together become
// suggestions (shot_string_consistency.hpp).
void add_string_consistent_shots(ShotLanes& lanes, const std::vector<detection::StartBeep>& beeps) {
  const std::vector<Time>& candidates = lanes.candidates();
  const std::vector<Time>& onsets = lanes.inputs.onsets();
  const std::vector<double>& levels = lanes.inputs.levels();
  const std::vector<double>& high_bands_db = lanes.inputs.peak_high_bands_db();
  std::set<std::size_t> accepted = candidate_indices(candidates, lanes.accepted);
  detection::ShooterStringInputs strings{onsets, levels, {}, accepted};
  strings.shapes.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) strings.shapes.push_back(detection::shot_shape(lanes.inputs.spectrum(i)));
  strings.rises_db.reserve(candidates.size());
  for (const Time& onset : onsets) {
    strings.rises_db.push_back(detection::front_rise_db(
        lanes.inputs.samples(), sample_at_or_before(onset, detection::DEFAULT_ANALYSIS_SAMPLE_RATE)));
  }
  std::vector<double> backgrounds;
  for (const detection::StartBeep& beep : beeps) {
    backgrounds.push_back(detection::background_before(
        lanes.inputs.samples(), sample_at_or_before(beep.range.first, detection::DEFAULT_ANALYSIS_SAMPLE_RATE)));
  }
  for (std::size_t i : detection::shooter_string_members(strings, beeps, backgrounds)) {
    lanes.accepted.insert(candidates[i]);
    accepted.insert(i);
  }
  for (std::size_t i : detection::shots_far_below_their_string(onsets, levels, high_bands_db, accepted)) {
    lanes.accepted.erase(candidates[i]);
    lanes.suggestions.insert(candidates[i]);  // the shooter may still confirm it
    accepted.erase(i);
  }
  for (std::size_t i : detection::echoes_of_accepted_shots(onsets, levels, high_bands_db, accepted)) {
    lanes.accepted.erase(candidates[i]);
    lanes.suggestions.insert(candidates[i]);
    accepted.erase(i);
  }
  for (std::size_t i : detection::shots_too_close_to_another(onsets, high_bands_db, accepted)) {
    lanes.accepted.erase(candidates[i]);
    lanes.suggestions.insert(candidates[i]);
  }
}

// Nothing that begins while the recording is held at full scale is a shot of its own
// (clipped_stretch.hpp); such candidates are no suggestions either: the shooter could not tell
// them from the clipped sound around them.
void drop_shots_inside_clipping(ShotLanes& lanes) {
  const std::vector<Time>& candidates = lanes.candidates();
  for (std::size_t i : detection::shots_inside_clipping(lanes.inputs.samples(), lanes.inputs.onsets(),
                                                        candidate_indices(candidates, lanes.accepted))) {
    lanes.accepted.erase(candidates[i]);
  }
}

// An accepted shot whose onset lies on the echo of a shot before it began after that echo
// (shot_string_consistency.hpp): its onset is searched for once more, after the echo. Last, once
// the shots are known: the rules above count the echo where it arrived as one more sound at its
// delay.
void move_onsets_off_echoes(ShotLanes& lanes) {
  const std::vector<Time>& candidates = lanes.candidates();
  for (std::size_t i : detection::onsets_on_echoes(lanes.inputs.onsets(),
                                                   candidate_indices(candidates, lanes.accepted))) {
    const long long peak = sample_at_or_before(candidates[i], detection::DEFAULT_ANALYSIS_SAMPLE_RATE);
    const long long echo = sample_at_or_before(lanes.inputs.onsets()[i], detection::DEFAULT_ANALYSIS_SAMPLE_RATE);
    const long long onset = detection::shot_onset_after(lanes.inputs.samples(), peak, echo);
    if (onset != echo) lanes.inputs.move_onset(i, time_from_samples(onset));
  }
}

// Steps 1 to 7: candidates, the primary, recovery and prominence lanes, and the recording-noise
// suggestions. Each model scores all candidates in batched passes (ONNX_MAX_BATCH_ROWS).
ShotLanes score_shot_lanes(const ClassifierBranchInput& input) {
  const AnalysisSettings& settings = input.settings;
  ShotCandidateSets sets = detect_shot_candidate_sets(input.samples, settings);
  ShotLanes lanes(std::move(sets.base), detection::ShotCandidateInputs(input.samples, std::move(sets.candidates)));
  lanes.window_candidates = sets.window_candidates;
  const std::vector<Time>& candidates = lanes.candidates();
  const std::size_t count = candidates.size();

  lanes.primary = detection::score_shot_candidates(lanes.inputs, *input.models.shot);

  // A candidate that only the adaptive detector proposed is never accepted by the primary lane.
  const std::set<Time> base(lanes.base_candidates.begin(), lanes.base_candidates.end());
  for (std::size_t i = 0; i < count; ++i) {
    if (base.contains(candidates[i]) && finite_at_least(lanes.primary[i], settings.shot_classifier_threshold)) {
      lanes.accepted.insert(candidates[i]);
    }
  }

  if (input.models.recovery) {
    lanes.recovery = detection::score_shot_candidates(lanes.inputs, *input.models.recovery);
    for (std::size_t i = 0; i < count; ++i) {
      if (finite_at_least((*lanes.recovery)[i], settings.shot_recovery_classifier_threshold)) {
        lanes.accepted.insert(candidates[i]);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!lanes.accepted.contains(candidates[i]) &&
          finite_at_least((*lanes.recovery)[i], settings.shot_review_classifier_threshold)) {
        lanes.suggestions.insert(candidates[i]);
      }
    }
  }

  if (input.models.prominence && lanes.recovery && count > 0) {
    lanes.prominence = detection::score_prominence_shot_candidates(lanes.inputs, lanes.primary, *lanes.recovery,
                                                                   *input.models.prominence);
    for (std::size_t i = 0; i < count; ++i) {
      if (finite_at_least((*lanes.prominence)[i], settings.shot_prominence_classifier_threshold)) {
        lanes.accepted.insert(candidates[i]);
      }
    }
    add_string_consistent_shots(lanes, input.beeps);
    drop_shots_inside_clipping(lanes);
    move_onsets_off_echoes(lanes);
  }

  if (settings.collect_correction_evidence) {
    const bool recovery_scored = lanes.recovery && count > 0;
    add_all(lanes.suggestions, detection::recording_noise_review_candidates(
                                   candidates, lanes.inputs.recording_noise_features(), lanes.primary,
                                   recovery_scored ? *lanes.recovery : lanes.primary, lanes.prominence,
                                   lanes.accepted));
  }
  return lanes;
}

// Step 9: exactly one evidence variant, in this priority. May replace the suggestions (enhanced
// evidence of a sparse result). Combined records carry the prominence and recording-noise rows:
// with evidence collected, both are part of the candidates' inputs.
std::optional<std::vector<ShotCandidateEvidence>> collect_evidence(const ClassifierBranchInput& input,
                                                                   ShotLanes& lanes, bool sparse) {
  const AnalysisSettings& settings = input.settings;
  if (lanes.recovery && settings.collect_correction_evidence) {
    return detection::combined_shot_candidate_evidence(lanes.inputs, lanes.primary, *lanes.recovery,
                                                       lanes.accepted, settings.shot_review_classifier_threshold,
                                                       lanes.prominence);
  }
  if (settings.enhanced_sensitivity && sparse) {
    detection::EnhancedShotEvidence enhanced = detection::enhanced_shot_candidate_evidence(
        lanes.inputs, lanes.primary, settings.shot_classifier_threshold, *input.models.shot,
        settings.collect_correction_evidence);
    lanes.suggestions = std::set<Time>(enhanced.suggestions.begin(), enhanced.suggestions.end());
    if (!enhanced.suggestions.empty()) {
      emit(input.on_status, "Found " + std::to_string(enhanced.suggestions.size()) +
                                " possible shot(s) for review in " + input.name + ".");
    }
    return std::move(enhanced.evidence);
  }
  if (settings.collect_correction_evidence) {
    return detection::baseline_shot_candidate_evidence(lanes.inputs, lanes.primary,
                                                       settings.shot_classifier_threshold);
  }
  return std::nullopt;
}

std::vector<BuzzerRange> ranges_of(const std::vector<detection::StartBeep>& beeps) {
  std::vector<BuzzerRange> ranges;
  for (const detection::StartBeep& beep : beeps) ranges.push_back(beep.range);
  return ranges;
}

// The string starts: the beeps that the accepted shots follow (string_beeps.hpp). With a sparse
// result the shots are too few to judge the beeps by, and every beep found outside the stages is
// kept too: the shooter may confirm that string's shots from the suggestions. The review timer
// model only proposes.
std::vector<detection::StartBeep> string_start_beeps(const ClassifierBranchInput& input,
                                                     const std::vector<Time>& accepted, bool sparse,
                                                     ClassifierBranchResult& result) {
  const AnalysisSettings& settings = input.settings;
  const std::string& name = input.name;
  detection::StringBeeps beeps = detection::string_start_beeps(input.beeps, accepted);
  if (sparse) {
    const std::vector<detection::StageGroup> stages = detection::group_classified_shots_by_stage(accepted);
    for (const detection::StartBeep& beep : beeps.unused) {
      const bool inside_a_stage = std::any_of(stages.begin(), stages.end(), [&](const detection::StageGroup& stage) {
        return stage.front() <= beep.range.first && beep.range.first <= stage.back();
      });
      if (!inside_a_stage) beeps.starts.push_back(beep);
    }
  } else if (!beeps.unused.empty()) {
    emit(input.on_status, "Ignored " + std::to_string(beeps.unused.size()) +
                              " buzzer detection(s) that did not precede a classified shot group in " + name + ".");
  }
  std::sort(beeps.starts.begin(), beeps.starts.end(),
            [](const detection::StartBeep& a, const detection::StartBeep& b) { return a.range < b.range; });
  if (input.models.timer_review) {
    result.timer_review_candidates =
        detection::detect_timer_review_candidates(input.samples, accepted, ranges_of(beeps.starts),
                                                  settings.timer_review_classifier_threshold, input.models.timer_review);
    if (!result.timer_review_candidates.empty()) {
      emit(input.on_status, "Timer review model found " + std::to_string(result.timer_review_candidates.size()) +
                                " location(s) to verify in " + name + ".");
    }
  }
  return std::move(beeps.starts);
}

// A neighbouring bay's strings lose their start beeps, and accepted shots outside the strings of
// the final start beeps and quieter or far duller than the strings' own shots are no shots
// (shot_string_consistency.hpp); those shots become suggestions, within the suggestion window
// when one is set, and their evidence records follow.
void suggest_shots_outside_strings(const ShotLanes& lanes, std::vector<detection::StartBeep>& string_beeps,
                                   const AnalysisSettings& settings, const std::vector<BuzzerRange>& detected_ranges,
                                   ClassifierBranchResult& result,
                                   std::optional<std::vector<ShotCandidateEvidence>>& evidence,
                                   const StatusCallback& on_status, const std::string& name) {
  if (string_beeps.empty() || result.final_shots.empty()) return;
  const std::vector<Time>& candidates = lanes.candidates();
  const std::vector<Time>& onsets = lanes.inputs.onsets();
  const std::vector<double>& levels = lanes.inputs.levels();
  const std::vector<double>& high_bands_db = lanes.inputs.peak_high_bands_db();
  const std::set<std::size_t> shots =
      candidate_indices(candidates, std::set<Time>(result.final_shots.begin(), result.final_shots.end()));
  std::vector<Time> starts;
  for (const detection::StartBeep& beep : string_beeps) starts.push_back(beep.range.first);
  std::set<Time> moved;
  const detection::NeighboursStrings neighbours =
      detection::neighbours_strings(onsets, levels, high_bands_db, shots, starts);
  for (std::size_t i : neighbours.shots) moved.insert(candidates[i]);
  for (auto k = neighbours.starts.rbegin(); k != neighbours.starts.rend(); ++k) {
    string_beeps.erase(string_beeps.begin() + static_cast<std::ptrdiff_t>(*k));
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(*k));
    emit(on_status, "Ignored a start beep whose string sounds like a neighbouring bay's in " + name + ".");
  }
  std::set<std::size_t> remaining = shots;
  for (std::size_t i : neighbours.shots) remaining.erase(i);
  for (std::size_t i : detection::shots_outside_the_strings(onsets, levels, high_bands_db, remaining, starts)) {
    moved.insert(candidates[i]);
  }
  if (moved.empty()) return;
  std::erase_if(result.final_shots, [&](const Time& t) { return moved.contains(t); });
  std::vector<Time> offered(moved.begin(), moved.end());
  if (settings.shot_suggestion_window_seconds > 0.0 && !detected_ranges.empty()) {
    offered = within_suggestion_window(offered, detected_ranges, settings.shot_suggestion_window_seconds);
  }
  std::set<Time> suggestions(result.shot_suggestions.begin(), result.shot_suggestions.end());
  suggestions.insert(offered.begin(), offered.end());
  result.shot_suggestions.assign(suggestions.begin(), suggestions.end());
  if (!evidence) return;
  const std::set<Time> offered_set(offered.begin(), offered.end());
  for (ShotCandidateEvidence& record : *evidence) {
    if (moved.contains(record.timestamp)) {
      record.accepted = false;
      record.suggested = offered_set.contains(record.timestamp);
    }
  }
}

// Everything above was decided on the candidates' window peaks; the times handed out become the
// shots' onsets (an onset always lies after the previous candidate's peak, so order is kept).
void report_onsets(const detection::OnsetMap& onset_of, ClassifierBranchResult& result) {
  result.final_shot_peaks = result.final_shots;
  result.final_shots = onset_of.all(result.final_shot_peaks);
  result.shot_suggestions = onset_of.all(result.shot_suggestions);
  for (ReviewMarker& marker : result.review_markers) marker.timestamp = onset_of(marker.timestamp);
  for (TimerReviewCandidate& candidate : result.timer_review_candidates) {
    candidate.shot_group_start = onset_of(candidate.shot_group_start);
  }
  for (ShotCandidateEvidence& record : result.candidate_evidence) {
    record.peak_timestamp = record.timestamp;
    record.timestamp = onset_of(record.timestamp);
  }
}

}  // namespace

ClassifierBranchResult run_classifier_branch(const ClassifierBranchInput& input) {
  if (!input.models.shot) throw AnalysisError("The shot audio classifier is not loaded.");
  const AnalysisSettings& settings = input.settings;
  const std::string& name = input.name;
  ClassifierBranchResult result;

  ShotLanes lanes = score_shot_lanes(input);
  const std::size_t candidate_count = lanes.candidates().size();

  // Sparse: fewer accepted shots than max(3, 10 % of the window paths' candidates rounded up).
  // The transient path's rises stay out of the count: every small impact in a quiet recording
  // makes one, and with them a short string would count as too few shots to judge its beep by.
  const std::size_t sparse_limit = std::max<std::size_t>(
      3, static_cast<std::size_t>(std::ceil(static_cast<double>(lanes.window_candidates) * 0.1)));
  const bool sparse = lanes.accepted.size() < sparse_limit;

  std::optional<std::vector<ShotCandidateEvidence>> evidence = collect_evidence(input, lanes, sparse);
  if (evidence) add_all(lanes.suggestions, detection::recording_shot_profile_review_candidates(*evidence));

  // Every beep found, whether or not it starts a string: nothing inside a steady tone is a shot.
  const std::vector<BuzzerRange> detected_ranges = ranges_of(input.beeps);
  std::erase_if(lanes.accepted, [&](const Time& t) {
    return std::any_of(detected_ranges.begin(), detected_ranges.end(),
                       [&](const BuzzerRange& r) { return r.first <= t && t <= r.second; });
  });
  const std::vector<Time> accepted(lanes.accepted.begin(), lanes.accepted.end());

  std::vector<Time> suggestions(lanes.suggestions.begin(), lanes.suggestions.end());
  if (settings.shot_suggestion_window_seconds > 0.0 && !detected_ranges.empty()) {
    suggestions = within_suggestion_window(suggestions, detected_ranges, settings.shot_suggestion_window_seconds);
  }
  std::erase_if(suggestions, [&](const Time& t) { return lanes.accepted.contains(t); });
  suggestions = detection::filter_peaks_outside_buzzer_ranges(suggestions, detected_ranges);
  if (evidence && !suggestions.empty()) {
    const std::set<Time> suggested(suggestions.begin(), suggestions.end());
    for (ShotCandidateEvidence& record : *evidence) {
      if (suggested.contains(record.timestamp)) record.suggested = true;
    }
  }

  std::vector<detection::StartBeep> string_beeps = string_start_beeps(input, accepted, sparse, result);
  result.final_shots = accepted;
  result.shot_suggestions = suggestions;
  suggest_shots_outside_strings(lanes, string_beeps, settings, detected_ranges, result, evidence, input.on_status, name);

  // Review markers: every final shot counts as certain; the others keep their primary score.
  const std::set<Time> final_set(result.final_shots.begin(), result.final_shots.end());
  std::vector<double> marker_probabilities(lanes.primary);
  for (std::size_t i = 0; i < candidate_count; ++i) {
    if (final_set.contains(lanes.candidates()[i])) marker_probabilities[i] = 1.0;
  }
  std::vector<Time> starts;
  for (const detection::StartBeep& beep : string_beeps) starts.push_back(beep.range.first);
  if (starts.empty()) starts.push_back(Time(0));
  result.review_markers = detection::detect_shot_review_markers(lanes.candidates(), marker_probabilities,
                                                                lanes.inputs.levels(),
                                                                result.final_shots, starts,
                                                                settings.shot_classifier_threshold);

  emit(input.on_status, "Audio classifier kept " + std::to_string(result.final_shots.size()) + " of " +
                            std::to_string(candidate_count) + " candidate(s) in " + name + ".");
  if (evidence) result.candidate_evidence = std::move(*evidence);
  result.string_beeps = std::move(string_beeps);
  report_onsets(detection::OnsetMap(lanes.candidates(), lanes.inputs.onsets()), result);
  return result;
}

}  // namespace vezureda_dederoza
