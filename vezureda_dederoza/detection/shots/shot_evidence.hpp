#pragma once
// Evidence records of shot candidates: the anonymous model inputs and scores that let the desktop
// application show why a candidate was (not) taken and store the user's verdict as a training
// example. Three variants: enhanced (sparse results re-scored at boosted gains), baseline (no
// extra model runs) and combined (primary and recovery lanes side by side). Spectra are always
// taken at gain 0. Everything runs on the analysis thread.

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/float_matrix.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/detection/models/input_alignment.hpp"
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

namespace vezureda_dederoza::detection {

inline constexpr std::array<double, 3> SHOT_AUDIO_RECOVERY_GAINS_DB = {3.0, 6.0, 9.0};
inline constexpr double SHOT_AUDIO_RECOVERY_MIN_ORIGINAL_PROBABILITY = 0.005;

struct EnhancedShotEvidence {
  std::vector<Time> suggestions;  // candidate order
  std::vector<ShotCandidateEvidence> evidence;
};

// Re-scores every candidate with the primary model at 3, 6 and 9 dB (batched passes per gain) and
// suggests rejected candidates that nearly passed. Without evidence collection the evidence list
// is empty but the suggestions are still made.
EnhancedShotEvidence enhanced_shot_candidate_evidence(SampleView samples,
                                                      const std::vector<Time>& candidates,
                                                      const std::vector<double>& probabilities,
                                                      double classifier_threshold, OnnxModel& model,
                                                      bool collect_evidence = true);

// One record for every candidate with a finite probability, without extra model runs.
std::vector<ShotCandidateEvidence> baseline_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates, const std::vector<double>& probabilities,
    double classifier_threshold);

// One record for every candidate whose primary and recovery probabilities are both finite.
// Optional matrices and lists carry one row or value per candidate.
std::vector<ShotCandidateEvidence> combined_shot_candidate_evidence(
    SampleView samples, const std::vector<Time>& candidates,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    const std::set<Time>& accepted, double review_threshold,
    const std::optional<FloatMatrix>& prominence_features = std::nullopt,
    const std::optional<std::vector<double>>& prominence_probabilities = std::nullopt,
    const std::optional<FloatMatrix>& recording_noise_features = std::nullopt);

// The three variants over the video's candidate table: every gain-0 measurement (level, both
// spectrograms, recording-noise rows) is read from it. Combined records carry the table's
// prominence and recording-noise rows. The records are the short spectrograms' last readers: the
// table gives up each block of them once its records are made (with evidence collected).
EnhancedShotEvidence enhanced_shot_candidate_evidence(ShotCandidateInputs& inputs,
                                                      const std::vector<double>& probabilities,
                                                      double classifier_threshold, OnnxModel& model,
                                                      bool collect_evidence = true);
std::vector<ShotCandidateEvidence> baseline_shot_candidate_evidence(ShotCandidateInputs& inputs,
                                                                    const std::vector<double>& probabilities,
                                                                    double classifier_threshold);
std::vector<ShotCandidateEvidence> combined_shot_candidate_evidence(
    ShotCandidateInputs& inputs, const std::vector<double>& primary_probabilities,
    const std::vector<double>& recovery_probabilities, const std::set<Time>& accepted, double review_threshold,
    const std::optional<std::vector<double>>& prominence_probabilities);

}  // namespace vezureda_dederoza::detection
