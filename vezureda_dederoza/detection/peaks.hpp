#pragma once
// Transient peak detection: the plain and adaptive peak detectors and the buzzer-range filters.
// Pure functions over the read-only sample array; times are exact (sample index / 48000).

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_AUDIO_CANDIDATE_THRESHOLD_DBFS = -8.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_MINIMUM_DBFS = -55.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_PROMINENCE_DB = 10.0;

double dbfs_to_amplitude(double level_dbfs);
double window_rms(SampleView samples, long long start, long long stop);

std::vector<Time> detect_peaks(SampleView samples, double threshold_dbfs, double retrigger_ms,
                               double analysis_window_ms, const Time& minimum_time = Time(0));

struct AdaptivePeakOptions {
  double absolute_threshold_dbfs = SHOT_AUDIO_CANDIDATE_THRESHOLD_DBFS;
  double minimum_threshold_dbfs = SHOT_AUDIO_ADAPTIVE_MINIMUM_DBFS;
  double prominence_db = SHOT_AUDIO_ADAPTIVE_PROMINENCE_DB;
  double retrigger_ms = 80.0;
  double analysis_window_ms = 8.0;
  double background_window_seconds = 1.0;
  int max_adaptive_candidates_per_block = 12;
  Time minimum_time = Time(0);
};
std::vector<Time> detect_adaptive_peaks(SampleView samples, const AdaptivePeakOptions& options = {});

std::vector<Time> filter_peaks_outside_buzzer_ranges(const std::vector<Time>& times,
                                                     const std::vector<BuzzerRange>& ranges);
std::vector<BuzzerRange> discard_buzzer_ranges_overlapping_shots(
    const std::vector<BuzzerRange>& ranges, const std::vector<Time>& shots);

}  // namespace vezureda_dederoza::detection
