#pragma once
// The onset of a shot heard near a given moment: what a shot placed by hand on the timeline snaps
// to. The shooter stops the video on the frame that shows the shot (or presses the key while it
// plays back slowly); the frame's time is up to one frame (33-40 ms) away from where the sound
// began, which is the time a shot timer registers. Pure function over the read-only sample array.

#include <optional>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// How far from the given moment a shot's onset is looked for, either way: one video frame at
// 25 fps.
inline constexpr double SHOT_ONSET_NEAR_MS = 40.0;
// A shot's window peak follows its onset by up to 30 ms (a clipped burst, a reflection louder
// than the direct sound); the peak is looked for this much past the onset window.
inline constexpr double SHOT_ONSET_NEAR_PEAK_LAG_MS = 30.0;
// The peak must reach -30 dBFS and stand 18 dB above the median level of the 100 ms before the
// onset window: a shot, not a voice, wind or a reverberant tail.
inline constexpr double SHOT_ONSET_NEAR_MIN_DBFS = -30.0;
inline constexpr double SHOT_ONSET_NEAR_ABOVE_BACKGROUND_DB = 18.0;

// The onset sample of the loudest sound within SHOT_ONSET_NEAR_MS of `sample` (found as the
// analysis finds a candidate's onset, by the backward search of shot_onset_sample from its
// peak), or absent when no shot begins there.
std::optional<long long> shot_onset_near(SampleView samples, long long sample);

}  // namespace vezureda_dederoza::detection
