#pragma once
// The timer classifier's answer to where the beep before a stage of classified shots lies, and the
// review classifier's disagreements with the accepted string starts, proposed for review only.
// Runs on the analysis thread; a network is used by one thread at a time. A failing network ends
// the analysis with an AnalysisError naming --disable-timer-classifier.

#include <cstddef>
#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/beep/string_beeps.hpp"
#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double TIMER_AUDIO_CLASSIFIER_THRESHOLD = 0.95;
inline constexpr double TIMER_AUDIO_REVIEW_CLASSIFIER_THRESHOLD = 0.5;
inline constexpr double TIMER_AUDIO_SCAN_STEP_SECONDS = 0.1;
inline constexpr double TIMER_AUDIO_SHOT_LOOKBACK_SECONDS = 5.0;
inline constexpr double TIMER_AUDIO_REVIEW_MATCH_TOLERANCE_SECONDS = 0.35;

inline constexpr const char* TIMER_FEATURE_SHAPE_MESSAGE =
    "Timer audio feature extraction returned an invalid shape.";
inline constexpr const char* TIMER_CLASSIFIER_RUN_FAILED_MESSAGE =
    "OpenCV could not run the bundled timer audio classifier. Pass --disable-timer-classifier to "
    "use only the existing buzzer detector.";
inline constexpr const char* TIMER_CLASSIFIER_RESULT_MESSAGE =
    "The timer audio classifier returned an unexpected result.";
inline constexpr const char* TIMER_CLASSIFIER_RESULT_COUNT_MESSAGE =
    "The timer audio classifier returned an unexpected number of results.";

struct TimerPrediction {
  Time onset;        // on the 1/48000 s grid
  float confidence;  // the network's probability at the chosen window
};

// The window starts (seconds) scanned before a first shot: every 0.1 s from max(0, first - 5) to
// first - 0.1, the count taken in double precision; empty when that stretch is empty.
std::vector<double> timer_scan_window_starts(const Time& first_shot);

// The onset the network places before `first_shot`, from batched passes over the scan windows;
// absent when nothing scores at least `threshold` or the onset falls outside the scanned reach.
std::optional<TimerPrediction> predict_timer_before_shot_group(SampleView samples,
                                                               const Time& first_shot,
                                                               double threshold,
                                                               OnnxModel& model);

// The review network's onsets that disagree (by more than 0.35 s) with the accepted beep starts,
// one per stage at most and never two within 0.35 s of each other. The ranges are not changed.
std::vector<TimerReviewCandidate> detect_timer_review_candidates(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model);

}  // namespace vezureda_dederoza::detection
