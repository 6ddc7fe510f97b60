/*
 * Scenes are built by adding sounds at sample positions to a buffer that starts as noise, and
 * become 16-bit samples only in samples(). Each sound that uses noise seeds its own generator, so
 * adding one leaves the random draws of the others unchanged. The free functions work on the
 * finished samples: one applies a limiter, the other finds the peak a test should expect.
 */
#include "support/shot_scenes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace vz_test {
namespace {
constexpr double kRate = 48000.0;
}

ShotScene::ShotScene(double seconds, double noise_dbfs, unsigned seed)
    : audio_(static_cast<std::size_t>(seconds * kRate)) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, std::pow(10.0, noise_dbfs / 20.0));
  for (double& value : audio_) value = normal(random);
}

ShotScene& ShotScene::blast(long long onset, double level, double tau_ms, double body, double body_ms,
                            unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Converts milliseconds to samples: 0.3 ms is 14.4 samples.
  const double tau = tau_ms * kRate / 1000.0;
  const double body_samples = body_ms * kRate / 1000.0;
  const auto size = static_cast<long long>(audio_.size());
  for (long long i = 0; i < static_cast<long long>(0.2 * kRate) && onset + i < size; ++i) {
    const double t = static_cast<double>(i);
    // Starts at 1, crosses zero at t = tau and then dips negative before dying away, the deepest
    // point being about -0.135 at 2 tau.
    const double pulse = (1.0 - t / tau) * std::exp(-t / tau);
    const double noise = body * normal(random) * std::exp(-t / body_samples);
    audio_[static_cast<std::size_t>(onset + i)] += level * (pulse + noise);
  }
  return *this;
}

ShotScene& ShotScene::crack(long long onset, double level, int length) {
  for (int i = 0; i < length; ++i) {
    // Falls in a straight line from +level to -level: with length 10, sample 0 gets 1.0 and sample
    // 9 gets -1.0 times level. The length must be at least 2 and the pulse must fit inside the
    // scene.
    audio_[static_cast<std::size_t>(onset + i)] += level * (1.0 - 2.0 * i / (length - 1));
  }
  return *this;
}

ShotScene& ShotScene::ring(long long onset, double level, double hz, int length) {
  for (int i = 0; i < length && onset + i < static_cast<long long>(audio_.size()); ++i) {
    audio_[static_cast<std::size_t>(onset + i)] += level * std::sin(2.0 * M_PI * hz * i / kRate);
  }
  return *this;
}

ShotScene& ShotScene::reverberation(long long start, double level, double rt60, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // 60 dB is a factor of 1000 in amplitude, so after rt60 seconds the exponential has fallen to
  // 1/1000.
  const double decay = std::log(1000.0) / (rt60 * kRate);
  for (auto i = static_cast<std::size_t>(start); i < audio_.size(); ++i) {
    audio_[i] += level * normal(random) * std::exp(-decay * static_cast<double>(i - start));
  }
  return *this;
}

vezureda_dederoza::detection::SampleArray ShotScene::samples(double gain) const {
  vezureda_dederoza::detection::SampleArray out(audio_.size());
  for (std::size_t i = 0; i < audio_.size(); ++i) {
    const double recorded = std::clamp(audio_[i], -1.0, 1.0);  // the converter clips first
    // Applying gain after the clip keeps flattened peaks flat: 1.5 at gain 0.5 gives 16384, not
    // 24575.
    out[i] = static_cast<std::int16_t>(std::lround(recorded * gain * 32767.0));
  }
  return out;
}

vezureda_dederoza::detection::SampleArray limited(
    const vezureda_dederoza::detection::SampleArray& samples, double threshold, double release_ms,
    double makeup) {
  // Share of the remaining distance to unity gain regained per sample; after release_ms, 1/e of
  // the distance is left.
  const double recovery = 1.0 - std::exp(-1000.0 / (release_ms * kRate));
  vezureda_dederoza::detection::SampleArray out(samples.size());
  double gain = 1.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double level = std::abs(samples[i] / 32767.0);
    // Recovery runs before the threshold check, so the level before makeup is held to the
    // threshold even on the sample where a burst begins. At threshold 0.4, a level of 0.8 sets the
    // gain to 0.5.
    gain += (1.0 - gain) * recovery;
    if (level * gain > threshold) gain = threshold / level;
    out[i] = static_cast<std::int16_t>(
        std::lround(std::clamp(samples[i] * gain * makeup, -32767.0, 32767.0)));
  }
  return out;
}

long long burst_window_peak(const vezureda_dederoza::detection::SampleArray& samples, long long onset) {
  // Integer division rounds down to the start of a 384-sample window: onset 1000 gives 768, and
  // the search then stops at 3072 or the end of the samples.
  const long long start = onset / 384 * 384;
  const long long stop = std::min<long long>(start + 384 * 6, static_cast<long long>(samples.size()));
  long long best = start;
  for (long long i = start; i < stop; ++i) {
    // With >=, the later of equal peaks wins, which matters when clipping leaves several samples
    // at the same ceiling.
    if (std::abs(int{samples[static_cast<std::size_t>(i)]}) >= std::abs(int{samples[static_cast<std::size_t>(best)]})) {
      best = i;
    }
  }
  return best;
}

}  // namespace vz_test
