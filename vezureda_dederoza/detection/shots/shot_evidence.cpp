#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"

#include <cmath>
#include <span>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

Bytes row_bytes(const FloatMatrix& matrix, std::size_t row) {
  return f32le_bytes(std::span<const float>(matrix.row(static_cast<int>(row)), matrix.cols));
}

// The fields every variant fills the same way: time, gain-0 level and both spectrograms.
ShotCandidateEvidence measured_record(SampleView samples, const Time& candidate) {
  ShotCandidateEvidence record;
  record.timestamp = candidate;
  record.level = shot_candidate_level(samples, candidate, 0.0);
  record.spectrum_f32le = shot_audio_spectrogram_bytes(samples, candidate, 0.0);
  record.context_spectrum_f32le = shot_audio_context_spectrogram_bytes(samples, candidate, 0.0);
  return record;
}

}  // namespace

EnhancedShotEvidence enhanced_shot_candidate_evidence(SampleView samples,
                                                      const std::vector<Time>& candidates,
                                                      const std::vector<double>& probabilities,
                                                      double classifier_threshold, OnnxModel& model,
                                                      bool collect_evidence) {
  require_aligned(candidates.size() == probabilities.size(),
                  "shot candidates and probabilities must align");
  std::vector<double> enhanced = probabilities;
  std::vector<double> gains(candidates.size(), 0.0);
  for (double gain : SHOT_AUDIO_RECOVERY_GAINS_DB) {
    const std::vector<double> boosted = score_shot_candidates(samples, candidates, model, gain);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Only a strictly higher probability wins; a NaN never does.
      if (boosted[i] > enhanced[i]) {
        enhanced[i] = boosted[i];
        gains[i] = gain;
      }
    }
  }
  FloatMatrix noise;
  if (collect_evidence) noise = shot_recording_noise_features(samples, candidates);

  EnhancedShotEvidence result;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double primary = probabilities[i];
    const bool accepted = std::isfinite(primary) && primary >= classifier_threshold;
    const bool suggested = !accepted && std::isfinite(primary) && std::isfinite(enhanced[i]) &&
                           (primary >= SHOT_AUDIO_RECOVERY_MIN_ORIGINAL_PROBABILITY ||
                            enhanced[i] >= classifier_threshold);
    if (suggested) result.suggestions.push_back(candidates[i]);
    if (!collect_evidence || !std::isfinite(primary)) continue;
    ShotCandidateEvidence record = measured_record(samples, candidates[i]);
    record.original_probability = primary;
    record.enhanced_probability = enhanced[i];
    record.enhanced_gain_db = gains[i];
    record.accepted = accepted;
    record.suggested = suggested;
    record.recording_noise_features_f32le = row_bytes(noise, i);
    result.evidence.push_back(std::move(record));
  }
  return result;
}

std::vector<ShotCandidateEvidence> baseline_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates, const std::vector<double>& probabilities,
    double classifier_threshold) {
  require_aligned(candidates.size() == probabilities.size(),
                  "shot candidates and probabilities must align");
  const FloatMatrix noise = shot_recording_noise_features(samples, candidates);
  std::vector<ShotCandidateEvidence> evidence;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double probability = probabilities[i];
    if (!std::isfinite(probability)) continue;
    ShotCandidateEvidence record = measured_record(samples, candidates[i]);
    record.original_probability = probability;
    record.enhanced_probability = probability;
    record.accepted = probability >= classifier_threshold;
    record.recording_noise_features_f32le = row_bytes(noise, i);
    evidence.push_back(std::move(record));
  }
  return evidence;
}

std::vector<ShotCandidateEvidence> combined_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    const std::set<Time>& accepted, double review_threshold,
    const std::optional<FloatMatrix>& prominence_features,
    const std::optional<std::vector<double>>& prominence_probabilities,
    const std::optional<FloatMatrix>& recording_noise_features) {
  const std::size_t count = candidates.size();
  require_aligned(primary_probabilities.size() == count && recovery_probabilities.size() == count,
                  "shot candidates and two-lane probabilities must align");
  require_aligned(!prominence_features || prominence_features->rows == static_cast<int>(count),
                  "shot candidates and prominence features must align");
  require_aligned(!prominence_probabilities || prominence_probabilities->size() == count,
                  "shot candidates and prominence probabilities must align");
  require_aligned(!recording_noise_features || recording_noise_features->rows == static_cast<int>(count),
                  "shot candidates and recording noise features must align");
  std::vector<ShotCandidateEvidence> evidence;
  for (std::size_t i = 0; i < count; ++i) {
    const double primary = primary_probabilities[i];
    const double recovery = recovery_probabilities[i];
    if (!std::isfinite(primary) || !std::isfinite(recovery)) continue;
    ShotCandidateEvidence record = measured_record(samples, candidates[i]);
    record.original_probability = primary;
    record.enhanced_probability = recovery;
    record.accepted = accepted.contains(candidates[i]);
    record.suggested = !record.accepted && recovery >= review_threshold;
    if (prominence_features) record.prominence_features_f32le = row_bytes(*prominence_features, i);
    // Kept as the model returned it, even when not finite.
    if (prominence_probabilities) record.prominence_probability = (*prominence_probabilities)[i];
    if (recording_noise_features) {
      record.recording_noise_features_f32le = row_bytes(*recording_noise_features, i);
    }
    evidence.push_back(std::move(record));
  }
  return evidence;
}

}  // namespace vezureda_dederoza::detection
