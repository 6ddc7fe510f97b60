#pragma once
// Sounds that are not the shooter's shots: the hard negatives of the scene. Each returns a dry,
// peak-normalised buffer whose sample 0 is its onset; every call draws a fresh variant.

#include "random.hpp"
#include "signal.hpp"

namespace vz_synth {

// Steel plate ringing after a bullet strike: plate modes 0.2-3.4 kHz, T60 0.3-1.5 s.
Signal steel_ring(Random& random);
// Ejected case bouncing on the ground: a ring near 5-8 kHz, 2-4 bounces.
Signal brass_tinkle(Random& random);
Signal magazine_drop(Random& random);
Signal magazine_insert(Random& random);
Signal slide_rack(Random& random);
// One step (gravel, concrete or wood); a walk is several of them.
Signal footstep(Random& random, int surface);
Signal clap(Random& random);
// Plastic-bag or balloon pop: very short and impulsive.
Signal bag_pop(Random& random);
Signal door_slam(Random& random);
// Camera handling: rubs and bumps, mostly below 400 Hz.
Signal handling_bump(Random& random);

// Continuous beds, RMS 1.0 over the whole length.
// Wind: energy below 800 Hz peaking near 45 Hz, in gusts of 0.2-2 s.
Signal wind_bed(Random& random, std::size_t samples);

}  // namespace vz_synth
