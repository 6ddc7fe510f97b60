#include "vezureda_dederoza/detection/recording_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vezureda_dederoza::detection {
namespace {

// splitmix64 of the sample index: a fixed value per index, independent of everything else.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Two uniform values on [-1, 1) from the 64 bits: their sum is triangular noise of RMS sqrt(2/3).
double triangular(std::uint64_t bits) {
  constexpr double scale = 1.0 / static_cast<double>(1ULL << 31);
  const double u1 = static_cast<double>(bits >> 32) * scale - 1.0;
  const double u2 = static_cast<double>(bits & 0xFFFFFFFFULL) * scale - 1.0;
  return u1 + u2;
}

}  // namespace

double recording_level_gain_db(SampleView samples) {
  int loudest = 0;
  for (const std::int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  if (loudest == 0) return 0.0;
  return std::clamp(20.0 * std::log10(32767.0 / loudest), 0.0, RECORDING_MAX_GAIN_DB);
}

void apply_recording_gain(SampleArray& samples, double gain_db) {
  if (gain_db == 0.0) return;
  const double factor = std::pow(10.0, gain_db / 20.0);
  for (std::int16_t& s : samples) {
    s = static_cast<std::int16_t>(std::clamp(std::nearbyint(s * factor), -32768.0, 32767.0));
  }
}

void add_recording_floor(SampleArray& samples, double rms_dbfs) {
  const double scale = 32767.0 * std::pow(10.0, rms_dbfs / 20.0) / std::sqrt(2.0 / 3.0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double value = samples[i] + std::nearbyint(triangular(mix(i)) * scale);
    samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

double make_level_free(SampleArray& samples) {
  const double gain_db = recording_level_gain_db(samples);
  apply_recording_gain(samples, gain_db);
  add_recording_floor(samples);
  return gain_db;
}

}  // namespace vezureda_dederoza::detection
