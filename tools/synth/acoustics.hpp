#pragma once
// The space between a sound and the camera: berm echoes outdoors, reverberation indoors.

#include <vector>

#include "random.hpp"
#include "signal.hpp"

namespace vz_synth {

struct Echo {
  double delay_s;
  double gain;          // linear, relative to the direct sound
  double lowpass_hz;
};

struct Room {
  bool indoor = false;
  std::vector<Echo> echoes;   // outdoors: berms and walls 20-200 ms; indoors: early reflections
  double rt60_s = 0.0;        // indoors: reverberation time of the late field (0: none)
  double reverb_gain = 0.0;   // late-field peak relative to the direct sound
  double high_damping = 0.6;  // high band decays this much faster than the low band
};

// Draws a room: outdoor berms (1-4 echoes, 20-200 ms, 6-30 dB down, low-passed) or an indoor
// range (RT60 in [rt60_low, rt60_high] with early reflections at 5-15 ms).
Room outdoor_room(Random& random);
Room indoor_room(Random& random, double rt60_low, double rt60_high);

// A late-field impulse response (without the direct sound): decaying noise, the high band
// dying faster, starting after the early reflections. Peak 1.0.
Signal reverb_tail(const Room& room, Random& random);

// The part of a measured impulse response after its direct sound (from 1 ms after its largest
// sample on), as a late field for `apply_room`: peak 1.0. Empty when nothing follows.
Signal measured_late_field(const Signal& response);

// Applies the room to a dry event: the direct sound plus echoes plus the late field convolved
// with `tail` (may be empty). The direct sound keeps its position; echoes extend the end.
// `distance_gain` scales the echoes and reverberation up for far sources (1 = as drawn).
Signal apply_room(const Signal& dry, const Room& room, const Signal& tail, double wet_scale = 1.0);

}  // namespace vz_synth
