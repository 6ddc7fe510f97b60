#pragma once
// Transient peak detection: the plain and adaptive peak detectors and the buzzer-range filters.
// Pure functions over the read-only sample array; times are exact (sample index / 48000).

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_AUDIO_CANDIDATE_THRESHOLD_DBFS = -8.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_MINIMUM_DBFS = -55.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_PROMINENCE_DB = 10.0;
// Transient path: a window whose peak rises this far above the quietest window peak of the
// ~48 ms just before it.
inline constexpr double SHOT_AUDIO_TRANSIENT_RISE_DB = 12.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_LOOKBACK_MS = 48.0;
inline constexpr int SHOT_AUDIO_MAX_TRANSIENT_CANDIDATES_PER_BLOCK = 10;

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
  // The transient path: a local maximum below the absolute threshold (and at or above the minimum
  // threshold) that rises `transient_rise_db` above the quietest window peak of the
  // `transient_lookback_ms` before its window. It measures a shot against its own immediate past,
  // so a shot inside the reverberation of a dense string, whose one-second background is lifted
  // by the string itself, still becomes a candidate at any recording level. At most
  // `max_transient_candidates_per_block` per background block (the loudest), besides the
  // adaptive ones; 0 turns the path off.
  double transient_rise_db = SHOT_AUDIO_TRANSIENT_RISE_DB;
  double transient_lookback_ms = SHOT_AUDIO_TRANSIENT_LOOKBACK_MS;
  int max_transient_candidates_per_block = SHOT_AUDIO_MAX_TRANSIENT_CANDIDATES_PER_BLOCK;
};
std::vector<Time> detect_adaptive_peaks(SampleView samples, const AdaptivePeakOptions& options = {});

std::vector<Time> filter_peaks_outside_buzzer_ranges(const std::vector<Time>& times,
                                                     const std::vector<BuzzerRange>& ranges);
std::vector<BuzzerRange> discard_buzzer_ranges_overlapping_shots(
    const std::vector<BuzzerRange>& ranges, const std::vector<Time>& shots);

}  // namespace vezureda_dederoza::detection
