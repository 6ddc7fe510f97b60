#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <optional>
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

// The first sample of the rise on `envelope` (its value at sample n is envelope[n - from]; it
// runs from `from` to 60 ms after `start`): within 15 ms before to 50 ms after `start`, the first
// sample that reaches a tenth of the steady level (the median 20-60 ms after `start`) and four
// times the level 15-45 ms before `start`, walked back over the rest of the rise.
std::optional<long long> onset_on_envelope(const std::vector<double>& envelope, long long from,
                                           long long start) {
  const long long to = from + static_cast<long long>(envelope.size());
  const auto env = [&](long long n) { return envelope[static_cast<std::size_t>(n - from)]; };
  // Clipped to the envelope; a stretch that lies wholly before it (a beep in the first 15 ms of
  // the file has no "before") is empty.
  const auto slice = [&](long long a, long long b) {
    const long long begin = std::max(a, from);
    const long long end = std::max(begin, std::min(b, to));
    return std::vector<double>(envelope.begin() + static_cast<std::ptrdiff_t>(begin - from),
                               envelope.begin() + static_cast<std::ptrdiff_t>(end - from));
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
  if (onset == upper) return std::nullopt;
  const double floor = std::max(2.0 * past_level, 1.0);
  while (onset > lower && env(onset - 1) < env(onset) && env(onset - 1) > floor) --onset;
  return onset;
}

}  // namespace

Time beep_onset(SampleView samples, const Time& near, double frequency_hz) {
  const long long start = sample_at_or_before(near, DEFAULT_ANALYSIS_SAMPLE_RATE);
  const auto count = static_cast<long long>(samples.size());
  if (start < 0 || start + samples_in_ms(kSteadyToMs) > count) return near;
  const long long from = std::max(0LL, start - samples_in_ms(kPastFromMs));
  const long long to = start + samples_in_ms(kSteadyToMs);
  const long long width = samples_in_ms(1.0);
  const double step = 2.0 * std::numbers::pi * frequency_hz / DEFAULT_ANALYSIS_SAMPLE_RATE;
  std::vector<double> envelope(static_cast<std::size_t>(to - from));
  const long long read_start = std::max(0LL, from - width + 1);
  std::complex<double> sum = 0.0;
  const auto term = [&](long long n) {
    return static_cast<double>(samples[static_cast<std::size_t>(n)]) * std::polar(1.0, -step * static_cast<double>(n));
  };
  for (long long n = read_start; n < to; ++n) {
    sum += term(n);
    if (n - width >= read_start) sum -= term(n - width);
    if (n >= from) envelope[static_cast<std::size_t>(n - from)] = 2.0 * std::abs(sum) / static_cast<double>(width);
  }
  const auto onset = onset_on_envelope(envelope, from, start);
  return onset ? time_from_samples(*onset) : buzzer_onset(samples, near);
}

Time string_start_of_beep(SampleView samples, const Time& near, double frequency_hz) {
  const long long onset = sample_at_or_before(beep_onset(samples, near, frequency_hz), DEFAULT_ANALYSIS_SAMPLE_RATE);
  const long long millisecond = samples_in_ms(1.0);
  long long whole = onset / millisecond;
  const long long rest = onset % millisecond;
  if (2 * rest > millisecond || (2 * rest == millisecond && whole % 2 == 1)) ++whole;
  return time_from_samples(whole * millisecond);
}

Time buzzer_onset(SampleView samples, const Time& range_start) {
  const long long start = sample_at_or_before(range_start, DEFAULT_ANALYSIS_SAMPLE_RATE);
  const auto count = static_cast<long long>(samples.size());
  if (start < 0 || start + samples_in_ms(kSteadyToMs) > count) return range_start;
  const long long from = std::max(0LL, start - samples_in_ms(kPastFromMs));
  const long long to = start + samples_in_ms(kSteadyToMs);
  std::vector<double> envelope(static_cast<std::size_t>(to - from));
  const long long read_start = std::max(0LL, from - kEnvelopeSamples + 1);
  double sum = 0.0;
  for (long long n = read_start; n < to; ++n) {
    sum += std::abs(int{samples[static_cast<std::size_t>(n)]});
    if (n - kEnvelopeSamples >= read_start)
      sum -= std::abs(int{samples[static_cast<std::size_t>(n - kEnvelopeSamples)]});
    if (n >= from) envelope[static_cast<std::size_t>(n - from)] = sum / kEnvelopeSamples;
  }
  const auto onset = onset_on_envelope(envelope, from, start);
  return onset ? time_from_samples(*onset) : range_start;
}

}  // namespace vezureda_dederoza::detection
