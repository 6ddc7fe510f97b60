#pragma once
// The level at which the beep detectors look at a recording. Their thresholds are absolute
// (dBFS), set for recordings whose shots reach the loud-peak level; a recording made at low gain,
// or turned down when it was edited, keeps the beep's level relative to its shots but not its
// absolute level. Such a recording is searched for beeps at the gain that lifts its loudest
// accepted shot to the loud-peak level, so its beeps come from the same detectors as on a loud
// recording. Pure functions over the read-only sample array.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Never lift a recording by more than 30 dB: below that its shots are lost in the noise anyway,
// and the noise would reach the beep thresholds.
inline constexpr double BEEP_SEARCH_MAXIMUM_GAIN_DB = 30.0;

// Only a recording whose loudest shot stays more than 10 dB below the loud-peak level counts as
// made at low gain. Shots of an unclipped outdoor recording peak at -12 to -5 dBFS, and such a
// recording is searched as it is: lifted, its beep crosses the level thresholds at other times
// than the detectors were tuned for.
inline constexpr double BEEP_SEARCH_QUIET_MARGIN_DB = 10.0;

// Linear gain for the beep search: 1 when there are no shots or the loudest of them (|sample| at
// the shot times, which are window peaks) reaches 10 dB below `loud_peak_threshold_dbfs`;
// otherwise the gain that lifts it to `loud_peak_threshold_dbfs`, at most
// BEEP_SEARCH_MAXIMUM_GAIN_DB.
double beep_search_gain(SampleView samples, const std::vector<Time>& shot_peaks,
                        double loud_peak_threshold_dbfs);

// The samples times `gain`, rounded to the nearest integer and clipped to the 16-bit range.
SampleArray scaled_samples(SampleView samples, double gain);

}  // namespace vezureda_dederoza::detection
