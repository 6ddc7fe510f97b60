/*
 * Draws random rooms and applies them to dry sounds. A Room holds discrete echoes and the figures
 * for a late field; reverb_tail turns those figures into noise, while measured_late_field cuts a
 * tail out of a recorded response instead. Either tail goes to apply_room, which sums the direct
 * sound, the filtered echoes and the convolved tail into a longer buffer. Both tails are scaled to
 * peak 1.0, so the loudness of the late field is decided in apply_room.
 */
#include "acoustics.hpp"

#include <algorithm>
#include <cmath>

namespace vz_synth {

Room outdoor_room(Random& random) {
  Room room;
  const int count = random.integer(1, 4);
  for (int i = 0; i < count; ++i) {
    // The items of a braced list are evaluated from left to right, which keeps the order of the
    // draws fixed for a given seed.
    room.echoes.push_back({random.uniform(0.02, 0.2), db_to_gain(-random.uniform(6.0, 30.0)),
                           random.uniform(1200.0, 5000.0)});
  }
  // A little diffuse scatter from trees and props keeps outdoor shots from ending dead.
  room.rt60_s = random.uniform(0.15, 0.5);
  room.reverb_gain = db_to_gain(-random.uniform(28.0, 40.0));
  room.high_damping = random.uniform(0.3, 0.6);
  return room;
}

Room indoor_room(Random& random, double rt60_low, double rt60_high) {
  Room room;
  room.indoor = true;
  const int count = random.integer(2, 5);
  for (int i = 0; i < count; ++i) {
    // Later echoes are stretched: the first falls at 5-15 ms, while the fifth (i = 4) has the
    // factor 3.4 and falls at 17-51 ms.
    room.echoes.push_back({random.uniform(0.005, 0.015) * (1 + i * 0.6),
                           db_to_gain(-random.uniform(4.0, 14.0)), random.uniform(2500.0, 8000.0)});
  }
  room.rt60_s = random.uniform(rt60_low, rt60_high);
  room.reverb_gain = db_to_gain(-random.uniform(10.0, 20.0));
  room.high_damping = random.uniform(0.4, 0.7);
  return room;
}

Signal reverb_tail(const Room& room, Random& random) {
  // An empty tail tells apply_room to leave out the late field; a default Room ends up here.
  if (room.rt60_s <= 0.0 || room.reverb_gain <= 0.0) return {};
  const double length = std::min(room.rt60_s * 1.1, 3.0);
  const auto n = static_cast<std::size_t>(length * kSampleRate);
  Signal low(n), high(n);
  // Per-sample factors: after rt60_s seconds the envelope has shrunk to exp(-6.907755), about
  // 0.001 or 60 dB down.
  const double low_decay = std::exp(-6.907755 / (room.rt60_s * kSampleRate));
  // high_damping shortens the decay time, so a smaller value dies faster: 0.5 turns 0.4 s into 0.2
  // s.
  const double high_decay = std::exp(-6.907755 / (room.rt60_s * room.high_damping * kSampleRate));
  double el = 1.0, eh = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    low[i] = static_cast<float>(el * random.noise());
    high[i] = static_cast<float>(eh * random.noise());
    el *= low_decay;
    eh *= high_decay;
  }
  // The two bands are separate noises with their own envelopes, split at the same 1800 Hz so that
  // their sum covers the spectrum.
  Biquad::lowpass(1800.0).apply(low);
  Biquad::highpass(1800.0).apply(high);
  Signal tail(n);
  for (std::size_t i = 0; i < n; ++i) tail[i] = low[i] + 0.7f * high[i];
  // The late field builds up over the first reflections instead of starting at full strength.
  const auto build = static_cast<std::size_t>(random.uniform(0.008, 0.025) * kSampleRate);
  // The ramp starts at 0 and is cut off at n when the tail is shorter than the build-up.
  for (std::size_t i = 0; i < std::min(build, n); ++i) {
    tail[i] *= static_cast<float>(i) / static_cast<float>(build);
  }
  normalise_peak(tail, 1.0);
  return tail;
}

Signal measured_late_field(const Signal& response) {
  if (response.empty()) return {};
  // The largest sample by magnitude, of either sign, is taken as the direct sound.
  const auto peak = static_cast<std::size_t>(
      std::max_element(response.begin(), response.end(),
                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
      response.begin());
  const std::size_t start = peak + static_cast<std::size_t>(0.001 * kSampleRate);
  const std::size_t end = std::min(response.size(), start + static_cast<std::size_t>(3.0 * kSampleRate));
  // Nothing is left when the response ends within 1 ms of its peak.
  if (start >= end) return {};
  Signal tail(response.begin() + static_cast<std::ptrdiff_t>(start),
              response.begin() + static_cast<std::ptrdiff_t>(end));
  if (peak_amplitude(tail) <= 0.0) return {};
  normalise_peak(tail, 1.0);
  return tail;
}

Signal apply_room(const Signal& dry, const Room& room, const Signal& tail, double wet_scale) {
  std::size_t length = dry.size();
  for (const Echo& e : room.echoes) {
    // The buffer must hold the most delayed copy in full: 1000 dry samples with an echo 200
    // samples later need 1200.
    length = std::max(length, dry.size() + static_cast<std::size_t>(e.delay_s * kSampleRate));
  }
  if (!tail.empty()) length = std::max(length, dry.size() + tail.size());
  Signal out(length, 0.0f);
  mix_into(out, dry, 0);
  for (const Echo& e : room.echoes) {
    // Works on a copy, because the echoes have their own low-pass and must all start from the
    // unfiltered sound.
    Signal echo = dry;
    lowpass(echo, e.lowpass_hz);
    // A reflection drawn louder than the direct sound (a wall on the muzzle's axis) keeps its
    // gain; the others grow with the distance but never pass the direct sound.
    mix_into(out, echo, static_cast<std::int64_t>(e.delay_s * kSampleRate),
             e.gain > 1.0 ? e.gain : std::min(1.0, e.gain * wet_scale));
  }
  if (!tail.empty()) {
    // The convolution's energy grows with the dry length; scale by the dry peak instead.
    Signal wet = convolve(dry, tail);
    const double dry_peak = peak_amplitude(dry);
    // With a dry peak of 0.8, reverb_gain 0.1 and wet_scale 2, the wet signal peaks at 0.16; the
    // factor is capped at 1, so it does not pass the dry peak.
    normalise_peak(wet, dry_peak * std::min(1.0, room.reverb_gain * wet_scale));
    mix_into(out, wet, 0);
  }
  return out;
}

}  // namespace vz_synth
