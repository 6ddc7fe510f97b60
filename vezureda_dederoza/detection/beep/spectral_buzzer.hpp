#pragma once
// Spectral crest of a stretch (one strong line over a flat spectrum marks a timer beep), measured on
// the decoded samples (audio_frame_statistics), and the choice of the most tone-like level run before a cluster of
// shots that the timer-tone detector left open.

#include <map>
#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_run.hpp"
#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int BUZZER_SPECTRAL_WINDOW_SIZE = 2048;
inline constexpr double BUZZER_SPECTRAL_OVERLAP = 0.75;
inline constexpr double BUZZER_SPECTRAL_MIN_RMS_DBFS = -30.0;
inline constexpr double BUZZER_SPECTRAL_MIN_CREST = 180.0;
inline constexpr double BUZZER_SPECTRAL_MIN_SHOT_GAP_SECONDS = 0.25;
inline constexpr double BUZZER_SPECTRAL_PADDING_MS = 30.0;

using SpectralScores = std::map<SampleRun, double>;

// 75th percentile (nearest rank) of the per-window crest of start..stop padded by 30 ms on both
// sides, over windows at least -30 dBFS loud; 0.0 when nothing could be measured (silence, an
// empty stretch). Thread-safe.
double spectral_crest_score(SampleView samples, long long start, long long stop);

// The element at rank round(0.75 x (count - 1)) of the sorted values; 0.0 for none.
double crest_percentile(std::vector<double> values);

std::vector<SampleRun> plausible_spectral_runs_for_cluster(
    const std::vector<SampleRun>& runs, const std::vector<PeakCluster>& peak_clusters,
    std::size_t cluster_index);

// Crest scores of the runs plausible for the given clusters (every cluster when absent), computed
// by at most four worker threads at once.
SpectralScores score_spectral_buzzer_runs(
    SampleView samples, const std::vector<SampleRun>& runs,
    const std::vector<PeakCluster>& peak_clusters,
    const std::optional<std::vector<std::size_t>>& cluster_indexes = std::nullopt,
    const BuzzerMeasurements& measure = sample_buzzer_measurements());

// The plausible run with a crest of at least 180, highest crest first, then the one closest to the
// first shot, then the earliest. The position must be a valid cluster position.
std::optional<SampleRun> select_spectral_buzzer_run_for_cluster(
    const std::vector<SampleRun>& runs, const std::vector<PeakCluster>& peak_clusters,
    std::size_t cluster_index, const SpectralScores& spectral_scores);

}  // namespace vezureda_dederoza::detection
