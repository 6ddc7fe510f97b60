/*
 * Mixes a seed with a hashed stream name to start a 64-bit engine, then derives numbers from its
 * raw output. Draws advance the engine, so repeating a result takes the same calls in the same
 * order.
 */
#include "random.hpp"

#include <cmath>
#include <numbers>

namespace vz_synth {

std::uint64_t hash_text(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

namespace {
// SplitMix64 finaliser: spreads nearby seeds over the whole engine state.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
}  // namespace

Random::Random(std::uint64_t seed, std::string_view stream)
    : engine_(mix(seed ^ mix(hash_text(stream)))), seed_(mix(seed ^ mix(hash_text(stream)))) {}

// Keeps the top 53 bits, as many as a double holds exactly, so the result cannot round up to 1.
double Random::unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

double Random::uniform(double low, double high) { return low + (high - low) * unit(); }

int Random::integer(int low, int high) {
  if (high <= low) return low;
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<int>(engine_() % span);
}

bool Random::chance(double probability) { return unit() < probability; }

double Random::normal() {
  const double u1 = 1.0 - unit();  // (0, 1]: log is finite
  const double u2 = unit();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

std::size_t Random::weighted(const std::vector<double>& weights) {
  double total = 0.0;
  for (double w : weights) total += w;
  double pick = unit() * total;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (pick < weights[i]) return i;
    pick -= weights[i];
  }
  // Reached when rounding leaves `pick` just past the last weight, or when all weights are zero.
  return weights.empty() ? 0 : weights.size() - 1;
}

Random Random::fork(std::string_view stream) {
  // Uses up one draw, so two forks with the same name differ.
  return Random(engine_() ^ seed_, stream);
}

}  // namespace vz_synth
