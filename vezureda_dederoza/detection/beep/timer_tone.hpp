#pragma once
// Timer-tone detection: the steady start-beep tone in the seconds before a burst of shots, found
// from the frame statistics and spectral crest of the samples, and the suppression of weak echoes
// of a stronger tone nearby. Called from the analysis thread; the scores of one selection run on at
// most four worker threads.

#include <optional>
#include <set>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_run.hpp"
#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double BUZZER_TONE_FALLBACK_OVERRIDE_MIN_QUALITY_SCORE = 8.0;
inline constexpr double BUZZER_TONE_LOOKBACK_SECONDS = 10.0;
inline constexpr double BUZZER_TONE_MIN_SHOT_GAP_SECONDS = 0.4;
inline constexpr double BUZZER_TONE_POST_BURST_ANALYSIS_SECONDS = 1.5;
inline constexpr double BUZZER_TONE_MIN_PRE_BURST_ONSET_SECONDS = 0.1;
inline constexpr double BUZZER_TONE_RELATIVE_CREST_FILTER = 0.5;
inline constexpr double BUZZER_TONE_COMPETITION_MAX_DISTANCE_SECONDS = 20.0;
inline constexpr double BUZZER_TONE_ALTERNATE_BURST_QUALITY_RATIO = 2.5;
inline constexpr double BUZZER_TONE_ALTERNATE_MIN_QUALITY_SCORE = 8.0;
inline constexpr double BUZZER_TONE_ALTERNATE_HIGH_CONFIDENCE_RATIO = 1.5;
inline constexpr double BUZZER_TONE_ALTERNATE_HIGH_CONFIDENCE_SCORE = 10.0;
inline constexpr double BUZZER_TONE_MAX_CROSSING_DURATION_SECONDS = 1.35;
inline constexpr int SPARSE_TIMER_MIN_CONFIRMATIONS = 2;
inline constexpr double SPARSE_TIMER_RUN_START_TOLERANCE_SECONDS = 0.12;

// Cluster position -> tone run or absent, in cluster order.
using ToneRunMap = std::vector<std::optional<SampleRun>>;

// The tone run before one cluster of shots, or absent.
std::optional<SampleRun> detect_sustained_timer_tone_run(
    SampleView samples, const PeakCluster& peak_cluster,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

// Positions of the clusters whose tone is a weak competitor (below half the strongest crest, within
// 20 s of it) of a clear tone (crest at least 100).
std::set<std::size_t> suppress_weak_competing_tone_runs(
    SampleView samples, const ToneRunMap& tone_runs,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

std::optional<SampleRun> detect_timer_tone_for_burst(
    SampleView samples, const Time& shot_burst_start,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

// A tone confirmed by at least two sparse bursts of the cluster.
std::optional<SampleRun> detect_sparse_timer_tone_run(
    SampleView samples, const PeakCluster& peak_cluster,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

// The latest run unless the most tonal one has at least 1.5 times its crest.
std::optional<SampleRun> select_tone_run_by_crest(
    SampleView samples, const std::vector<SampleRun>& runs,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());
// The run with the greatest quality score; the later one on a tie.
std::optional<SampleRun> select_tone_run_by_quality(
    SampleView samples, const std::vector<SampleRun>& runs,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

// Crest x median zero-crossing rate; 0.0 when the rate is unstable or not measurable.
double timer_tone_quality_score(SampleView samples, long long start, long long stop,
                                const BuzzerMeasurements& measure = sample_buzzer_measurements());
std::optional<ZeroCrossingStats> timer_tone_zero_crossing_stats(
    SampleView samples, long long start, long long stop,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());
// +infinity when the statistics are absent.
double timer_tone_zero_crossing_cv(SampleView samples, long long start, long long stop,
                                   const BuzzerMeasurements& measure = sample_buzzer_measurements());

}  // namespace vezureda_dederoza::detection
