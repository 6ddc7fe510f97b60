#pragma once
// Runs a shot classifier (primary or recovery model, any gain) over all candidates of a video in
// batched forward passes of at most ONNX_MAX_BATCH_ROWS candidates. Runs on the analysis thread;
// the network is used by one thread at a time.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_AUDIO_CLASSIFIER_THRESHOLD = 0.1;
inline constexpr double SHOT_AUDIO_RECOVERY_CLASSIFIER_THRESHOLD = 0.99;

inline constexpr const char* SHOT_CLASSIFIER_RUN_FAILED_MESSAGE =
    "OpenCV could not run the bundled shot audio classifier. Pass --disable-shot-classifier to use "
    "legacy peak detection.";
inline constexpr const char* SHOT_CLASSIFIER_RESULT_COUNT_MESSAGE =
    "The shot audio classifier returned an unexpected number of results.";

// One probability per candidate, in candidate order, as the network returned it (not tested for
// finiteness: callers ignore a candidate whose probability is not finite). No candidates: empty,
// and the network does not run. Throws AnalysisError with the messages above.
std::vector<double> score_shot_candidates(SampleView samples, const std::vector<Time>& candidates,
                                          OnnxModel& model, double gain_db = 0.0);

// The same at gain 0 from the video's candidate table (its spectra and levels), so that several
// models scoring one video measure the candidates once.
std::vector<double> score_shot_candidates(const ShotCandidateInputs& inputs, OnnxModel& model);

}  // namespace vezureda_dederoza::detection
