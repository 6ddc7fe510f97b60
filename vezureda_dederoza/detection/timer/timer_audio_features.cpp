/*
 * Turns a stretch of samples into the channel-by-frame matrix that the timer network reads. The
 * stretch is cut out, scaled and zero-padded, then split into overlapping frames that are Hann
 * weighted and transformed together. One pass over the frames reduces each spectrum to a handful
 * of measurements and takes level and zero crossings from the unweighted waveform. Two
 * measurements compare a frame with the one before, so the frames must be visited in ascending
 * order.
 */
#include "vezureda_dederoza/detection/timer/timer_audio_features.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>

namespace vezureda_dederoza::detection {
namespace {

constexpr int kBins = TIMER_AUDIO_MAX_BIN - TIMER_AUDIO_MIN_BIN;  // 125
// Replaces smaller values before a logarithm or a division, so a frame of zeros gives finite
// features instead of NaN or infinity.
constexpr double kFloor = 1e-12;

// Symmetric Hann window of 1024 points, rounded to single precision like the frames it weights.
const std::array<float, TIMER_AUDIO_FFT_SIZE>& hann_window() {
  // C++ runs the initialiser of a local static once even when several threads arrive together;
  // after that the table is only read.
  static const auto window = [] {
    std::array<float, TIMER_AUDIO_FFT_SIZE> w{};
    for (int n = 0; n < TIMER_AUDIO_FFT_SIZE; ++n) {
      w[n] = static_cast<float>(0.5 -
                                0.5 * std::cos(2.0 * std::numbers::pi * n / (TIMER_AUDIO_FFT_SIZE - 1)));
    }
    return w;
  }();
  return window;
}

// The window's samples scaled by 1/32768 in single precision; zeros outside the recording.
std::vector<float> window_waveform(SampleView samples, long long start) {
  std::vector<float> waveform(TIMER_AUDIO_WINDOW_SAMPLES, 0.0f);
  const long long count = static_cast<long long>(samples.size());
  // A start of -480 leaves the first 480 values zero and reads the recording from its sample 0. A
  // start at or past the end makes `last` zero or negative, so the loop copies nothing.
  const long long first = std::max<long long>(0, -start);
  const long long last = std::min<long long>(TIMER_AUDIO_WINDOW_SAMPLES, count - start);
  for (long long i = first; i < last; ++i) {
    waveform[i] = static_cast<float>(samples[start + i]) / 32768.0f;
  }
  return waveform;
}

}  // namespace

std::vector<float> timer_audio_features(SampleView samples, double window_start_seconds) {
  const auto start =
      static_cast<long long>(std::nearbyint(window_start_seconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
  const std::vector<float> waveform = window_waveform(samples, start);
  const auto& window = hann_window();

  // All frames in one matrix, one real transform per row (packed CCS: Re0, Re1, Im1, ...).
  cv::Mat frames(TIMER_AUDIO_FRAMES, TIMER_AUDIO_FFT_SIZE, CV_64F);
  for (int f = 0; f < TIMER_AUDIO_FRAMES; ++f) {
    // The last frame, 117, covers 56160 up to 57184 and so stays inside the 57600 samples.
    const float* source = waveform.data() + static_cast<std::size_t>(f) * TIMER_AUDIO_FFT_HOP;
    double* row = frames.ptr<double>(f);
    // The weighting is done in single precision and widened afterwards, so the transform sees
    // float-rounded input.
    for (int n = 0; n < TIMER_AUDIO_FFT_SIZE; ++n) row[n] = static_cast<double>(source[n] * window[n]);
  }
  cv::Mat spectra;
  cv::dft(frames, spectra, cv::DFT_ROWS);

  std::vector<float> features(TIMER_AUDIO_FEATURE_VALUES, 0.0f);
  auto put = [&features](TimerAudioChannel channel, int frame, double value) {
    // Channel 2 of frame 5 lands at 2 * 118 + 5 = 241.
    features[static_cast<std::size_t>(channel) * TIMER_AUDIO_FRAMES + frame] = static_cast<float>(value);
  };
  const double log_bins = std::log(static_cast<double>(kBins));
  std::array<double, kBins> magnitude{}, power{}, normalised{}, previous_normalised{};
  double previous_dominant = 0.0;

  for (int f = 0; f < TIMER_AUDIO_FRAMES; ++f) {
    const double* packed = spectra.ptr<double>(f);
    double power_sum = 0.0, magnitude_sum = 0.0, magnitude_max = 0.0, log_magnitude_sum = 0.0;
    int dominant_bin = 0;
    for (int b = 0; b < kBins; ++b) {
      const int k = TIMER_AUDIO_MIN_BIN + b;  // interior bin: real at 2k-1, imaginary at 2k
      // Bin 4 reads entries 7 and 8. Bins 4 to 128 avoid the DC and Nyquist bins, for which the
      // packed layout stores no imaginary part.
      const double re = packed[2 * k - 1], im = packed[2 * k];
      magnitude[b] = std::sqrt(re * re + im * im);
      power[b] = magnitude[b] * magnitude[b];
      // The strict comparison keeps the lowest bin on a tie, and bin index 0 for a silent frame.
      if (power[b] > power[dominant_bin]) dominant_bin = b;
      power_sum += power[b];
      magnitude_sum += magnitude[b];
      magnitude_max = std::max(magnitude_max, magnitude[b]);
      log_magnitude_sum += std::log(std::max(magnitude[b], kFloor));
    }

    // Power shares over a frequency axis running 0..1 across the 125 bins.
    const double power_total = std::max(power_sum, kFloor);
    double centroid = 0.0, peak_fraction = 0.0, entropy = 0.0;
    for (int b = 0; b < kBins; ++b) {
      const double q = power[b] / power_total;
      centroid += q * (static_cast<double>(b) / (kBins - 1));
      peak_fraction = std::max(peak_fraction, q);
      // The floor sits inside the logarithm only, so an empty bin adds exactly zero. Power spread
      // evenly over all bins sums to ln(125), which the later division by log_bins turns into 1.
      entropy -= q * std::log(std::max(q, kFloor));
    }
    double spread = 0.0;
    // This needs a second pass because the centroid is complete only after the first.
    for (int b = 0; b < kBins; ++b) {
      const double offset = static_cast<double>(b) / (kBins - 1) - centroid;
      spread += power[b] / power_total * offset * offset;
    }

    const double magnitude_total = std::max(magnitude_sum, kFloor);
    double flux = 0.0;
    for (int b = 0; b < kBins; ++b) {
      normalised[b] = magnitude[b] / magnitude_total;
      // Magnitudes normalised to a sum of 1 make a pure change of loudness count as no flux. Frame
      // 0 has no predecessor and keeps 0.
      if (f > 0) flux += std::abs(normalised[b] - previous_normalised[b]);
    }
    previous_normalised = normalised;

    // Bin index 62 of 0..124 maps to 0.5.
    const double dominant = static_cast<double>(dominant_bin) / (kBins - 1);
    const double dominant_delta = f > 0 ? std::abs(dominant - previous_dominant) : 0.0;
    previous_dominant = dominant;

    // Level and zero crossings on the frame as recorded, before the Hann weighting.
    const float* source = waveform.data() + static_cast<std::size_t>(f) * TIMER_AUDIO_FFT_HOP;
    double square_sum = 0.0;
    int crossings = 0;
    for (int n = 0; n < TIMER_AUDIO_FFT_SIZE; ++n) {
      square_sum += static_cast<double>(source[n]) * source[n];
      // Zero has a clear sign bit, so going from a negative sample to zero is a crossing and going
      // from a positive one to zero is not.
      if (n > 0 && std::signbit(source[n]) != std::signbit(source[n - 1])) ++crossings;
    }
    const double rms = std::sqrt(square_sum / TIMER_AUDIO_FFT_SIZE);
    const double mean_magnitude = std::max(magnitude_sum / kBins, kFloor);

    put(TIMER_CHANNEL_LEVEL, f, std::log(1.0 + 100.0 * rms));
    put(TIMER_CHANNEL_ZERO_CROSSING, f, static_cast<double>(crossings) / (TIMER_AUDIO_FFT_SIZE - 1));
    put(TIMER_CHANNEL_CREST, f, std::log(1.0 + magnitude_max / mean_magnitude));
    put(TIMER_CHANNEL_PEAK_FRACTION, f, peak_fraction);
    put(TIMER_CHANNEL_ENTROPY, f, entropy / log_bins);
    // On a silent frame both the geometric and the arithmetic mean sit at the floor, so flatness
    // comes out as about 1 while crest is ln(1) = 0.
    put(TIMER_CHANNEL_FLATNESS, f, std::exp(log_magnitude_sum / kBins) / mean_magnitude);
    put(TIMER_CHANNEL_BANDWIDTH, f, std::sqrt(spread));
    put(TIMER_CHANNEL_DOMINANT_DELTA, f, dominant_delta);
    put(TIMER_CHANNEL_SPECTRAL_FLUX, f, flux);
  }
  return features;
}

}  // namespace vezureda_dederoza::detection
