#pragma once
// Start-beep detection by level (runs of loud fixed windows) and by band power (windows whose
// low-band energy dominates the high band), and the two ways of choosing one of their runs: for the
// whole recording, or for one cluster of shots.
// Pure functions over the read-only sample array; safe to call from any thread.

#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_run.hpp"
#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/beep/peak_clusters.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double DEFAULT_BUZZER_THRESHOLD_DBFS = -23.0;
inline constexpr double DEFAULT_BUZZER_MIN_DURATION_MS = 120.0;
inline constexpr double DEFAULT_BUZZER_ANALYSIS_WINDOW_MS = 10.0;
inline constexpr double DEFAULT_BUZZER_SEARCH_SECONDS = 0.0;  // 0 searches the whole recording
inline constexpr double FALLBACK_BUZZER_WINDOW_MS = 40.0;
inline constexpr double FALLBACK_BUZZER_HOP_MS = 20.0;
inline constexpr double FALLBACK_BUZZER_MIN_DURATION_MS = 200.0;
inline constexpr double FALLBACK_BUZZER_MIN_RMS = 0.02;  // on the +-1 scale
inline constexpr double FALLBACK_BUZZER_MIN_LOW_HIGH_RATIO = 12.0;
inline constexpr double FALLBACK_BUZZER_LOW_FREQS[] = {250.0, 350.0, 450.0, 550.0, 650.0};
inline constexpr double FALLBACK_BUZZER_HIGH_FREQS[] = {1200.0, 1500.0, 1800.0,
                                                        2200.0, 2600.0, 3000.0};
inline constexpr double FALLBACK_BUZZER_RUN_MERGE_GAP_MS = 100.0;
inline constexpr double FALLBACK_BUZZER_ONSET_POWER_FRACTION = 0.3;
inline constexpr double FALLBACK_BUZZER_MAX_PEAK_GAP_SECONDS = 4.0;

// A band-power window that passed the level floor and the low/high ratio.
struct TonalCandidateWindow {
  long long start = 0;
  long long stop = 0;
  double rms = 0.0;        // +-1 scale
  double low_power = 0.0;  // squared 16-bit units
};

// Level runs in ascending order. Fails with the option's message on a minimum duration or window
// of 0 or less, or a negative search length (checked only when there are samples).
std::vector<SampleRun> detect_rms_buzzer_runs(SampleView samples, double threshold_dbfs,
                                              double min_duration_ms, double analysis_window_ms,
                                              double search_seconds);

std::optional<BuzzerRange> detect_rms_buzzer_range(SampleView samples, double threshold_dbfs,
                                                   double min_duration_ms,
                                                   double analysis_window_ms, double search_seconds,
                                                   const std::vector<Time>& peak_candidates);

// Band-power runs in ascending order, their starts moved to the onset of the low-band energy.
std::vector<SampleRun> detect_tonal_buzzer_runs(SampleView samples, double min_duration_ms,
                                                double search_seconds);

std::optional<BuzzerRange> detect_tonal_buzzer_range(SampleView samples, double min_duration_ms,
                                                     double search_seconds,
                                                     const std::vector<Time>& peak_candidates);

long long refine_tonal_run_start(const std::vector<TonalCandidateWindow>& candidate_windows,
                                 long long run_start, long long run_stop);

// The run followed within 4 s by a shot cluster, earliest first; the earliest run when none is.
std::optional<SampleRun> select_buzzer_run(const std::vector<SampleRun>& runs,
                                           const std::vector<Time>& peak_candidates);

// The earliest run that belongs to the given cluster and ends at most 4 s before its first shot.
std::optional<SampleRun> select_buzzer_run_for_cluster(const std::vector<SampleRun>& runs,
                                                       const std::vector<PeakCluster>& peak_clusters,
                                                       std::size_t cluster_index);

// Goertzel power of samples start..stop-1 (raw 16-bit values) at one frequency.
double goertzel_power(SampleView samples, long long start, long long stop, double frequency_hz);
double band_power(SampleView samples, long long start, long long stop,
                  std::span<const double> frequencies);

}  // namespace vezureda_dederoza::detection
