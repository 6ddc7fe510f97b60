#pragma once
// Cuts from digital silence: an edited clip that starts on a hard cut, a recorder that starts or
// resumes writing, a muted stretch that ends. The sound after such a cut rises steeply out of
// nothing, so the candidate detectors take it for a shot; it is not one unless it dies away like
// a shot. Pure function over the read-only sample array.

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Digital silence: a run of samples that are exactly zero (a quiet recording's noise floor rounds
// to zero now and then, never for long). Before a cut it lasts at least this long and ends at
// most `SILENCE_CUT_REACH_MS` before the candidate's window peak.
inline constexpr double SILENCE_CUT_MINIMUM_SILENCE_MS = 10.0;
inline constexpr double SILENCE_CUT_REACH_MS = 50.0;
// A shot's peak stands far above the typical peak of the 5 ms frames of the 200 ms from 50 ms
// after it (`SILENCE_CUT_STAND_OUT_DB`; the candidate's peak is the largest of its windows, so
// steady noise already stands out by a few dB), or, in a reverberant room, its tail falls far
// below that by 700-900 ms after it (`SILENCE_CUT_DECAY_DB`). Steady sound after a cut does
// neither: then it is a cut.
inline constexpr double SILENCE_CUT_STAND_OUT_DB = 10.0;
inline constexpr double SILENCE_CUT_DECAY_DB = 6.0;

// True when the candidate with its window peak at sample `peak` is the start of steady sound
// after digital silence. A candidate less than 900 ms before the end is kept.
bool is_silence_cut(SampleView samples, long long peak);

}  // namespace vezureda_dederoza::detection
