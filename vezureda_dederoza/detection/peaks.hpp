#pragma once
// Transient peak detection: the plain and adaptive peak detectors and the buzzer-range filters.
// Pure functions over the read-only sample array; times are exact (sample index / 48000).

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double SHOT_AUDIO_CANDIDATE_THRESHOLD_DBFS = -8.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_MINIMUM_DBFS = -55.0;
inline constexpr double SHOT_AUDIO_ADAPTIVE_PROMINENCE_DB = 10.0;
// Transient path: the first 1 ms frame of a steep rise, whose largest step between neighbouring
// samples (its high frequencies, where a shot's front is strong and wind, rumble and a decaying
// tail are weak) stands this far above the quietest 1 ms frame of the
// `SHOT_AUDIO_TRANSIENT_LOOKBACK_MS` before it (the two frames just before it excluded: the rise
// may begin inside them). Frame peaks themselves would dip at every zero crossing of
// low-frequency wind and make rises all through it.
inline constexpr double SHOT_AUDIO_TRANSIENT_RISE_DB = 12.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_LOOKBACK_MS = 24.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_MINIMUM_DBFS = -70.0;  // 10 steps of the 16-bit scale
inline constexpr double SHOT_AUDIO_TRANSIENT_BACKGROUND_DB = 0.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_REFERENCE_DB = -30.0;
inline constexpr int SHOT_AUDIO_MAX_TRANSIENT_CANDIDATES_PER_BLOCK = 10;
// A candidate whose window peak lies this far before a rise is the same shot as the rise (a
// rifle's crack ahead of its blast, a direct sound ahead of a louder reflection); so is one whose
// window peak lies after the rise within the onset search's reach (a clipped burst's last
// full-scale sample after its front).
inline constexpr double SHOT_AUDIO_TRANSIENT_SAME_SHOT_MS = 30.0;
// A window peak after the rise, within the onset search's reach, is the same shot only when the
// onset search from it reaches back to within this of the rise. When it stays further off and the
// rise peaks within 6 dB of it, the rise is a front of its own and a candidate beside it: the
// direct sound of a shot whose reflection, as loud or louder and 20-40 ms behind it, took the
// window paths' retrigger, so that the shot had no candidate at its own time. Both stay
// candidates (the window peak may be a plain peak, which the adaptive candidates always keep).
inline constexpr double SHOT_AUDIO_TRANSIENT_OWN_FRONT_MS = 15.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_OWN_FRONT_LEVEL_RATIO = 0.5;  // -6 dB
// Nobody fires two shots this close together: a rise whose shot began less than this after the
// shot before it is part of that shot (a reflection, the rest of a clipped burst).
inline constexpr double SHOT_AUDIO_TRANSIENT_MIN_SPLIT_MS = 40.0;
// Nor this close, unless the second sound is as loud as the first: a rise that began less than
// this after the shot before it and peaks more than 0.5 dB lower is that shot's echo (a berm or
// wall 7-10 m off, brought up to nearly the shot's level by the camera's limiter; two sounds
// the limiter holds at one ceiling stay apart). Still inside the window paths' 80 ms retrigger.
inline constexpr double SHOT_AUDIO_TRANSIENT_WEAKER_MIN_SPLIT_MS = 60.0;
inline constexpr double SHOT_AUDIO_TRANSIENT_ECHO_LEVEL_RATIO = 0.944;  // -0.5 dB

double dbfs_to_amplitude(double level_dbfs);
double window_rms(SampleView samples, long long start, long long stop);
// The largest |sample| over [start, stop), clamped to the array (0 when empty).
int peak_magnitude(SampleView samples, long long start, long long stop);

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
  // The transient path: a shot measured against its own immediate past rather than against a
  // one-second background, so that a shot inside the reverberation of a dense string (which lifts
  // that background), a shot recorded far below the absolute threshold, and a shot that lost the
  // retrigger to the late window peak of a clipped burst just before it still become candidates.
  // A rise is the first 1 ms frame whose largest sample-to-sample step stands `transient_rise_db`
  // above the quietest frame of the `transient_lookback_ms` before it (or 6 dB above the frame
  // before it within a run of such frames); its candidate is the peak of the analysis window that
  // starts with that frame. The rising frame must reach `transient_minimum_dbfs` and the
  // recording's reference level (the window peak that only 1 window in 1000 exceeds) plus
  // `transient_reference_db`, and its window peak the block's median window peak plus
  // `transient_background_db`: quiet noise in a loud recording and the tail of a dense string stay
  // out. The median, not the adaptive path's background: a loud beep filling a third of the block
  // lifts that above the first shot after it. Rises that belong to a candidate of the other paths
  // (see SHOT_AUDIO_TRANSIENT_SAME_SHOT_MS and SHOT_AUDIO_TRANSIENT_OWN_FRONT_MS), lie within the
  // retrigger distance of a louder rise that stays, or whose shot began within
  // SHOT_AUDIO_TRANSIENT_MIN_SPLIT_MS of the shot before it add nothing.
  // At most `max_transient_candidates_per_block` per background block (the loudest first);
  // 0 turns the path off.
  double transient_rise_db = SHOT_AUDIO_TRANSIENT_RISE_DB;
  double transient_lookback_ms = SHOT_AUDIO_TRANSIENT_LOOKBACK_MS;
  double transient_minimum_dbfs = SHOT_AUDIO_TRANSIENT_MINIMUM_DBFS;
  double transient_background_db = SHOT_AUDIO_TRANSIENT_BACKGROUND_DB;
  double transient_reference_db = SHOT_AUDIO_TRANSIENT_REFERENCE_DB;
  int max_transient_candidates_per_block = SHOT_AUDIO_MAX_TRANSIENT_CANDIDATES_PER_BLOCK;
};
// `window_candidates`, when given, receives how many of the result the absolute and adaptive
// window paths found (before the transient path adds its rises).
std::vector<Time> detect_adaptive_peaks(SampleView samples, const AdaptivePeakOptions& options = {},
                                        std::size_t* window_candidates = nullptr);

// The rule of the transient path: a 1 ms frame whose largest sample-to-sample step stands
// `rise_db` above that of the quietest frame of the `lookback_ms` before it (the two frames just
// before it left out) and whose peak reaches `minimum_dbfs`.
struct TransientRiseRule {
  double rise_db = SHOT_AUDIO_TRANSIENT_RISE_DB;
  double lookback_ms = SHOT_AUDIO_TRANSIENT_LOOKBACK_MS;
  double minimum_dbfs = SHOT_AUDIO_TRANSIENT_MINIMUM_DBFS;
};
// The first sample of the first frame of each run of rising frames, for frames laid back to back
// from `from` (the samples before it serve as their past) and starting before `to`.
std::vector<long long> transient_rise_starts(SampleView samples, long long from, long long to,
                                             const TransientRiseRule& rule = {});

std::vector<Time> filter_peaks_outside_buzzer_ranges(const std::vector<Time>& times,
                                                     const std::vector<BuzzerRange>& ranges);
std::vector<BuzzerRange> discard_buzzer_ranges_overlapping_shots(
    const std::vector<BuzzerRange>& ranges, const std::vector<Time>& shots);

}  // namespace vezureda_dederoza::detection
