#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <opencv2/core.hpp>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Symmetric Hann window: w(n) = 0.5 - 0.5 cos(2 pi n / (N - 1)).
template <int N>
const std::array<double, N>& hann_window() {
  static const std::array<double, N> window = [] {
    std::array<double, N> w{};
    for (int n = 0; n < N; ++n) w[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (N - 1));
    return w;
  }();
  return window;
}

float gain_factor(double gain_db) { return static_cast<float>(std::pow(10.0, gain_db / 20.0)); }

// Per-thread scratch space: the windowed frames and their transforms are a few hundred kB per
// call, and allocating them anew for each of thousands of candidates costs more than the FFTs.
struct Scratch {
  std::vector<float> buffer;
  cv::Mat windowed;
  cv::Mat packed;
};

Scratch& scratch() {
  thread_local Scratch instance;
  return instance;
}

// The window's samples in single precision, gained, clamped to the 16-bit range and scaled by
// 1/32768; positions outside the recording stay 0.
const std::vector<float>& gained_window(SampleView samples, long long start, int length, double gain_db) {
  std::vector<float>& buffer = scratch().buffer;
  buffer.assign(length, 0.0f);
  const long long count = static_cast<long long>(samples.size());
  const long long first = std::max<long long>(0, -start);
  const long long last = std::min<long long>(length, count - start);
  const float factor = gain_factor(gain_db);
  for (long long i = first; i < last; ++i) {
    const float value = std::clamp(static_cast<float>(samples[start + i]) * factor, -32768.0f, 32767.0f);
    buffer[i] = value / 32768.0f;
  }
  return buffer;
}

// Unnormalised magnitudes of the real DFT of each Hann-windowed frame; `emit(frame, bin,
// magnitude)` receives bins 0 to fft/2 of every frame.
template <int Fft, typename Emit>
void frame_magnitudes(const std::vector<float>& buffer, int frames, int hop, Emit&& emit) {
  const auto& window = hann_window<Fft>();
  Scratch& space = scratch();
  space.windowed.create(frames, Fft, CV_64F);
  for (int f = 0; f < frames; ++f) {
    double* row = space.windowed.ptr<double>(f);
    const float* source = buffer.data() + static_cast<std::size_t>(f) * hop;
    for (int n = 0; n < Fft; ++n) row[n] = static_cast<double>(source[n]) * window[n];
  }
  // Real input, one transform per row, packed CCS output: Re0, Re1, Im1, ..., Re(N/2).
  cv::dft(space.windowed, space.packed, cv::DFT_ROWS);
  for (int f = 0; f < frames; ++f) {
    const double* in = space.packed.ptr<double>(f);
    emit(f, 0, std::abs(in[0]));
    for (int k = 1; k < Fft / 2; ++k) {
      emit(f, k, std::sqrt(in[2 * k - 1] * in[2 * k - 1] + in[2 * k] * in[2 * k]));
    }
    emit(f, Fft / 2, std::abs(in[Fft - 1]));
  }
}

// ln(1 + 8 x). Plain log in double precision: as exact as log1p once rounded to a float, and
// several times faster than glibc's log1p and log1pf on this hot path.
float compress(double magnitude) { return static_cast<float>(std::log(1.0 + 8.0 * magnitude)); }

void fill_short_spectrogram(SampleView samples, long long centre, double gain_db, float* out) {
  const auto& buffer = gained_window(samples, centre - SHOT_AUDIO_PRE_SAMPLES,
                                     SHOT_AUDIO_WINDOW_SAMPLES, gain_db);
  frame_magnitudes<SHOT_AUDIO_FFT_SIZE>(
      buffer, SHOT_AUDIO_SPECTRUM_COLS, SHOT_AUDIO_FFT_HOP, [out](int frame, int bin, double magnitude) {
        out[static_cast<std::size_t>(bin) * SHOT_AUDIO_SPECTRUM_COLS + frame] = compress(magnitude);
      });
}

}  // namespace

long long shot_candidate_sample_index(const Time& candidate) {
  return static_cast<long long>(std::nearbyint(to_seconds(candidate) * DEFAULT_ANALYSIS_SAMPLE_RATE));
}

double shot_candidate_level(SampleView samples, const Time& candidate, double gain_db) {
  const long long centre = shot_candidate_sample_index(candidate);
  const int peak = peak_magnitude(samples, centre - SHOT_AUDIO_LEVEL_RADIUS_SAMPLES,
                                  centre + SHOT_AUDIO_LEVEL_RADIUS_SAMPLES);
  return std::min(1.0, peak * std::pow(10.0, gain_db / 20.0) / 32767.0);
}

FloatMatrix shot_audio_spectrogram(SampleView samples, const Time& candidate, double gain_db) {
  FloatMatrix result(SHOT_AUDIO_SPECTRUM_ROWS, SHOT_AUDIO_SPECTRUM_COLS);
  fill_short_spectrogram(samples, shot_candidate_sample_index(candidate), gain_db, result.values.data());
  return result;
}

FloatMatrix shot_audio_context_spectrogram(SampleView samples, const Time& candidate, double gain_db) {
  const long long centre = shot_candidate_sample_index(candidate);
  const auto& buffer = gained_window(samples, centre - SHOT_AUDIO_CONTEXT_PRE_SAMPLES,
                                     SHOT_AUDIO_CONTEXT_WINDOW_SAMPLES, gain_db);
  FloatMatrix result(SHOT_AUDIO_CONTEXT_ROWS, SHOT_AUDIO_CONTEXT_COLS);
  constexpr int nyquist = SHOT_AUDIO_CONTEXT_FFT_SIZE / 2;
  double pending = 0.0;  // the even bin of the pair being pooled
  frame_magnitudes<SHOT_AUDIO_CONTEXT_FFT_SIZE>(
      buffer, SHOT_AUDIO_CONTEXT_COLS, SHOT_AUDIO_CONTEXT_FFT_HOP,
      [&](int frame, int bin, double magnitude) {
        // Bins 2k and 2k+1 averaged into band k; the Nyquist bin is its own last band.
        if (bin == nyquist) {
          result.at(nyquist / 2, frame) = compress(magnitude);
        } else if (bin % 2 == 0) {
          pending = magnitude;
        } else {
          result.at(bin / 2, frame) = compress(0.5 * (pending + magnitude));
        }
      });
  return result;
}

Bytes shot_audio_spectrogram_bytes(SampleView samples, const Time& candidate, double gain_db) {
  return f32le_bytes(shot_audio_spectrogram(samples, candidate, gain_db).values);
}

Bytes shot_audio_context_spectrogram_bytes(SampleView samples, const Time& candidate, double gain_db) {
  return f32le_bytes(shot_audio_context_spectrogram(samples, candidate, gain_db).values);
}

std::vector<float> shot_audio_spectrogram_batch(SampleView samples, const std::vector<Time>& candidates,
                                                double gain_db) {
  std::vector<float> batch(candidates.size() * SHOT_AUDIO_SPECTRUM_VALUES);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    fill_short_spectrogram(samples, shot_candidate_sample_index(candidates[i]), gain_db,
                           batch.data() + i * SHOT_AUDIO_SPECTRUM_VALUES);
  }
  return batch;
}

double shot_peak_high_band_db(std::span<const float> spectrum) {
  if (spectrum.size() != SHOT_AUDIO_SPECTRUM_VALUES) {
    throw std::invalid_argument("A short spectrogram has 129 x 31 values.");
  }
  double energy = 0.0;
  for (int bin = SHOT_PEAK_HIGH_BAND_FIRST_BIN; bin < SHOT_AUDIO_SPECTRUM_ROWS; ++bin) {
    for (int frame = SHOT_PEAK_FIRST_FRAME; frame < SHOT_PEAK_FIRST_FRAME + SHOT_PEAK_FRAMES; ++frame) {
      // The inverse of compress().
      const double magnitude =
          std::expm1(static_cast<double>(spectrum[static_cast<std::size_t>(bin) * SHOT_AUDIO_SPECTRUM_COLS + frame])) /
          8.0;
      energy += magnitude * magnitude;
    }
  }
  return 10.0 * std::log10(std::max(energy, 1e-12));
}

}  // namespace vezureda_dederoza::detection
