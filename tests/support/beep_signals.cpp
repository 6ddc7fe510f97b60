/*
 * Builds a soundtrack by adding sounds into one buffer of doubles, where 1.0 is full scale, and
 * turns it into 16-bit samples at the end. Builder calls return the builder so that they chain,
 * and they mix by addition, so levels may pass 1.0 until samples() clips them. Order matters
 * twice: echo() repeats only what is already in the buffer, and the noisy sounds draw from one
 * shared generator, so reordering calls changes the random values even with the same seed.
 */
#include "support/beep_signals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vz_test {
namespace {

constexpr double RATE = 48000.0;

std::size_t index_of(double seconds) {
  // Negative times land on sample 0, because a negative double cannot be converted to an unsigned
  // index. 0.005 s gives 240.
  return static_cast<std::size_t>(std::max(0.0, std::nearbyint(seconds * RATE)));
}

// Amplitude, not power, hence the 20: -20 dBFS gives 0.1.
double amplitude_of(double level_dbfs) { return std::pow(10.0, level_dbfs / 20.0); }

}  // namespace

SignalBuilder::SignalBuilder(double seconds, unsigned seed)
    : signal_(index_of(seconds), 0.0), random_(seed) {}

SignalBuilder& SignalBuilder::noise(double level_dbfs) {
  // For zero-mean noise the standard deviation equals the RMS level.
  std::normal_distribution<double> gauss(0.0, amplitude_of(level_dbfs));
  for (auto& value : signal_) value += gauss(random_);
  return *this;
}

SignalBuilder& SignalBuilder::beep(double at_seconds, double duration_seconds, double frequency_hz,
                                   double level_dbfs, BeepWave wave) {
  const std::size_t first = index_of(at_seconds);
  const std::size_t count = index_of(duration_seconds);
  const std::size_t fade = index_of(0.005);
  // RMS of a sine is peak / sqrt(2); of a square wave, its peak.
  const double peak = wave == BeepWave::sine ? amplitude_of(level_dbfs) * std::numbers::sqrt2
                                             : amplitude_of(level_dbfs);
  for (std::size_t offset = 0; offset < count && first + offset < signal_.size(); ++offset) {
    const double phase = 2.0 * std::numbers::pi * frequency_hz * static_cast<double>(offset) / RATE;
    double value = wave == BeepWave::sine ? std::sin(phase) : (std::sin(phase) >= 0 ? 1.0 : -1.0);
    // Distance to the nearer end, so the first and last samples are zero. A beep shorter than two
    // fades never reaches full level: with 240 samples the largest edge is 119, about half.
    const std::size_t edge = std::min(offset, count - 1 - offset);
    if (edge < fade) value *= static_cast<double>(edge) / static_cast<double>(fade);
    signal_[first + offset] += peak * value;
  }
  return *this;
}

SignalBuilder& SignalBuilder::shot(double at_seconds, double peak) {
  const std::size_t first = index_of(at_seconds);
  const std::size_t count = index_of(0.15);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (std::size_t offset = 0; offset < count && first + offset < signal_.size(); ++offset) {
    const double time = static_cast<double>(offset) / RATE;
    const double envelope = std::exp(-time / 0.025);
    // The crack's first sample carries the full peak so that the peak level is exact.
    const double crack = offset == 0 ? 1.0 : uniform(random_);
    const double thump = 0.3 * std::sin(2.0 * std::numbers::pi * 180.0 * time);
    // The weights 0.7 and 0.3 add up to 1, so no later sample of the shot can exceed the first.
    signal_[first + offset] += peak * envelope * (offset == 0 ? 1.0 : 0.7 * crack + thump);
  }
  // Stores the time rounded to the sample grid, which is where the crack really starts.
  shot_times_.push_back(static_cast<double>(first) / RATE);
  return *this;
}

SignalBuilder& SignalBuilder::shots(double first_seconds, int count, double split_seconds,
                                    double peak) {
  // Multiplying from the first shot keeps rounding errors from building up along the string.
  for (int index = 0; index < count; ++index) shot(first_seconds + index * split_seconds, peak);
  return *this;
}

SignalBuilder& SignalBuilder::echo(double delay_seconds, double gain) {
  const std::size_t delay = index_of(delay_seconds);
  // Reads come from a copy; in place, the echo would feed on itself and return at twice the delay
  // with gain squared. Shot times stay as they are, so echoes do not count as shots.
  const std::vector<double> dry = signal_;
  for (std::size_t index = delay; index < signal_.size(); ++index) {
    signal_[index] += gain * dry[index - delay];
  }
  return *this;
}

SignalBuilder& SignalBuilder::far_beep(double at_seconds, double duration_seconds, double frequency_hz,
                                       double level_dbfs, double reverberation_seconds) {
  // The tone is built alone so that the room acts on it and not on sounds already mixed in.
  SignalBuilder dry(static_cast<double>(signal_.size()) / RATE);
  dry.beep(at_seconds, duration_seconds, frequency_hz, level_dbfs);
  const double direct = amplitude_of(-12.0);
  // The reverberation time must not be below 0.003 s, the lower bound of this distribution.
  std::uniform_real_distribution<double> delay(0.003, reverberation_seconds);
  std::uniform_int_distribution<int> sign(0, 1);
  // 300 reflections whose energy sums to that of the dry tone.
  constexpr int kReflections = 300;
  std::vector<std::pair<std::size_t, double>> reflections;
  double energy = 0.0;
  for (int i = 0; i < kReflections; ++i) {
    const double d = delay(random_);
    // exp(-6.9) is about 0.001, so a reflection at the full reverberation time is 60 dB down.
    // Random signs keep the reflections from piling up in one direction.
    const double g = std::exp(-6.9 * d / reverberation_seconds) * (sign(random_) ? 1.0 : -1.0);
    reflections.emplace_back(index_of(d), g);
    energy += g * g;
  }
  // Makes the squared gains sum to 1, whatever delays were drawn.
  const double scale = 1.0 / std::sqrt(energy);
  const std::size_t first = index_of(at_seconds);
  const std::size_t last = std::min(signal_.size(), first + index_of(duration_seconds));
  for (std::size_t n = first; n < last; ++n) {
    const double x = dry.signal_[n];
    signal_[n] += direct * x;
    for (const auto& [d, g] : reflections) {
      if (n + d < signal_.size()) signal_[n + d] += scale * g * x;
    }
  }
  return *this;
}

SignalBuilder& SignalBuilder::steel(double at_seconds, double ring_hz, double level_dbfs, double decay_seconds) {
  const std::size_t first = index_of(at_seconds);
  const double peak = amplitude_of(level_dbfs);
  const double modes[][2] = {{ring_hz, 1.0}, {ring_hz * 0.43, 0.6}, {ring_hz * 1.57, 0.5}, {ring_hz * 2.31, 0.3}};
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const std::size_t count = index_of(decay_seconds);
  for (std::size_t offset = 0; offset < count && first + offset < signal_.size(); ++offset) {
    const double time = static_cast<double>(offset) / RATE;
    double value = time < 0.002 ? 2.0 * uniform(random_) : 0.0;
    for (const auto& [hz, gain] : modes) value += gain * std::sin(2.0 * std::numbers::pi * hz * time);
    // The mode gains sum to 2.4, so dividing by it keeps the ring within the peak; the click on
    // top may go beyond it.
    signal_[first + offset] += peak / 2.4 * value * std::exp(-6.9 * time / decay_seconds);
  }
  return *this;
}

SignalBuilder& SignalBuilder::voice(double at_seconds, double duration_seconds, double f0_start_hz,
                                    double f0_end_hz, const std::vector<Formant>& formants, double level_dbfs) {
  const std::size_t first = index_of(at_seconds);
  const std::size_t count = index_of(duration_seconds);
  // Each formant is a resonance curve: full gain at its centre, half of it half a bandwidth away.
  // The last division tilts the spectrum, halving it at 500 Hz.
  const auto response = [&](double hz) {
    double value = 0.0;
    for (const Formant& f : formants) {
      const double x = (hz - f.centre_hz) / (f.bandwidth_hz / 2.0);
      value += f.gain / (1.0 + x * x);
    }
    return value / (1.0 + hz / 500.0);
  };
  std::vector<double> sound(count, 0.0);
  double phase = 0.0;
  for (std::size_t offset = 0; offset < count; ++offset) {
    const double progress = static_cast<double>(offset) / static_cast<double>(count);
    const double f0 = f0_start_hz + (f0_end_hz - f0_start_hz) * progress;
    // The phase is summed step by step because the pitch moves; f0 times time would glide twice as
    // far as asked.
    phase += 2.0 * std::numbers::pi * f0 / RATE;
    // A syllable's envelope: 20 ms up, 40 ms down.
    const double time = static_cast<double>(offset) / RATE;
    const double envelope = std::min({1.0, time / 0.02, (duration_seconds - time) / 0.04});
    double value = 0.0;
    // Harmonics stop below 6000 Hz: at 120 Hz the last is k = 49. The fundamental must stay
    // positive for this loop to end.
    for (int k = 1; k * f0 < 6000.0; ++k) value += response(k * f0) * std::sin(k * phase);
    sound[offset] = envelope * value;
  }
  // The peak is known only once the whole sound exists, hence the separate buffer and second pass.
  double loudest = 0.0;
  for (const double v : sound) loudest = std::max(loudest, std::abs(v));
  for (std::size_t offset = 0; offset < count && first + offset < signal_.size(); ++offset) {
    signal_[first + offset] += amplitude_of(level_dbfs) * sound[offset] / loudest;
  }
  return *this;
}

SignalBuilder& SignalBuilder::mix(double at_seconds, const vezureda_dederoza::detection::SampleArray& sound,
                                  double level_dbfs) {
  // Starting at 1 avoids dividing by zero for silent input.
  int loudest = 1;
  for (const std::int16_t v : sound) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  const std::size_t first = index_of(at_seconds);
  for (std::size_t offset = 0; offset < sound.size() && first + offset < signal_.size(); ++offset) {
    signal_[first + offset] += amplitude_of(level_dbfs) * sound[offset] / loudest;
  }
  return *this;
}

vezureda_dederoza::detection::SampleArray SignalBuilder::samples() const {
  vezureda_dederoza::detection::SampleArray out(signal_.size());
  for (std::size_t index = 0; index < signal_.size(); ++index) {
    // Clamping comes before the cast, since converting an out-of-range double is undefined. 0.97
    // becomes 31784, and 1.5 clips to 32767.
    out[index] = static_cast<std::int16_t>(
        std::clamp(std::nearbyint(signal_[index] * 32767.0), -32768.0, 32767.0));
  }
  return out;
}

std::vector<double> SignalBuilder::shot_times() const {
  // Sorts a copy, as shots may be added in any order.
  auto times = shot_times_;
  std::sort(times.begin(), times.end());
  return times;
}

// Keeps the input's order and duplicates; 1.00001 s falls on sample 48000.
std::vector<vezureda_dederoza::Time> times_on_sample_grid(const std::vector<double>& seconds) {
  std::vector<vezureda_dederoza::Time> times;
  for (const double value : seconds) {
    times.push_back(vezureda_dederoza::time_from_samples(
        static_cast<long long>(std::nearbyint(value * RATE)), 48000));
  }
  return times;
}

}  // namespace vz_test
