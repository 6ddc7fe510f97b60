#pragma once
// Sound events as they arrive at the camera, before the room and the recording chain. Each
// function returns a dry buffer whose sample 0 is the event's onset sample; levels are linear
// gains relative to the event's own peak unless a field says dBFS.

#include "random.hpp"
#include "signal.hpp"

namespace vz_synth {

enum class Calibre { pistol, rifle, shotgun };
const char* calibre_name(Calibre calibre);

// One shot of the shooter's own gun (or a neighbour's), drawn per shot around the gun's values.
struct ShotSound {
  Calibre calibre = Calibre::pistol;
  double tau_ms = 0.3;            // Friedlander time constant of the muzzle blast
  double onset_fraction = 0.0;    // sub-sample position of the shock front, 0..1 samples late
  double negative_phase = 1.0;    // weight of the blast's rarefaction tail
  double ground_delay_ms = 2.0;   // ground reflection, same polarity, low-passed
  double ground_gain = 0.5;
  double ground_lowpass_hz = 3000.0;
  double body_gain = 0.12;        // near-field turbulence and gas noise after the blast
  double body_decay_ms = 25.0;
  double mechanics_gain = 0.01;   // slide or bolt clicks 30-50 dB below the blast
  double mechanics_delay_ms = 20.0;
  bool crack = false;             // supersonic bullet N-wave ahead of the blast
  double crack_lead_ms = 12.0;
  double crack_width_us = 150.0;
  double crack_gain = 0.5;
  double tilt_lowpass_hz = 0.0;   // 0: none; otherwise air absorption and off-axis dulling
};

// The dry shot. Sample `lead` of the result is the blast onset sample; a crack, when present,
// starts before it, so `lead` is its lead time in samples (0 without crack).
struct RenderedShot {
  Signal samples;
  std::int64_t lead = 0;
};
RenderedShot render_shot(const ShotSound& shot, Random& random);

// A start beep: a sine or square-ish piezo tone with its harmonics, optional wobble.
struct BeepSound {
  double frequency_hz = 3000.0;
  double duration_s = 0.4;
  double square = 0.0;          // 0 pure sine .. 1 full odd-harmonic square drive
  double wobble_depth = 0.0;    // amplitude modulation depth 0..1
  double wobble_hz = 0.0;
  double ramp_ms = 3.0;
};
// Peak-normalised to 1.0.
Signal render_beep(const BeepSound& beep);

// Background noise with a rough pink tilt, RMS 1.0.
Signal pink_noise(Random& random, std::size_t samples);

// Decaying sum of sinusoids (modal synthesis) with per-mode decay times.
struct Mode {
  double frequency_hz;
  double gain;
  double decay_s;   // time to fall by 60 dB
};
Signal render_modes(const std::vector<Mode>& modes, double length_s, Random& random,
                    double attack_noise_gain = 0.0);

// White noise shaped by an exponential decay (time to fall by 60 dB), band-filtered.
Signal noise_burst(Random& random, double length_s, double decay_s, double low_hz, double high_hz);

}  // namespace vz_synth
