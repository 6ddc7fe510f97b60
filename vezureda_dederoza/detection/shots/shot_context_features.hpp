#pragma once
// How far each shot candidate rises above its surroundings: local prominence against the audio
// within about a second (input of the prominence shot classifier) and contrast against the
// recording's noise over 5 to 30 seconds (review suggestions and correction evidence). Also runs
// the prominence ("local-loudness") classifier. Everything runs on the analysis thread.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/float_matrix.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_LOCAL_PROMINENCE_BLOCK_SECONDS = 0.008;      // 384 samples
inline constexpr double SHOT_LOCAL_PROMINENCE_EXCLUSION_SECONDS = 0.04;   // 5 blocks
inline constexpr std::array<double, 4> SHOT_LOCAL_PROMINENCE_WINDOWS_SECONDS = {0.125, 0.25, 0.5, 1.0};
inline constexpr double SHOT_RECORDING_NOISE_BLOCK_SECONDS = 0.02;        // 960 samples
inline constexpr double SHOT_RECORDING_NOISE_EXCLUSION_SECONDS = 0.12;    // 6 blocks
inline constexpr std::array<double, 3> SHOT_RECORDING_NOISE_WINDOWS_SECONDS = {2.5, 5.0, 15.0};
inline constexpr double SHOT_AUDIO_PROMINENCE_CLASSIFIER_THRESHOLD = 0.97;

inline constexpr int SHOT_LOCAL_PROMINENCE_FEATURE_COUNT = 21;
inline constexpr int SHOT_RECORDING_NOISE_FEATURE_COUNT = 13;

inline constexpr const char* SHOT_PROMINENCE_RUN_FAILED_MESSAGE =
    "OpenCV could not run the bundled local-loudness shot classifier.";
inline constexpr const char* SHOT_PROMINENCE_RESULT_COUNT_MESSAGE =
    "The local-loudness shot classifier returned an invalid result";

// Column names, in column order ("candidate_peak_dbfs", "peak_minus_median_peak_250ms", ...).
const std::vector<std::string>& SHOT_LOCAL_PROMINENCE_FEATURE_NAMES();
const std::vector<std::string>& SHOT_RECORDING_NOISE_FEATURE_NAMES();

// 20 log10 of an amplitude, never below -100 dB.
double amplitude_db(double amplitude);

// Candidates x 21, single precision, one row per candidate in candidate order. Given levels (one
// per candidate, gain 0) are used as they are; without them each candidate's level is measured.
// Throws AnalysisError when the counts differ.
FloatMatrix shot_local_prominence_features(SampleView samples, const std::vector<Time>& candidates,
                                           const std::optional<std::vector<double>>& levels = std::nullopt);

// Candidates x 13. Given levels (one per candidate) are used as they are; without them each
// candidate's gain-0 level is measured. Throws AnalysisError when the counts differ.
FloatMatrix shot_recording_noise_features(SampleView samples, const std::vector<Time>& candidates,
                                          const std::optional<std::vector<double>>& levels = std::nullopt);

// One probability per candidate from batched passes of the prominence model. Computes the
// local-prominence features unless given. Throws AnalysisError on misaligned inputs, a failing
// network or a wrong number of results.
std::vector<double> score_prominence_shot_candidates(
    SampleView samples, const std::vector<Time>& candidates, const std::vector<double>& levels,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    OnnxModel& model, const std::optional<FloatMatrix>& prominence_features = std::nullopt);

// The same from the video's candidate table: its levels and local-prominence features.
std::vector<double> score_prominence_shot_candidates(const ShotCandidateInputs& inputs,
                                                     const std::vector<double>& primary_probabilities,
                                                     const std::vector<double>& recovery_probabilities,
                                                     OnnxModel& model);

}  // namespace vezureda_dederoza::detection
