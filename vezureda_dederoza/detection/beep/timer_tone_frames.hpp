#pragma once
// Timer-tone frames: the level and zero-crossing rate of each 512-sample frame of a stretch, and
// the choice of a run of steady, loud, tone-like frames among them.

#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_run.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int BUZZER_TONE_FRAME_SAMPLES = 512;
inline constexpr double BUZZER_TONE_MIN_ZERO_CROSSING_RATE = 0.04;
inline constexpr double BUZZER_TONE_FALLBACK_MIN_ZERO_CROSSING_RATE = 0.03;
inline constexpr double BUZZER_TONE_MIN_RMS_DBFS = -38.0;
inline constexpr double BUZZER_TONE_MIN_DURATION_SECONDS = 0.25;
inline constexpr double BUZZER_TONE_SHORT_MIN_DURATION_SECONDS = 0.2;
inline constexpr double BUZZER_TONE_MAX_DURATION_SECONDS = 2.5;
inline constexpr double BUZZER_TONE_NOMINAL_DURATION_SECONDS = 0.65;
inline constexpr double BUZZER_TONE_TRIM_THRESHOLD_SECONDS = 0.75;
inline constexpr double BUZZER_TONE_TRIM_MAX_DURATION_SECONDS = 0.95;
inline constexpr double BUZZER_TONE_MIN_SCORE = 0.3;
inline constexpr double BUZZER_TONE_SHORT_MIN_SCORE = 0.25;
inline constexpr double BUZZER_TONE_FALLBACK_MIN_SCORE = 0.15;
inline constexpr double BUZZER_TONE_MERGE_GAP_SECONDS = 0.06;
inline constexpr double BUZZER_TONE_BOUNDARY_GUARD_SECONDS = 0.1;
inline constexpr double BUZZER_TONE_RELATIVE_CREST_MIN_REFERENCE = 100.0;
inline constexpr double BUZZER_TONE_CREST_DOMINANCE_RATIO = 1.5;
inline constexpr double BUZZER_TONE_TRIM_MIN_CREST = 60.0;
inline constexpr double BUZZER_TONE_MAX_ZERO_CROSSING_CV = 0.6;
inline constexpr double BUZZER_TONE_STABLE_ZERO_CROSSING_CV = 0.5;
inline constexpr double BUZZER_TONE_STABILITY_BYPASS_MIN_CREST = 100.0;

// round(seconds x 48000): the sample counts of the tone constants.
long long tone_samples(double seconds);

// The middle value of the sorted values, or the mean of the two middle ones. Never called empty.
double median(std::vector<double> values);

// The frames of analysis_start..analysis_stop-1 (level_and_zero_crossing_frames); digital
// silence is left out.
std::vector<ZeroCrossingFrame> analyze_zero_crossing_frames(SampleView samples,
                                                            long long analysis_start,
                                                            long long analysis_stop);

// Thresholds of one frame-run selection; the defaults are the normal selection.
struct ToneFrameSelection {
  double minimum_zero_crossing_rate = BUZZER_TONE_MIN_ZERO_CROSSING_RATE;
  double minimum_score = BUZZER_TONE_MIN_SCORE;
  double minimum_duration_seconds = BUZZER_TONE_MIN_DURATION_SECONDS;
  double maximum_duration_seconds = BUZZER_TONE_MAX_DURATION_SECONDS;
};

// Median rate and coefficient of variation (root mean squared deviation from the median over the
// median) of frame rates.
struct ZeroCrossingStats {
  double median_rate = 0.0;
  double coefficient_of_variation = 0.0;
};
ZeroCrossingStats zero_crossing_stats(const std::vector<double>& rates);

// The run of tone-like frames: the latest candidate unless an earlier one is clearly more tonal,
// trimmed to its last 0.65 s when a long run has a high crest. Without samples no crest is measured
// and the latest candidate is returned untrimmed.
std::optional<SampleRun> select_sustained_timer_tone_frames(
    const std::vector<ZeroCrossingFrame>& frames, long long analysis_stop,
    std::optional<long long> maximum_start = std::nullopt,
    std::optional<SampleView> samples = std::nullopt, const ToneFrameSelection& selection = {},
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

}  // namespace vezureda_dederoza::detection
