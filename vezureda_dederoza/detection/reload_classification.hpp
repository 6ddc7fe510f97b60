#pragma once
// Reload classification: the gaps between consecutive shots of one string, scored by the reload
// classifier for magazine-change noise.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

// One ReloadDetection per gap whose best window reaches `threshold`, in gap order. `buzzer_starts`
// is never empty (the single value 0 when no beep was found). Runs on the analysis thread; the
// model is used by this thread only.
std::vector<ReloadDetection> classify_reload_intervals(SampleView samples,
                                                       const std::vector<Time>& classified_shots,
                                                       const std::vector<Time>& buzzer_starts,
                                                       double threshold, const ModelHandle& model);

}  // namespace vezureda_dederoza::detection
