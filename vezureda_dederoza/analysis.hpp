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

// Every video of the batch, in order: its analysis, or the failure of that video alone (a file
// that cannot be probed or decoded or has no sound, a media child that fails on it later, an
// internal error while it is analysed), whose reason is also emitted as a status line; the next
// video is analysed all the same. What would fail every video ends the whole run instead and is
// thrown: cancellation (AnalysisCancelled), a missing or unreadable model file (loaded before the
// first video), a model that cannot run or answers malformed, unusable settings, and a missing
// ffmpeg or ffprobe.
std::vector<VideoOutcome> analyze_video_batch(const std::vector<std::filesystem::path>& paths,
                                              const AnalysisSettings& settings,
                                              const StatusCallback& on_status = {},
                                              const CancellationCheck& should_cancel = {});

// The sentences of a video's failure: `what` is the message of the failure that stopped it,
// `stage` where it happened. Exposed for tests.
enum class VideoStage { probe, decode, detect };
std::string describe_video_failure(const std::filesystem::path& path, VideoStage stage,
                                   const std::string& what);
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
