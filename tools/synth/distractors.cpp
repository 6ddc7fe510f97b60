/*
 * Builds short non-shot sounds from two ingredients, filtered noise bursts and sums of decaying
 * modes, and a continuous bed of wind. The short sounds follow one pattern: render a main part,
 * scale the other parts against its peak or by fixed gains, mix them at sample offsets, and bring
 * the result to peak 1.0 as the last step. The levels inside a sound are therefore relative, and
 * parts must be rendered before their peaks can be compared. The wind is scaled by its RMS
 * instead, since a bed has no single peak that stands for its loudness.
 */
#include "distractors.hpp"

#include <algorithm>
#include <cmath>

#include "sounds.hpp"

namespace vz_synth {

namespace {
// Takes its buffer by value, so callers move theirs in and no samples are copied.
Signal finished(Signal s) {
  normalise_peak(s, 1.0);
  return s;
}
}  // namespace

Signal steel_ring(Random& random) {
  // Free-plate mode ratios of a 12" plate, scaled to the plate's size.
  static const double kRatios[] = {1.0, 1.46, 1.79, 2.58, 4.54, 5.3};
  const double base = random.uniform(200.0, 750.0);
  const double t60 = random.uniform(0.3, 1.5);
  std::vector<Mode> modes;
  for (double r : kRatios) {
    // A shift of up to 4 % per mode keeps two plates from sharing the exact ratios.
    const double f = base * r * random.uniform(0.96, 1.04);
    // Higher modes die faster.
    modes.push_back({f, random.uniform(0.3, 1.0), t60 * std::sqrt(base / f)});
  }
  Signal s = render_modes(modes, t60 * 1.1, random, 0.0);
  // The strike: a short broadband click.
  Signal strike = noise_burst(random, 0.01, 0.004, 500.0, 12000.0);
  // The strike is set against the ring's own peak, from half to one and a half times as loud.
  normalise_peak(strike, peak_amplitude(s) * random.uniform(0.5, 1.5));
  mix_into(s, strike, 0);
  return finished(std::move(s));
}

Signal brass_tinkle(Random& random) {
  const double f = random.uniform(4500.0, 8500.0);
  const int bounces = random.integer(2, 4);
  // Long enough for the longest case: a fourth bounce starts at 0.6 s at the latest and lasts 0.15
  // s.
  Signal s(static_cast<std::size_t>(0.8 * kSampleRate), 0.0f);
  double at = 0.0, gain = 1.0;
  for (int b = 0; b < bounces; ++b) {
    // The first mode shifts a little at each bounce, while the other two keep fixed ratios to f,
    // so the bounces sound like the same case: 5000 Hz brings 13800 and 2750 Hz.
    std::vector<Mode> modes{{f * random.uniform(0.99, 1.01), 1.0, random.uniform(0.02, 0.1)},
                            {f * 2.76, 0.4, random.uniform(0.01, 0.05)},
                            {f * 0.55, 0.3, random.uniform(0.02, 0.08)}};
    Signal hit = render_modes(modes, 0.15, random, 0.3);
    mix_into(s, hit, static_cast<std::int64_t>(at * kSampleRate), gain);
    at += random.uniform(0.05, 0.2);
    // The losses multiply, so a fourth bounce has at most 0.7 cubed, about 0.34, of the first
    // one's gain.
    gain *= random.uniform(0.3, 0.7);
  }
  return finished(std::move(s));
}

Signal magazine_drop(Random& random) {
  Signal s = noise_burst(random, 0.25, random.uniform(0.03, 0.08), 100.0, 1500.0);
  std::vector<Mode> modes;
  for (int m = 0; m < 3; ++m) {
    modes.push_back({random.uniform(700.0, 3000.0), random.uniform(0.2, 0.6), random.uniform(0.03, 0.12)});
  }
  Signal ring = render_modes(modes, 0.25, random, 0.0);
  normalise_peak(ring, peak_amplitude(s) * random.uniform(0.2, 0.7));
  mix_into(s, ring, 0);
  // A second, smaller bounce.
  Signal bounce = s;
  // The bounce is a copy made beforehand, so the mix does not read from the buffer it is writing
  // to.
  mix_into(s, bounce, static_cast<std::int64_t>(random.uniform(0.06, 0.15) * kSampleRate),
           random.uniform(0.1, 0.35));
  return finished(std::move(s));
}

Signal magazine_insert(Random& random) {
  Signal s(static_cast<std::size_t>(0.3 * kSampleRate), 0.0f);
  // The magazine sliding in, then the catch clicking.
  Signal slide = noise_burst(random, 0.08, 0.06, 1500.0, 7000.0);
  mix_into(s, slide, 0, 0.25);
  for (int k = 0; k < 2; ++k) {
    std::vector<Mode> modes;
    for (int m = 0; m < 4; ++m) {
      modes.push_back({random.uniform(2000.0, 7000.0), random.uniform(0.3, 1.0), random.uniform(0.01, 0.03)});
    }
    Signal click = render_modes(modes, 0.05, random, 0.8);
    // The first click falls at 0.06 s whatever is drawn, because k is 0; the second comes at
    // 0.10-0.18 s and so ends inside the 0.3 s buffer.
    mix_into(s, click, static_cast<std::int64_t>((0.06 + k * random.uniform(0.04, 0.12)) * kSampleRate),
             k == 0 ? 1.0 : random.uniform(0.4, 0.9));
  }
  return finished(std::move(s));
}

Signal slide_rack(Random& random) {
  Signal s(static_cast<std::size_t>(0.35 * kSampleRate), 0.0f);
  Signal back = noise_burst(random, 0.06, 0.05, 1000.0, 6000.0);
  Signal forward = noise_burst(random, 0.05, 0.03, 800.0, 8000.0);
  std::vector<Mode> modes{{random.uniform(2500.0, 5000.0), 1.0, 0.02}, {random.uniform(5000.0, 9000.0), 0.6, 0.015}};
  Signal clack = render_modes(modes, 0.05, random, 1.0);
  mix_into(s, back, 0, 0.6);
  // The clack starts 30 ms after the forward stroke, so both share this offset. At its largest,
  // 0.2 s, the clack ends at 0.28 s, within the buffer.
  const auto gap = static_cast<std::int64_t>(random.uniform(0.08, 0.2) * kSampleRate);
  mix_into(s, forward, gap, 0.5);
  mix_into(s, clack, gap + static_cast<std::int64_t>(0.03 * kSampleRate), 1.0);
  return finished(std::move(s));
}

Signal footstep(Random& random, int surface) {
  Signal thud = noise_burst(random, 0.15, random.uniform(0.03, 0.07), 50.0, 300.0);
  Signal s(thud.size(), 0.0f);
  mix_into(s, thud, 0);
  double crunch_gain = 0.0, low = 1000.0, high = 6000.0, decay = 0.1;
  // The remainder lets callers pass a plain counter: 7 gives 1, concrete. Values that leave
  // neither 0 nor 1 count as wood.
  switch (surface % 3) {
    case 0: crunch_gain = random.uniform(0.6, 1.4); low = 800; high = 7000; decay = random.uniform(0.08, 0.15); break;  // gravel
    case 1: crunch_gain = random.uniform(0.2, 0.5); low = 1500; high = 5000; decay = random.uniform(0.02, 0.05); break;  // concrete
    default: crunch_gain = random.uniform(0.1, 0.3); low = 300; high = 2500; decay = random.uniform(0.04, 0.08); break;   // wood
  }
  Signal crunch = noise_burst(random, 0.15, decay, low, high);
  // Measured against the thud, so on gravel the crunch can be the louder part, up to 1.4 times.
  normalise_peak(crunch, peak_amplitude(thud) * crunch_gain);
  mix_into(s, crunch, static_cast<std::int64_t>(random.uniform(0.0, 0.02) * kSampleRate));
  fade(s, 0.004, 0.01);
  return finished(std::move(s));
}

Signal clap(Random& random) {
  Signal s = noise_burst(random, 0.08, random.uniform(0.03, 0.07), 300.0, 9000.0);
  // One raised band colours the noise, and its centre moves from clap to clap.
  Biquad::peaking(random.uniform(900.0, 2500.0), random.uniform(1.0, 3.0), random.uniform(6.0, 12.0)).apply(s);
  return finished(std::move(s));
}

Signal bag_pop(Random& random) {
  Signal s = noise_burst(random, 0.05, random.uniform(0.005, 0.02), 100.0, 14000.0);
  // Makes the first sample the largest. After scaling it is 1.0 and the rest stays within 1/1.3,
  // about 0.77.
  s[0] = static_cast<float>(peak_amplitude(s) * 1.3);
  return finished(std::move(s));
}

Signal door_slam(Random& random) {
  Signal s = noise_burst(random, 0.4, random.uniform(0.08, 0.2), 40.0, 900.0);
  std::vector<Mode> modes;
  for (int m = 0; m < 5; ++m) {
    modes.push_back({random.uniform(150.0, 1500.0), random.uniform(0.2, 0.6), random.uniform(0.05, 0.3)});
  }
  Signal rattle = render_modes(modes, 0.4, random, 0.0);
  // Keeps the rattle below the slam, at 20-60 % of its peak.
  normalise_peak(rattle, peak_amplitude(s) * random.uniform(0.2, 0.6));
  mix_into(s, rattle, 0);
  return finished(std::move(s));
}

Signal handling_bump(Random& random) {
  const double length = random.uniform(0.05, 0.4);
  // The decay is a share of the drawn length, so short bumps also die quickly.
  Signal s = noise_burst(random, length, length * random.uniform(0.4, 1.0), 20.0, random.uniform(150.0, 500.0));
  fade(s, random.uniform(0.001, 0.03), 0.02);
  // Some bumps carry a click of the housing.
  if (random.chance(0.4)) {
    // Added after the fade, which would otherwise soften the click's start.
    Signal tick = noise_burst(random, 0.01, 0.005, 2000.0, 9000.0);
    normalise_peak(tick, peak_amplitude(s) * random.uniform(0.1, 0.4));
    mix_into(s, tick, 0);
  }
  return finished(std::move(s));
}

Signal wind_bed(Random& random, std::size_t samples) {
  Signal s(samples);
  // Brown-ish noise, then low-passed: most energy at a few tens of hertz.
  double b = 0.0;
  for (auto& v : s) {
    // The factor 0.995 makes old steps fade, so the sum wanders without drifting off as a plain
    // running sum would. Its scale does not matter, because the RMS is set at the end.
    b = 0.995 * b + 0.1 * random.noise();
    v = static_cast<float>(b);
  }
  Biquad::lowpass(random.uniform(300.0, 800.0)).apply(s);
  Biquad::highpass(15.0).apply(s);
  Biquad::peaking(45.0, 1.0, 6.0).apply(s);
  // Gusts: a smooth random envelope with 0.2-2 s features.
  std::size_t at = 0;
  double level = random.uniform(0.1, 1.0);
  // A span lasts at least 0.2 s, so `at` moves on at each turn and the loop ends; the last span is
  // cut at the buffer's end.
  while (at < samples) {
    const auto span = static_cast<std::size_t>(random.uniform(0.2, 2.0) * kSampleRate);
    const double next = random.chance(0.3) ? random.uniform(0.6, 1.0) : random.uniform(0.05, 0.5);
    for (std::size_t i = 0; i < span && at + i < samples; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(span);
      // Rises smoothly from 0 to 1, so there is no audible step where spans meet: from level 0.2
      // to 0.8 the halfway point is 0.5.
      const double w = 0.5 - 0.5 * std::cos(3.141592653589793 * t);
      s[at + i] *= static_cast<float>(level + (next - level) * w);
    }
    at += span;
    level = next;
  }
  // Taken after the gusts, which change the level. The test below avoids dividing by zero for a
  // silent buffer.
  const double r = rms(s, 0, s.size());
  if (r > 0) {
    for (auto& v : s) v = static_cast<float>(v / r);
  }
  return s;
}

}  // namespace vz_synth
