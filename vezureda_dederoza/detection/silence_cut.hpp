#pragma once
// Cuts from digital silence: an edited clip that starts on a hard cut, a recorder that starts or
// resumes writing, a muted stretch that ends. The sound after such a cut rises steeply out of
// nothing, so the candidate detectors take it for a shot; it is not one unless it dies away like
// a shot. Pure function over the read-only sample array.

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// At most this many steps of the 16-bit scale count as digital silence (a lossy codec leaves a
// little noise in it).
inline constexpr int SILENCE_CUT_SILENT_LEVEL = 2;
// The silence before a cut lasts at least this long, and ends at most `SILENCE_CUT_REACH_MS`
// before the candidate's window peak.
inline constexpr double SILENCE_CUT_MINIMUM_SILENCE_MS = 10.0;
inline constexpr double SILENCE_CUT_REACH_MS = 50.0;
// A shot's peak stands far above the typical peak of the 5 ms frames of the 200 ms from 50 ms
// after it, even in a reverberant room; steady sound after a cut peaks about as high then as at
// the cut. Below this ratio (6 dB) it is a cut.
inline constexpr double SILENCE_CUT_DECAY_DB = 6.0;

// True when the candidate with its window peak at sample `peak` is the start of steady sound
// after digital silence. A candidate too close to the end for the comparison is kept.
bool is_silence_cut(SampleView samples, long long peak);

}  // namespace vezureda_dederoza::detection
