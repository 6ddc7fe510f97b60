#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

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

// The tone search: a 4096-sample spectrum (85 ms), 400 Hz - 8 kHz;
// 10 ms frames in 2.5 ms steps, reaching back at most 2.5 s (the longest tone the detectors take).
constexpr long long kSpectrumSamples = 4096;
constexpr double kLowestToneHz = 400.0;
constexpr double kHighestToneHz = 8000.0;
constexpr long long kToneFrameSamples = 480;
constexpr long long kToneStepSamples = 120;
constexpr double kToneReachSeconds = 2.5;
constexpr double kToneKeptRatio = 0.25;  // -12 dB of the tone's level where it is read
constexpr double kToneShare = 0.25;      // a tone where it is read, not noise
// A sound just before the tone that merged into its run starts the range at most this early.
constexpr double kMergedSoundMs = 150.0;
constexpr double kTailRatio = 4.0;  // +12 dB: the read position lies in a short tone's tail

// The strongest frequency of `count` samples from `start` (Hann window), in Hz.
double strongest_frequency(SampleView samples, long long start, long long count) {
  cv::Mat frame(1, static_cast<int>(count), CV_32F);
  for (long long n = 0; n < count; ++n) {
    const double window =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count));
    frame.at<float>(0, static_cast<int>(n)) =
        static_cast<float>(window * samples[static_cast<std::size_t>(start + n)]);
  }
  cv::Mat spectrum;
  cv::dft(frame, spectrum, cv::DFT_COMPLEX_OUTPUT);
  const double bin_hz = DEFAULT_ANALYSIS_SAMPLE_RATE / static_cast<double>(count);
  long long best = -1;
  double best_power = 0.0;
  for (auto bin = static_cast<long long>(std::ceil(kLowestToneHz / bin_hz));
       bin <= static_cast<long long>(kHighestToneHz / bin_hz) && bin < count / 2; ++bin) {
    const auto value = spectrum.at<cv::Vec2f>(0, static_cast<int>(bin));
    const double power = double{value[0]} * value[0] + double{value[1]} * value[1];
    if (power > best_power) {
      best_power = power;
      best = bin;
    }
  }
  return best < 0 ? 0.0 : static_cast<double>(best) * bin_hz;
}

// Magnitude of the `hz` component of the frame of kToneFrameSamples from `start` (Goertzel).
double tone_magnitude(SampleView samples, long long start, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / DEFAULT_ANALYSIS_SAMPLE_RATE);
  double previous = 0.0;
  double before = 0.0;
  for (long long n = start; n < start + kToneFrameSamples; ++n) {
    const double current = samples[static_cast<std::size_t>(n)] + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  return std::sqrt(std::max(0.0, previous * previous + before * before - coefficient * previous * before));
}

// Share of the frame's energy that a component of `magnitude` (`tone_magnitude` of the frame from
// `start`) holds: 1 for a pure tone on a bin, about 2/480 for white noise.
double tone_share(SampleView samples, long long start, double magnitude) {
  double energy = 0.0;
  for (long long n = start; n < start + kToneFrameSamples; ++n) {
    const double value = samples[static_cast<std::size_t>(n)];
    energy += value * value;
  }
  return energy > 0.0 ? 2.0 * magnitude * magnitude / (static_cast<double>(kToneFrameSamples) * energy) : 0.0;
}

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

// The onset of a tone of `hz` near `start`, on its own narrow band: the magnitude of the `hz`
// component of the 1 ms (48 samples) ending at each sample, so that range noise 20-30 dB below the
// tone no longer hides the first millisecond of its fade-in.
Time tone_onset(SampleView samples, long long start, double hz) {
  const auto count = static_cast<long long>(samples.size());
  if (start < 0 || start + samples_in_ms(kSteadyToMs) > count) return time_from_samples(std::max(0LL, start));
  const long long from = std::max(0LL, start - samples_in_ms(kPastFromMs));
  const long long to = start + samples_in_ms(kSteadyToMs);
  const long long width = samples_in_ms(1.0);
  const double step = 2.0 * std::numbers::pi * hz / DEFAULT_ANALYSIS_SAMPLE_RATE;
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
  return onset ? time_from_samples(*onset) : buzzer_onset(samples, time_from_samples(start));
}

}  // namespace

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

Time beep_onset(SampleView samples, const BuzzerRange& range) {
  const auto count = static_cast<long long>(samples.size());
  const long long first = sample_at_or_before(range.first, DEFAULT_ANALYSIS_SAMPLE_RATE);
  const long long last = sample_at_or_before(range.second, DEFAULT_ANALYSIS_SAMPLE_RATE);
  // Where the tone is read: past what may have merged into the front of the range, or the middle
  // of a short range.
  long long centre = first + samples_in_ms(kMergedSoundMs) + kSpectrumSamples / 2;
  if (centre + kSpectrumSamples / 2 > last) centre = (first + last) / 2;
  long long from = centre - kSpectrumSamples / 2;
  if (first < 0 || from < 0 || from + kSpectrumSamples > count) return buzzer_onset(samples, range.first);
  const double hz = strongest_frequency(samples, from, kSpectrumSamples);
  if (hz <= 0.0) return buzzer_onset(samples, range.first);
  // A beep shorter than the stretch before the read position (0.1-0.2 s) may have ended there,
  // leaving its echo or a room's tail at the same frequency: when a frame between the range's
  // start and the read position holds the tone 12 dB or more above it, and as a tone, it is read
  // there instead.
  {
    const double read_level = tone_magnitude(samples, centre, hz);
    long long loudest = centre;
    double loudest_level = read_level;
    for (long long at = centre - kToneStepSamples; at >= first; at -= kToneStepSamples) {
      const double level = tone_magnitude(samples, at, hz);
      if (level > loudest_level) {
        loudest = at;
        loudest_level = level;
      }
    }
    if (loudest_level >= kTailRatio * read_level &&
        tone_share(samples, loudest, loudest_level) >= kToneShare &&
        loudest - kSpectrumSamples / 2 >= 0) {
      centre = loudest;
      from = centre - kSpectrumSamples / 2;
    }
  }

  // The tone's level: the median frame of the spectrum's stretch.
  std::vector<double> levels;
  for (long long at = from; at + kToneFrameSamples <= from + kSpectrumSamples; at += kToneStepSamples)
    levels.push_back(tone_magnitude(samples, at, hz));
  const double kept = kToneKeptRatio * quantile(levels, 0.5);
  const double at_centre = tone_magnitude(samples, centre, hz);
  if (at_centre < kept || tone_share(samples, centre, at_centre) < kToneShare)
    return buzzer_onset(samples, range.first);

  // Back from there while the frames hold the tone; the last frame that does covers the tone's
  // first samples for at least a quarter of its length.
  const long long reach =
      std::max(0LL, centre - static_cast<long long>(kToneReachSeconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
  long long earliest = centre;
  for (long long at = centre - kToneStepSamples; at >= reach; at -= kToneStepSamples) {
    if (tone_magnitude(samples, at, hz) < kept) break;
    earliest = at;
  }
  const long long estimate = earliest + kToneFrameSamples * 3 / 4;
  if (estimate > first + samples_in_ms(kMergedSoundMs)) return buzzer_onset(samples, range.first);
  return tone_onset(samples, estimate, hz);
}

}  // namespace vezureda_dederoza::detection
