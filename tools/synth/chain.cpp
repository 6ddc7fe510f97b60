/*
 * Draws the settings of a simulated recorder and runs audio through them. apply_chain filters
 * first, then clips, then optionally filters again and limits, and the order matters because
 * clipping is not linear: what the first filter removes can no longer push a sample into the
 * clipper. The filters and the limiter's envelope carry state from sample to sample within one
 * call, so a recording has to be passed whole rather than in pieces.
 */
#include "chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vz_synth {

RecordingChain draw_chain(Random& random, bool headcam, bool allow_limiter) {
  RecordingChain c;
  c.highpass_hz = random.uniform(40.0, 150.0);
  if (headcam) {
    c.clip = random.chance(0.7) ? ClipKind::hard : ClipKind::asymmetric;
  } else {
    // One draw picks the kind: 45 % hard, 25 % asymmetric and 30 % soft.
    const double r = random.unit();
    c.clip = r < 0.45 ? ClipKind::hard : r < 0.7 ? ClipKind::asymmetric : ClipKind::soft;
  }
  c.clip_positive = 1.0;
  c.clip_negative = c.clip == ClipKind::asymmetric ? random.uniform(0.7, 0.95) : 1.0;
  c.soft_drive = random.uniform(1.0, 3.0);
  c.droop_hz = random.chance(0.6) ? random.uniform(8.0, 40.0) : 0.0;
  // When the limiter is not allowed, the chance is not drawn, which shifts the values drawn after
  // it.
  c.limiter = allow_limiter && random.chance(0.5);
  c.limiter_threshold = db_to_gain(-random.uniform(1.0, 9.0));
  c.limiter_attack_ms = random.chance(0.5) ? 0.0 : random.uniform(0.0, 10.0);
  c.limiter_release_ms = random.uniform(100.0, 1000.0);
  // The upper bound undoes the threshold: at 0.5 the makeup is at most 2, so a peak held at the
  // threshold comes back to at most 1.0.
  c.makeup_gain = c.limiter ? random.uniform(1.0, 1.0 / c.limiter_threshold) : 1.0;
  return c;
}

// The limiter's figures are printed even when it is off, and a droop of 0 Hz means that stage is
// skipped.
std::string describe_chain(const RecordingChain& c) {
  const char* clip = c.clip == ClipKind::none         ? "none"
                     : c.clip == ClipKind::hard       ? "hard"
                     : c.clip == ClipKind::asymmetric ? "asymmetric"
                                                      : "soft";
  char text[256];
  std::snprintf(text, sizeof text,
                "chain: high-pass %.0f Hz, clip %s (+%.2f/-%.2f), droop %.0f Hz, limiter %s "
                "(threshold %.1f dBFS, attack %.1f ms, release %.0f ms, makeup %.1f dB)",
                c.highpass_hz, clip, c.clip_positive, c.clip_negative, c.droop_hz,
                c.limiter ? "on" : "off", gain_to_db(c.limiter_threshold), c.limiter_attack_ms,
                c.limiter_release_ms, gain_to_db(c.makeup_gain));
  return text;
}

void apply_chain(Signal& audio, const RecordingChain& c) {
  Biquad::highpass(c.highpass_hz).apply(audio);
  for (float& v : audio) {
    double x = v;
    switch (c.clip) {
      case ClipKind::none:
        break;
      case ClipKind::hard:
      case ClipKind::asymmetric:
        // With levels 1.0 and 0.8, an input of 0.9 passes but -0.9 becomes -0.8.
        x = std::clamp(x, -c.clip_negative, c.clip_positive);
        break;
      case ClipKind::soft:
        // The division maps 1.0 to 1.0 for whatever drive is set; louder input can still go past
        // it, up to 1.31 at drive 1.
        x = std::tanh(c.soft_drive * x) / std::tanh(c.soft_drive);
        break;
    }
    v = static_cast<float>(x);
  }
  // Coming after the clipper, this high-pass makes the flat clipped tops sag.
  if (c.droop_hz > 0.0) Biquad::highpass(c.droop_hz, 0.6).apply(audio);
  if (c.limiter) {
    // Peak envelope with the given attack and release; the gain pulls the envelope down to the
    // threshold and recovers with the release, so quiet sounds after a shot are "pumped" down.
    const double attack =
        c.limiter_attack_ms <= 0.0 ? 0.0 : std::exp(-1.0 / (c.limiter_attack_ms * 1e-3 * kSampleRate));
    const double release = std::exp(-1.0 / (c.limiter_release_ms * 1e-3 * kSampleRate));
    double envelope = 0.0;
    for (float& v : audio) {
      const double level = std::fabs(v);
      if (level > envelope) {
        // An attack of 0 makes the envelope jump to the new level at once, so no peak gets past
        // the threshold.
        envelope = attack * envelope + (1.0 - attack) * level;
      } else {
        envelope = release * envelope + (1.0 - release) * level;
      }
      const double gain = envelope > c.limiter_threshold ? c.limiter_threshold / envelope : 1.0;
      v = static_cast<float>(v * gain * c.makeup_gain);
    }
  }
  // Needed for what the stages above let through: soft clipping over 1, filter overshoot, or peaks
  // passing during a slow attack.
  for (float& v : audio) v = std::clamp(v, -1.0f, 1.0f);
}

}  // namespace vz_synth
