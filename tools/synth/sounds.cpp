#include "sounds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vz_synth {

namespace {
constexpr double kPi = std::numbers::pi;

// exp decay factor per sample for a 60 dB fall over `t60` seconds.
double decay_per_sample(double t60) { return std::exp(-6.907755 / (std::max(t60, 1e-4) * kSampleRate)); }
}  // namespace

const char* calibre_name(Calibre calibre) {
  switch (calibre) {
    case Calibre::pistol: return "pistol";
    case Calibre::rifle: return "rifle";
    case Calibre::shotgun: return "shotgun";
  }
  return "pistol";
}

RenderedShot render_shot(const ShotSound& shot, Random& random) {
  const double fs = kSampleRate;
  const double tau = shot.tau_ms * 1e-3;
  const std::int64_t lead =
      shot.crack ? static_cast<std::int64_t>(std::ceil(shot.crack_lead_ms * 1e-3 * fs)) : 0;
  const double length_s = 0.02 + shot.mechanics_delay_ms * 1e-3 + 6.0 * shot.body_decay_ms * 1e-3;
  RenderedShot out;
  out.lead = lead;
  out.samples.assign(static_cast<std::size_t>(lead + length_s * fs), 0.0f);
  Signal& s = out.samples;

  // Muzzle blast: Friedlander pulse p(t) = (1 - t/tau) e^(-t/tau), the shock front at t = 0 lying
  // `onset_fraction` of a sample before the onset sample, so sample `lead` is the first non-zero
  // one. The rarefaction tail is weighted separately: real blasts vary in it.
  Signal blast(static_cast<std::size_t>(std::max(12.0 * tau * fs, 64.0)) + 1, 0.0f);
  for (std::size_t i = 0; i < blast.size(); ++i) {
    const double t = (static_cast<double>(i) + (1.0 - shot.onset_fraction)) / fs;
    const double x = t / tau;
    double p = (1.0 - x) * std::exp(-x);
    if (p < 0.0) p *= shot.negative_phase;
    blast[i] = static_cast<float>(p);
  }
  blast[0] = 1.0f;  // the front itself: instantaneous at this sample rate
  mix_into(s, blast, lead);

  // Ground reflection: the same blast, later and duller.
  Signal ground = blast;
  lowpass(ground, shot.ground_lowpass_hz);
  mix_into(s, ground, lead + static_cast<std::int64_t>(shot.ground_delay_ms * 1e-3 * fs),
           shot.ground_gain);

  // Body: noise decaying after the blast, low-passed towards the calibre's colour.
  if (shot.body_gain > 0.0) {
    const double top = shot.calibre == Calibre::pistol ? 6000.0 : 9000.0;
    Signal body = noise_burst(random, length_s, shot.body_decay_ms * 1e-3, 150.0, top);
    normalise_peak(body, 1.0);
    // A short rise so that the body never outshines the front.
    const std::size_t rise = static_cast<std::size_t>(0.0015 * fs);
    for (std::size_t i = 0; i < std::min(rise, body.size()); ++i) {
      body[i] *= static_cast<float>(i) / static_cast<float>(rise);
    }
    mix_into(s, body, lead + 2, shot.body_gain);
  }

  // Mechanics: a few clicks of the action, 30-50 dB down.
  if (shot.mechanics_gain > 0.0) {
    for (int k = 0; k < 3; ++k) {
      std::vector<Mode> modes;
      for (int m = 0; m < 4; ++m) {
        modes.push_back({random.uniform(1500.0, 9000.0), random.uniform(0.3, 1.0),
                         random.uniform(0.01, 0.05)});
      }
      Signal click = render_modes(modes, 0.06, random, 0.5);
      normalise_peak(click, 1.0);
      const double at = shot.mechanics_delay_ms * 1e-3 + k * random.uniform(0.004, 0.02);
      mix_into(s, click, lead + static_cast<std::int64_t>(at * fs), shot.mechanics_gain);
    }
  }

  // Supersonic crack: a bipolar N-wave of 100-300 microseconds, ahead of the blast.
  if (shot.crack) {
    const double width = shot.crack_width_us * 1e-6 * fs;  // samples
    const auto n = static_cast<std::size_t>(std::ceil(width)) + 2;
    Signal crack(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) / width;
      crack[i] = x <= 1.0 ? static_cast<float>(1.0 - 2.0 * x) : 0.0f;
    }
    lowpass(crack, 16000.0);
    mix_into(s, crack, 0, shot.crack_gain);
  }

  if (shot.tilt_lowpass_hz > 0.0) lowpass(s, shot.tilt_lowpass_hz);
  return out;
}

Signal render_beep(const BeepSound& beep) {
  const auto n = static_cast<std::size_t>(beep.duration_s * kSampleRate);
  Signal s(n, 0.0f);
  // Odd harmonics of a square drive, each weighted by 1/k and by the transducer's roll-off.
  std::vector<std::pair<double, double>> partials{{1.0, 1.0}};
  if (beep.square > 0.0) {
    for (int k = 3; k <= 9; k += 2) {
      const double f = beep.frequency_hz * k;
      if (f >= 0.45 * kSampleRate) break;
      partials.emplace_back(k, beep.square / k / (1.0 + f / 12000.0));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double v = 0.0;
    for (const auto& [k, g] : partials) v += g * std::sin(2.0 * kPi * beep.frequency_hz * k * t);
    if (beep.wobble_depth > 0.0) {
      v *= 1.0 - beep.wobble_depth * 0.5 * (1.0 - std::cos(2.0 * kPi * beep.wobble_hz * t));
    }
    s[i] = static_cast<float>(v);
  }
  const double ramp = beep.ramp_ms * 1e-3;
  fade(s, ramp, ramp);
  normalise_peak(s, 1.0);
  return s;
}

Signal pink_noise(Random& random, std::size_t samples) {
  // Paul Kellet's economy filter over white noise.
  Signal s(samples);
  double b0 = 0, b1 = 0, b2 = 0;
  for (auto& v : s) {
    const double w = random.noise();
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
  }
  const double r = rms(s, 0, s.size());
  if (r > 0) {
    for (auto& v : s) v = static_cast<float>(v / r);
  }
  return s;
}

Signal render_modes(const std::vector<Mode>& modes, double length_s, Random& random,
                    double attack_noise_gain) {
  const auto n = static_cast<std::size_t>(length_s * kSampleRate);
  Signal s(n, 0.0f);
  for (const Mode& m : modes) {
    if (m.frequency_hz >= 0.45 * kSampleRate) continue;
    const double phase = random.uniform(0.0, 2.0 * kPi);
    const double w = 2.0 * kPi * m.frequency_hz / kSampleRate;
    const double d = decay_per_sample(m.decay_s);
    double env = m.gain;
    for (std::size_t i = 0; i < n; ++i) {
      s[i] += static_cast<float>(env * std::sin(w * static_cast<double>(i) + phase));
      env *= d;
      if (env < 1e-6) break;
    }
  }
  if (attack_noise_gain > 0.0) {
    const double peak = std::max(peak_amplitude(s), 1e-9);
    Signal tick = noise_burst(random, 0.004, 0.003, 800.0, 12000.0);
    normalise_peak(tick, peak * attack_noise_gain);
    mix_into(s, tick, 0);
  }
  // Remove the click of a mode starting at a non-zero phase.
  fade(s, 0.0003, 0.0);
  return s;
}

Signal noise_burst(Random& random, double length_s, double decay_s, double low_hz, double high_hz) {
  const auto n = static_cast<std::size_t>(std::max(length_s, 0.0) * kSampleRate);
  Signal s(n);
  const double d = decay_per_sample(decay_s);
  double env = 1.0;
  for (auto& v : s) {
    v = static_cast<float>(env * random.noise());
    env *= d;
  }
  if (low_hz > 0.0) Biquad::highpass(low_hz).apply(s);
  if (high_hz > 0.0 && high_hz < 0.45 * kSampleRate) Biquad::lowpass(high_hz).apply(s);
  return s;
}

}  // namespace vz_synth
