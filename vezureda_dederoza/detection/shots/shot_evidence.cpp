/*
 * Turns the probabilities of the shot candidates into evidence records and, in the enhanced
 * variant, into review suggestions. Each public builder checks that its lists match the
 * candidates, then walks the candidate table through for_each_candidate(), where measured_record()
 * copies the measurements and the builder adds probabilities and flags. Candidates can be skipped
 * for a probability that is not finite, so a list may be shorter than the candidates and must be
 * matched to them by timestamp, not by index. The overloads that take samples build a table for
 * the one call and share the same code.
 */
#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"

namespace vezureda_dederoza::detection {
namespace {

Bytes row_bytes(const FloatMatrix& matrix, std::size_t row) {
  return f32le_bytes(std::span<const float>(matrix.row(static_cast<int>(row)), matrix.cols));
}

// Every builder below sizes its list once for all candidates: a record copies rather than moves
// when a list grows (its exact times may throw while moving), and growing would hold every
// spectrogram of a long video twice.

// The fields every variant fills the same way: time, gain-0 level and both spectrograms.
ShotCandidateEvidence measured_record(const ShotCandidateInputs& inputs, std::size_t index) {
  ShotCandidateEvidence record;
  record.timestamp = inputs.peaks()[index];
  record.level = inputs.levels()[index];
  record.spectrum_f32le = f32le_bytes(inputs.spectrum(index));
  record.context_spectrum_f32le = f32le_bytes(inputs.context_spectrum(index).values);
  return record;
}

void require_probabilities_aligned(std::size_t count, const std::vector<double>& probabilities) {
  require_aligned(count == probabilities.size(), "shot candidates and probabilities must align");
}

void require_two_lanes_aligned(std::size_t count, const std::vector<double>& primary,
                               const std::vector<double>& recovery) {
  require_aligned(primary.size() == count && recovery.size() == count,
                  "shot candidates and two-lane probabilities must align");
}

// Calls `record(i)` for every candidate in order, block by block of the table's short
// spectrograms, and gives up each block once its candidates are done: the records hold their own
// copies.
template <typename Record>
void for_each_candidate(ShotCandidateInputs& inputs, const Record& record) {
  for (std::size_t block = 0; block < inputs.spectra_block_count(); ++block) {
    const std::size_t first = block * ONNX_MAX_BATCH_ROWS;
    // The index counts over the whole table, so it also fits the probabilities and feature rows.
    // The minimum ends the last block at the final candidate: with blocks of 4 and 6 candidates,
    // the blocks cover 0 to 3 and 4 to 5.
    for (std::size_t i = first; i < std::min(inputs.size(), first + ONNX_MAX_BATCH_ROWS); ++i) record(i);
    inputs.release_spectra_block(block);
  }
}

// Combined records; the optional rows and probabilities are already checked against the count.
std::vector<ShotCandidateEvidence> combined_records(
    ShotCandidateInputs& inputs, const std::vector<double>& primary_probabilities,
    const std::vector<double>& recovery_probabilities, const std::set<Time>& accepted,
    double review_threshold, const FloatMatrix* prominence_features,
    const std::optional<std::vector<double>>& prominence_probabilities,
    const FloatMatrix* recording_noise_features) {
  const std::vector<Time>& candidates = inputs.peaks();
  std::vector<ShotCandidateEvidence> evidence;
  evidence.reserve(candidates.size());
  for_each_candidate(inputs, [&](std::size_t i) {
    const double primary = primary_probabilities[i];
    const double recovery = recovery_probabilities[i];
    // A NaN recovery would compare false below and look like a candidate that was merely not
    // suggested.
    if (!std::isfinite(primary) || !std::isfinite(recovery)) return;
    ShotCandidateEvidence record = measured_record(inputs, i);
    record.original_probability = primary;
    record.enhanced_probability = recovery;
    // Acceptance comes from the caller's set by exact time, not from the probabilities, so the set
    // must hold the very times of the table's peaks. With a review threshold of 0.5, a recovery of
    // 0.6 is suggested unless its time is in the set.
    record.accepted = accepted.contains(candidates[i]);
    record.suggested = !record.accepted && recovery >= review_threshold;
    if (prominence_features) record.prominence_features_f32le = row_bytes(*prominence_features, i);
    // Kept as the model returned it, even when not finite.
    if (prominence_probabilities) record.prominence_probability = (*prominence_probabilities)[i];
    if (recording_noise_features)
      record.recording_noise_features_f32le = row_bytes(*recording_noise_features, i);
    evidence.push_back(std::move(record));
  });
  return evidence;
}

}  // namespace

// Scores every candidate again at each recovery gain and keeps its best probability with the gain
// that gave it. The best value serves suggestions only: acceptance rests on the given probability
// alone. The boosted passes run even when no records are collected, since the suggestions need
// them.
EnhancedShotEvidence enhanced_shot_candidate_evidence(ShotCandidateInputs& inputs,
                                                      const std::vector<double>& probabilities,
                                                      double classifier_threshold, OnnxModel& model,
                                                      bool collect_evidence) {
  const std::vector<Time>& candidates = inputs.peaks();
  require_probabilities_aligned(candidates.size(), probabilities);
  // Starts from the given probabilities at gain 0, so a candidate that no boost improves keeps
  // both. A given 0.30 with boosted results of 0.55 and again 0.55 ends at 0.55 with the first of
  // the two gains. A given NaN stays NaN, as no comparison with it holds.
  std::vector<double> enhanced = probabilities;
  std::vector<double> gains(candidates.size(), 0.0);
  for (double gain : SHOT_AUDIO_RECOVERY_GAINS_DB) {
    // Boosted inputs differ per gain: measured here, not kept in the table.
    const std::vector<double> boosted =
        score_shot_candidates(inputs.samples(), candidates, model, gain);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Only a strictly higher probability wins; a NaN never does.
      if (boosted[i] > enhanced[i]) {
        enhanced[i] = boosted[i];
        gains[i] = gain;
      }
    }
  }

  EnhancedShotEvidence result;
  if (collect_evidence) result.evidence.reserve(candidates.size());
  const auto add = [&](std::size_t i) {
    const double primary = probabilities[i];
    const bool accepted = std::isfinite(primary) && primary >= classifier_threshold;
    // A finite candidate that was not accepted has two ways in: its given probability reaches the
    // recovery minimum, or its best one reaches the classifier threshold. With a threshold of 0.8,
    // a given 0.85 is accepted and so not suggested, while a best boosted 0.82 is enough however
    // low the given value is.
    const bool suggested = !accepted && std::isfinite(primary) && std::isfinite(enhanced[i]) &&
                           (primary >= SHOT_AUDIO_RECOVERY_MIN_ORIGINAL_PROBABILITY ||
                            enhanced[i] >= classifier_threshold);
    // Comes before the early return so that the suggestions are the same with and without records.
    if (suggested) result.suggestions.push_back(candidates[i]);
    if (!collect_evidence || !std::isfinite(primary)) return;
    ShotCandidateEvidence record = measured_record(inputs, i);
    record.original_probability = primary;
    record.enhanced_probability = enhanced[i];
    record.enhanced_gain_db = gains[i];
    record.accepted = accepted;
    record.suggested = suggested;
    // The first record fills this column for all candidates if it is still empty; later ones only
    // copy their row.
    record.recording_noise_features_f32le = row_bytes(inputs.recording_noise_features(), i);
    result.evidence.push_back(std::move(record));
  };
  // Without records the block walk is left out: its release step asks for the peak high bands,
  // which would measure every short spectrogram for nothing.
  if (collect_evidence) {
    for_each_candidate(inputs, add);
  } else {
    for (std::size_t i = 0; i < candidates.size(); ++i) add(i);
  }
  return result;
}

EnhancedShotEvidence enhanced_shot_candidate_evidence(SampleView samples,
                                                      const std::vector<Time>& candidates,
                                                      const std::vector<double>& probabilities,
                                                      double classifier_threshold, OnnxModel& model,
                                                      bool collect_evidence) {
  ShotCandidateInputs inputs(samples, candidates);
  return enhanced_shot_candidate_evidence(inputs, probabilities, classifier_threshold, model, collect_evidence);
}

// With a single probability per candidate, the same value fills both fields, and the gain and the
// suggestion flag keep their defaults. A NaN is skipped before the threshold test, which it would
// fail like any low score.
std::vector<ShotCandidateEvidence> baseline_shot_candidate_evidence(
    ShotCandidateInputs& inputs, const std::vector<double>& probabilities,
    double classifier_threshold) {
  require_probabilities_aligned(inputs.size(), probabilities);
  std::vector<ShotCandidateEvidence> evidence;
  evidence.reserve(inputs.size());
  for_each_candidate(inputs, [&](std::size_t i) {
    const double probability = probabilities[i];
    if (!std::isfinite(probability)) return;
    ShotCandidateEvidence record = measured_record(inputs, i);
    record.original_probability = probability;
    record.enhanced_probability = probability;
    record.accepted = probability >= classifier_threshold;
    record.recording_noise_features_f32le = row_bytes(inputs.recording_noise_features(), i);
    evidence.push_back(std::move(record));
  });
  return evidence;
}

std::vector<ShotCandidateEvidence> baseline_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates,
    const std::vector<double>& probabilities, double classifier_threshold) {
  ShotCandidateInputs inputs(samples, candidates);
  return baseline_shot_candidate_evidence(inputs, probabilities, classifier_threshold);
}

// Checks the counts before asking for the two feature columns, so a mismatch is caught before they
// are measured. The pointers passed on refer to columns the table keeps, which stay in place while
// the records are built.
std::vector<ShotCandidateEvidence> combined_shot_candidate_evidence(
    ShotCandidateInputs& inputs, const std::vector<double>& primary_probabilities,
    const std::vector<double>& recovery_probabilities, const std::set<Time>& accepted,
    double review_threshold, const std::optional<std::vector<double>>& prominence_probabilities) {
  const std::size_t count = inputs.size();
  require_two_lanes_aligned(count, primary_probabilities, recovery_probabilities);
  require_aligned(!prominence_probabilities || prominence_probabilities->size() == count,
                  "shot candidates and prominence probabilities must align");
  return combined_records(inputs, primary_probabilities, recovery_probabilities, accepted,
                          review_threshold, &inputs.prominence_features(), prominence_probabilities,
                          &inputs.recording_noise_features());
}

// Takes the feature rows from the caller and measures none: a matrix that is not given reaches
// combined_records() as a null pointer, and its field stays unset. Levels and spectrograms are
// still measured, through a table made for this call.
std::vector<ShotCandidateEvidence> combined_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates,
    const std::vector<double>& primary_probabilities,
    const std::vector<double>& recovery_probabilities, const std::set<Time>& accepted,
    double review_threshold, const std::optional<FloatMatrix>& prominence_features,
    const std::optional<std::vector<double>>& prominence_probabilities,
    const std::optional<FloatMatrix>& recording_noise_features) {
  const std::size_t count = candidates.size();
  require_two_lanes_aligned(count, primary_probabilities, recovery_probabilities);
  require_aligned(!prominence_features || prominence_features->rows == static_cast<int>(count),
                  "shot candidates and prominence features must align");
  require_aligned(!prominence_probabilities || prominence_probabilities->size() == count,
                  "shot candidates and prominence probabilities must align");
  require_aligned(
      !recording_noise_features || recording_noise_features->rows == static_cast<int>(count),
      "shot candidates and recording noise features must align");
  ShotCandidateInputs inputs(samples, candidates);
  return combined_records(
      inputs, primary_probabilities, recovery_probabilities, accepted, review_threshold, prominence_features ? &*prominence_features : nullptr,
      prominence_probabilities, recording_noise_features ? &*recording_noise_features : nullptr);
}

}  // namespace vezureda_dederoza::detection
