#pragma once
// A sound that begins while the recording is still held at full scale cannot be heard as a sound
// of its own: whatever arrives then is clipped into what was already there. A camera close to
// the gun, or a limiter-less phone, clips a shot's burst and its loud tail for tens to hundreds of
// milliseconds, and every peak inside that stretch looks as loud and as sharp as a shot to the
// sound models. So a candidate whose onset has a full-scale sample in the stretch just before it
// is part of the sound before it, not a shot. (A shot fired into a tail that is still clipped
// could not be told apart from the tail by anyone; the fastest splits, 0.1 s and more, come after
// a clipped burst has let go.)

#include <cstddef>
#include <set>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The stretch looked at: from 20 ms to 2 ms before the onset (the onset's own first samples may
// belong to the front that starts there).
inline constexpr double CLIPPED_PAST_START_MS = 20.0;
inline constexpr double CLIPPED_PAST_GAP_MS = 2.0;
// Full scale as the analysis reads a recording: its loudest sample at 32767, under the noise
// floor's own few steps (recording_level.hpp).
inline constexpr int CLIPPED_MAGNITUDE = 32111;  // 98 % of full scale

// Whether a sample at or above CLIPPED_MAGNITUDE lies in the stretch before `onset` (a sample
// index).
bool begins_inside_clipping(SampleView samples, long long onset);

// The indices of `accepted` whose onsets (one per candidate, candidate order) begin inside
// clipping, ascending.
std::vector<std::size_t> shots_inside_clipping(SampleView samples, const std::vector<Time>& onsets,
                                               const std::set<std::size_t>& accepted);

}  // namespace vezureda_dederoza::detection
