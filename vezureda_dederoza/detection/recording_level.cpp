#include "vezureda_dederoza/detection/recording_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"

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

// The floor's value at sample i (added to the sample, then saturated).
double floor_step(std::size_t i, double scale) { return std::nearbyint(triangular(mix(i)) * scale); }

double floor_scale(double rms_dbfs) {
  return 32767.0 * std::pow(10.0, rms_dbfs / 20.0) / std::sqrt(2.0 / 3.0);
}

// Samples per task of the one-pass level-free step: 2^20 (22 s at 48 kHz).
constexpr std::size_t kLevelFreeChunk = std::size_t{1} << 20;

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
  const double scale = floor_scale(rms_dbfs);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double value = samples[i] + floor_step(i, scale);
    samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

double make_level_free(SampleArray& samples) {
  const double gain_db = recording_level_gain_db(samples);
  // apply_recording_gain and add_recording_floor in one pass: each sample goes through the same
  // operations in the same order (the gain's rounding to a whole 16-bit value, then the floor's),
  // so the values equal those of the two passes. Samples are independent: chunks run on the pool.
  const bool gained = gain_db != 0.0;
  const double factor = std::pow(10.0, gain_db / 20.0);
  const double scale = floor_scale(RECORDING_FLOOR_DBFS);
  std::vector<std::size_t> chunks((samples.size() + kLevelFreeChunk - 1) / kLevelFreeChunk);
  std::iota(chunks.begin(), chunks.end(), std::size_t{0});
  map_bounded(
      chunks,
      [&](std::size_t chunk) {
        const std::size_t end = std::min(samples.size(), (chunk + 1) * kLevelFreeChunk);
        for (std::size_t i = chunk * kLevelFreeChunk; i < end; ++i) {
          std::int16_t s = samples[i];
          if (gained) s = static_cast<std::int16_t>(std::clamp(std::nearbyint(s * factor), -32768.0, 32767.0));
          const double value = s + floor_step(i, scale);
          samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
        return 0;
      },
      analysis_workers());
  return gain_db;
}

}  // namespace vezureda_dederoza::detection
