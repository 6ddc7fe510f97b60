#pragma once
// The per-video analysis pipeline: probe, decode, start beeps, shots, string starts, reloads, hits.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vezureda_dederoza/analysis_settings.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/errors.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza {

using StatusCallback = std::function<void(const std::string&)>;
using CancellationCheck = std::function<bool()>;

// One ClipAnalysis per path, in order, or a thrown AnalysisError (AnalysisCancelled when the
// check answered yes); no partial results.
std::vector<ClipAnalysis> analyze_video_paths(const std::vector<std::filesystem::path>& paths,
                                              const AnalysisSettings& settings,
                                              const StatusCallback& on_status = {},
                                              const CancellationCheck& should_cancel = {});

// The string starts of a video analysed without the shot classifier: the beeps that the plain
// peaks (threshold_dbfs, outside every beep) follow (string_beeps.hpp), ascending.
std::vector<detection::StartBeep> plain_branch_string_beeps(detection::SampleView samples,
                                                            const AnalysisSettings& settings,
                                                            const std::vector<detection::StartBeep>& beeps);

// The shots of a video analysed without the shot classifier: every plain peak (threshold_dbfs)
// from the end of the first buzzer range on, minus those inside any buzzer range.
std::vector<Time> plain_branch_shots(detection::SampleView samples,
                                     const AnalysisSettings& settings,
                                     const std::vector<detection::BuzzerRange>& buzzer_ranges);

}  // namespace vezureda_dederoza
