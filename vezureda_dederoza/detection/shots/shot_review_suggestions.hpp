#pragma once
// Review-only shot suggestions that never change the accepted shots: candidates that stand far
// above this recording's noise while a model is confident, and candidates that resemble this
// recording's own confident shots. Everything runs on the analysis thread.

#include <optional>
#include <set>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/float_matrix.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_RECORDING_NOISE_REVIEW_CONTRAST_DB = 21.0;
inline constexpr double SHOT_RECORDING_NOISE_REVIEW_MODEL_FLOOR = 0.9;
inline constexpr double SHOT_VIDEO_PROTOTYPE_SEED_THRESHOLD = 0.97;
inline constexpr int SHOT_VIDEO_PROTOTYPE_MINIMUM_SEEDS = 2;
inline constexpr double SHOT_VIDEO_PROTOTYPE_SIMILARITY_THRESHOLD = 0.94;
inline constexpr double SHOT_VIDEO_PROTOTYPE_LEVEL_DELTA_DB = 12.0;
inline constexpr double SHOT_VIDEO_PROTOTYPE_MODEL_FLOOR = 0.5;

// Rejected candidates whose smallest contrast against the 5, 10 and 30 s noise (recording-noise
// columns 4, 8 and 12) is at least 21 dB and whose best model probability is at least 0.9.
// Candidate order.
std::vector<Time> recording_noise_review_candidates(
    const std::vector<Time>& candidates, const FloatMatrix& recording_noise_features,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    const std::optional<std::vector<double>>& prominence_probabilities, const std::set<Time>& accepted);

// Rejected records that look and sound like the recording's confident accepted shots (at least
// two seeds needed). Evidence order.
std::vector<Time> recording_shot_profile_review_candidates(
    const std::vector<ShotCandidateEvidence>& evidence);

// The largest of a record's original, enhanced and prominence probabilities (values that are not
// a number left out; 0 when there is none).
double evidence_lane_score(const ShotCandidateEvidence& record);

}  // namespace vezureda_dederoza::detection
