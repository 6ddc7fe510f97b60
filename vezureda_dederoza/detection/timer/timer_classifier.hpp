#pragma once
// The start beeps revisited with the classified shots as reference: shots grouped into stages, the
// timer classifier asked for the beep before each stage, and the review classifier's
// disagreements proposed for review. Runs on the analysis thread; a network is used by one thread
// at a time. A failing network ends the analysis with an AnalysisError naming
// --disable-timer-classifier.

#include <cstddef>
#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double TIMER_AUDIO_CLASSIFIER_THRESHOLD = 0.95;
inline constexpr double TIMER_AUDIO_REVIEW_CLASSIFIER_THRESHOLD = 0.5;
inline constexpr double TIMER_AUDIO_SCAN_STEP_SECONDS = 0.1;
inline constexpr double TIMER_AUDIO_SHOT_LOOKBACK_SECONDS = 5.0;
inline constexpr double TIMER_AUDIO_REVIEW_MATCH_TOLERANCE_SECONDS = 0.35;
inline constexpr double BUZZER_TONE_NOMINAL_DURATION_SECONDS = 0.65;
inline constexpr int BUZZER_TONE_NOMINAL_DURATION_SAMPLES = 31200;
// A shot after a pause at least this long can start a string inside a stage.
inline constexpr double STAGE_PAUSE_START_MIN_SECONDS = 1.0;

inline constexpr const char* TIMER_FEATURE_SHAPE_MESSAGE =
    "Timer audio feature extraction returned an invalid shape.";
inline constexpr const char* TIMER_CLASSIFIER_RUN_FAILED_MESSAGE =
    "OpenCV could not run the bundled timer audio classifier. Pass --disable-timer-classifier to "
    "use only the existing buzzer detector.";
inline constexpr const char* TIMER_CLASSIFIER_RESULT_MESSAGE =
    "The timer audio classifier returned an unexpected result.";
inline constexpr const char* TIMER_CLASSIFIER_RESULT_COUNT_MESSAGE =
    "The timer audio classifier returned an unexpected number of results.";

// A stage: ascending shots, each at most exactly 5 s after the previous one.
using StageGroup = std::vector<Time>;

struct TimerPrediction {
  Time onset;        // on the 1/48000 s grid
  float confidence;  // the network's probability at the chosen window
};

struct TimerModelEnhancement {
  std::vector<BuzzerRange> ranges;  // ascending
  int learned = 0;                  // ranges the classifier added
  int invalid = 0;                  // given ranges dropped because they precede no stage
};

// Sorts the shots and starts a new group after every gap of more than exactly 5 s.
std::vector<StageGroup> group_classified_shots_by_stage(std::vector<Time> classified_shots);

// Whether the range ends between 1/10 s and 5 s (inclusive, exact) before the group's first shot.
bool buzzer_range_precedes_group(const BuzzerRange& range, const StageGroup& group);

// A string can also start inside a stage: a neighbouring bay's shot less than 5 s before a
// string's first shot joins the string's stage. The positions of the shots that can start one:
// the first shot, then every shot after a pause of at least exactly 1 s.
std::vector<std::size_t> stage_start_positions(const StageGroup& group);

// Whether the range ends between 1/10 s and 5 s (inclusive, exact) before the shot at `position`
// and, after a pause, begins after the shot before it.
bool buzzer_range_precedes_stage_start(const BuzzerRange& range, const StageGroup& group,
                                       std::size_t position);

// The start beeps of the stages, one place each: the ranges before some stage's first shot and,
// for a stage without one, those before the first shot after a pause that has any. Ascending.
std::vector<BuzzerRange> select_stage_beeps(const std::vector<StageGroup>& groups,
                                            const std::vector<BuzzerRange>& ranges);

// The window starts (seconds) scanned before a first shot: every 0.1 s from max(0, first - 5) to
// first - 0.1, the count taken in double precision; empty when that stretch is empty.
std::vector<double> timer_scan_window_starts(const Time& first_shot);

// The onset the network places before `first_shot`, from batched passes over the scan windows;
// absent when nothing scores at least `threshold` or the onset falls outside the scanned reach.
std::optional<TimerPrediction> predict_timer_before_shot_group(SampleView samples,
                                                               const Time& first_shot,
                                                               double threshold,
                                                               OnnxModel& model);

// Keeps the ranges before a stage's first shot and finds the beep of each stage still without
// one: the network's before its first shot, else, after each pause in turn, a given range in the
// pause or the network's. Every other given range is dropped.
TimerModelEnhancement enhance_buzzer_ranges_with_timer_model(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model);

// The review network's onsets that disagree (by more than 0.35 s) with the accepted beep starts,
// one per stage at most and never two within 0.35 s of each other. The ranges are not changed.
std::vector<TimerReviewCandidate> detect_timer_review_candidates(
    SampleView samples, const std::vector<Time>& classified_shots,
    const std::vector<BuzzerRange>& buzzer_ranges, double threshold, const ModelHandle& model);

}  // namespace vezureda_dederoza::detection
