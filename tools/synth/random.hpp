#pragma once
// Deterministic random numbers for scene synthesis. The standard distributions are
// implementation-defined, so the draws are computed here from the raw 64-bit engine output: the
// same seed gives the same scene with every compiler and library.

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace vz_synth {

class Random {
 public:
  // A stream named after its purpose, so that adding draws to one concern (say, distractors)
  // leaves the others (the timeline, the shot sounds) unchanged.
  Random(std::uint64_t seed, std::string_view stream);

  // Uniform in [0, 1).
  double unit();
  // Uniform in [low, high).
  double uniform(double low, double high);
  // Uniform integer in [low, high], both included.
  int integer(int low, int high);
  bool chance(double probability);
  // Standard normal (Box-Muller).
  double normal();
  // Uniform in [-1, 1): white noise samples.
  double noise() { return uniform(-1.0, 1.0); }
  // An index drawn with the given non-negative weights.
  std::size_t weighted(const std::vector<double>& weights);
  // A fresh independent stream derived from this one (for per-event sounds).
  Random fork(std::string_view stream);

 private:
  std::mt19937_64 engine_;
  std::uint64_t seed_;
};

// FNV-1a of a text, used to mix stream names into seeds.
std::uint64_t hash_text(std::string_view text);

}  // namespace vz_synth
