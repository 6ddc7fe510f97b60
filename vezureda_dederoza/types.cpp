/*
 * Turns sample indices into exact rational seconds and back, and rounds such a time to the nearest
 * double. At one rate a whole index survives the round trip unchanged, since nothing is rounded
 * before the final floor.
 */
#include "vezureda_dederoza/types.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vezureda_dederoza {

Time time_from_samples(long long sample_index, long long sample_rate) {
  Time time{mpz_class(static_cast<long>(sample_index)), mpz_class(static_cast<long>(sample_rate))};
  // GMP compares fractions correctly only in lowest terms: 24000/48000 has to become 1/2 to equal
  // another 1/2.
  time.canonicalize();
  return time;
}

long long sample_at_or_before(const Time& time, long long sample_rate) {
  const mpq_class scaled = time * mpz_class(static_cast<long>(sample_rate));
  mpz_class whole;
  // Floor division also rounds negative times down: -1/2 of a sample gives -1, where truncation
  // would give 0.
  mpz_fdiv_q(whole.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  return whole.get_si();
}

double to_seconds(const Time& time) {
  // mpq_get_d truncates; round to nearest by comparing the two neighbouring doubles exactly.
  const double truncated = time.get_d();
  if (!std::isfinite(truncated)) return truncated;
  const double up = std::nextafter(truncated, HUGE_VAL);
  const double down = std::nextafter(truncated, -HUGE_VAL);
  double best = truncated;
  // A finite double converts to a rational exactly, so these errors carry no rounding.
  mpq_class best_error = abs(mpq_class(truncated) - time);
  for (double candidate : {up, down}) {
    if (!std::isfinite(candidate)) continue;
    const mpq_class error = abs(mpq_class(candidate) - time);
    if (error < best_error) {
      best = candidate;
      best_error = error;
    } else if (error == best_error && candidate != best) {
      // Exact tie: the double with an even last mantissa bit.
      std::int64_t bits_candidate, bits_best;
      std::memcpy(&bits_candidate, &candidate, sizeof candidate);
      std::memcpy(&bits_best, &best, sizeof best);
      if ((bits_candidate & 1) == 0) best = candidate;
    }
  }
  return best;
}

}  // namespace vezureda_dederoza
