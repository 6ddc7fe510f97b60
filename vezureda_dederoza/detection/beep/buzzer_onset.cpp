#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vezureda_dederoza::detection {
namespace {

// Envelope: mean |x| over the 12 samples (0.25 ms) ending at each sample, as for shot onsets.
constexpr long long kEnvelopeSamples = 12;
constexpr double kSearchBeforeMs = 15.0;
constexpr double kSearchAfterMs = 50.0;
constexpr double kSteadyFromMs = 20.0;
constexpr double kSteadyToMs = 60.0;
constexpr double kPastFromMs = 45.0;
constexpr double kPastToMs = 15.0;
constexpr double kSteadyRatio = 0.1;  // -20 dB of the tone: early in a 1-8 ms fade-in
constexpr double kPastRatio = 4.0;    // +12 dB over the background before it
constexpr double kPastQuantile = 0.9;

double quantile(std::vector<double> values, double q) {
  const auto index =
      static_cast<std::size_t>(std::nearbyint(q * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

}  // namespace

Time buzzer_onset(SampleView samples, const Time& range_start) {
  const auto count = static_cast<long long>(samples.size());
  const long long start = sample_at_or_before(range_start, DEFAULT_ANALYSIS_SAMPLE_RATE);
  const long long from = std::max(0LL, start - samples_in_ms(kPastFromMs));
  const long long to = std::min(count, start + samples_in_ms(kSteadyToMs));
  if (start < 0 || start + samples_in_ms(kSteadyToMs) > count) return range_start;

  std::vector<double> envelope(static_cast<std::size_t>(to - from));
  const long long read_start = std::max(0LL, from - kEnvelopeSamples + 1);
  double sum = 0.0;
  for (long long n = read_start; n < to; ++n) {
    sum += std::abs(int{samples[static_cast<std::size_t>(n)]});
    if (n - kEnvelopeSamples >= read_start)
      sum -= std::abs(int{samples[static_cast<std::size_t>(n - kEnvelopeSamples)]});
    if (n >= from) envelope[static_cast<std::size_t>(n - from)] = sum / kEnvelopeSamples;
  }
  const auto env = [&](long long n) { return envelope[static_cast<std::size_t>(n - from)]; };
  const auto slice = [&](long long a, long long b) {
    return std::vector<double>(
        envelope.begin() + static_cast<std::ptrdiff_t>(std::max(a, from) - from),
        envelope.begin() + static_cast<std::ptrdiff_t>(std::min(b, to) - from));
  };

  const std::vector<double> steady =
      slice(start + samples_in_ms(kSteadyFromMs), start + samples_in_ms(kSteadyToMs));
  const std::vector<double> past =
      slice(start - samples_in_ms(kPastFromMs), start - samples_in_ms(kPastToMs));
  const double past_level = past.empty() ? 0.0 : quantile(past, kPastQuantile);
  const double threshold =
      std::max({kSteadyRatio * quantile(steady, 0.5), kPastRatio * past_level, 2.0});

  const long long lower = std::max(from, start - samples_in_ms(kSearchBeforeMs));
  const long long upper = std::min(to, start + samples_in_ms(kSearchAfterMs));
  long long onset = lower;
  while (onset < upper && env(onset) < threshold) ++onset;
  if (onset == upper) return range_start;
  const double floor = std::max(2.0 * past_level, 1.0);
  while (onset > lower && env(onset - 1) < env(onset) && env(onset - 1) > floor) --onset;
  return time_from_samples(onset);
}

}  // namespace vezureda_dederoza::detection
