/*
 * Measures 512-sample frames of a stretch of 16-bit audio in two independent passes. One pass
 * walks the samples once and gives each frame's level and zero-crossing rate. The other builds a
 * 2048-sample window ending with each frame, transforms the windows in batches and keeps the crest
 * of frames that are loud enough. Both clamp the stretch to the recording, return an empty result
 * when nothing is left, and leave out silent frames. Results pass through decimal text and back,
 * so the choice of float or double and the order of sums can affect the digits returned.
 */
#include "vezureda_dederoza/detection/beep/audio_frame_statistics.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <opencv2/core.hpp>

namespace vezureda_dederoza::detection {
namespace {

constexpr int kFrame = AUDIO_STATISTICS_FRAME_SAMPLES;
constexpr int kWindow = SPECTRAL_STATISTICS_WINDOW_SAMPLES;
// Bins 0 to 1023; the bin at half the sample rate, number 1024, is left out of both the maximum
// and the mean.
constexpr int kBins = kWindow / 2;
// Frames transformed together by one call of the transform.
constexpr int kRowsPerBatch = 128;

// Rounds by writing decimal text and parsing it again: 0.12345678 gives 0.123457 with six
// decimals, and 1234.5678 gives 1234.57 with six digits. Infinities and NaN pass through
// unchanged, so callers can still test for silence afterwards.
double printed(double value, std::chars_format format, int precision) {
  if (!std::isfinite(value)) return value;
  std::array<char, 64> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
  double parsed = 0.0;
  std::from_chars(text.data(), written.ptr, parsed);
  return parsed;
}

// The level that "astats" reports, 20 log10 of the root mean square (not finite for silence).
double level_dbfs(double sum_of_squares, long long count) {
  // `count` must be above zero. A constant 0.1 gives -20; a zero sum gives minus infinity, which
  // both passes test for.
  return rounded_to_six_decimals(std::log10(std::sqrt(sum_of_squares / static_cast<double>(count))) * 20);
}

// The Hann window of "aspectralstats", computed in double and kept in single precision.
const std::array<float, kWindow>& hann_window() {
  static const std::array<float, kWindow> window = [] {
    std::array<float, kWindow> values{};
    for (int n = 0; n < kWindow; ++n) {
      // Dividing by kWindow - 1 makes the window symmetric, falling to zero at both ends.
      values[n] = static_cast<float>(.5 * (1 - std::cos(2 * M_PI * n / (kWindow - 1))));
    }
    return values;
  }();
  return window;
}

// Largest over mean magnitude of one transformed window, in single precision as the filter
// computes it: the bins scaled by 1/2048, their magnitudes, the sum in bin order.
float crest_of(const cv::Vec2d* bins) {
  constexpr float scale = 1.f / kWindow;
  float largest = 0.f;
  float mean = 0.f;
  for (int n = 0; n < kBins; ++n) {
    const float re = static_cast<float>(bins[n][0]) * scale;
    const float im = static_cast<float>(bins[n][1]) * scale;
    const float magnitude = std::hypot(re, im);
    largest = std::fmax(largest, magnitude);
    // Float addition depends on order, so reordering or vectorising this sum can change the last
    // digits.
    mean += magnitude;
  }
  mean /= kBins;
  // Avoids dividing by a vanishing mean. Above it, the crest runs from about 1 for a flat spectrum
  // to about 1024 for a single non-zero bin.
  if (mean <= FLT_EPSILON) return 0.f;
  return largest / mean;
}

}  // namespace

double rounded_to_six_decimals(double value) {
  return printed(value, std::chars_format::fixed, 6);
}

double rounded_to_six_digits(double value) {
  return printed(value, std::chars_format::general, 6);
}

std::vector<ZeroCrossingFrame> level_and_zero_crossing_frames(SampleView samples, long long start,
                                                              long long stop) {
  std::vector<ZeroCrossingFrame> frames;
  start = std::max(0LL, start);
  stop = std::min(stop, static_cast<long long>(samples.size()));
  if (stop <= start) return frames;
  // Rounds up to count a short last frame: 1300 samples give 3 frames of 512, 512 and 276.
  frames.reserve(static_cast<std::size_t>((stop - start + kFrame - 1) / kFrame));
  // The filter never resets this one: a stretch begins as if after a negative sample.
  int last_sign = -1;
  for (long long frame_start = start; frame_start < stop; frame_start += kFrame) {
    const long long frame_stop = std::min(stop, frame_start + kFrame);
    double sum_of_squares = 0.0;
    long long crossings = 0;
    for (long long i = frame_start; i < frame_stop; ++i) {
      const int value = samples[static_cast<std::size_t>(i)];
      if (value != 0) {
        const int sign = value > 0 ? 1 : -1;
        // Zeros neither count nor change the sign: a stretch starting 5, 0, -3, 4 has three
        // crossings in four samples.
        crossings += sign != last_sign;
        last_sign = sign;
      }
      const double normalised = value / 32767.0;
      sum_of_squares += normalised * normalised;
    }
    const long long count = frame_stop - frame_start;
    const double level = level_dbfs(sum_of_squares, count);
    // Dropped frames leave gaps, so a frame's place in time comes from its stored start, not its
    // index.
    if (!std::isfinite(level)) continue;
    frames.push_back({frame_start, level,
                      rounded_to_six_decimals(static_cast<double>(crossings) / static_cast<double>(count))});
  }
  return frames;
}

std::vector<double> loud_frame_spectral_crests(SampleView samples, long long start, long long stop,
                                               double minimum_level_dbfs) {
  std::vector<double> crests;
  start = std::max(0LL, start);
  stop = std::min(stop, static_cast<long long>(samples.size()));
  if (stop <= start) return crests;
  const auto& window = hann_window();
  const long long frame_count = (stop - start + kFrame - 1) / kFrame;
  // The stretch as the filter receives it: sample / 32768 in single precision.
  const auto value_at = [&](long long index) {
    // Samples outside the stretch read as zero even where the recording has some, so the result
    // depends on the stretch alone.
    return index < start || index >= stop
               ? 0.f
               : static_cast<float>(samples[static_cast<std::size_t>(index)]) * (1.0f / 32768);
  };

  cv::Mat windowed(kRowsPerBatch, kWindow, CV_64F);
  cv::Mat spectrum;
  for (long long first = 0; first < frame_count; first += kRowsPerBatch) {
    const int rows = static_cast<int>(std::min<long long>(kRowsPerBatch, frame_count - first));
    std::vector<double> levels(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      const long long frame_start = start + (first + row) * kFrame;
      const long long frame_stop = std::min(stop, frame_start + kFrame);
      // Each window reaches 1536 samples back before its frame, so the first three frames of a
      // stretch have leading zeros.
      const long long window_start = frame_start + kFrame - kWindow;
      double* out = windowed.ptr<double>(row);
      for (int n = 0; n < kWindow; ++n) {
        const long long index = window_start + n;
        // Samples after the frame's own are the zeros the filter pads a short last frame with.
        const float value = index < frame_stop ? value_at(index) : 0.f;
        // The product is rounded to float before widening; multiplying in double would give
        // slightly different spectra.
        out[n] = static_cast<double>(value * window[n]);
      }
      double sum_of_squares = 0.0;
      for (long long i = frame_start; i < frame_stop; ++i) {
        const double value = value_at(i);
        sum_of_squares += value * value;
      }
      // Uses the frame's unwindowed samples and its real length, so padding doesn't lower the
      // level of a short last frame.
      levels[static_cast<std::size_t>(row)] = level_dbfs(sum_of_squares, frame_stop - frame_start);
    }
    // A last, smaller batch leaves old rows in the reused buffer; this view keeps them out of the
    // transform.
    const cv::Mat batch = windowed.rowRange(0, rows);
    cv::dft(batch, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
    for (int row = 0; row < rows; ++row) {
      const double level = levels[static_cast<std::size_t>(row)];
      if (!std::isfinite(level) || level < minimum_level_dbfs) continue;
      crests.push_back(rounded_to_six_digits(crest_of(spectrum.ptr<cv::Vec2d>(row))));
    }
  }
  return crests;
}

}  // namespace vezureda_dederoza::detection
