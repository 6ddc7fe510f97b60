/*
 * Level conversion, mixing, measuring, filtering, fading, convolution and resampling for mono
 * sample buffers. Most operations change the buffer they are given; convolution and resampling
 * build a new one and return an empty one for empty input. Filters work in two steps: a Biquad
 * factory turns a frequency and Q into coefficients through Rbj and normalised, then apply runs
 * them over a buffer. No filter history is kept between calls, so a sound has to be filtered as
 * one whole buffer.
 */
#include "signal.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vz_synth {

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// The floor turns a gain of zero into -240 dB instead of minus infinity.
double gain_to_db(double gain) { return 20.0 * std::log10(std::max(gain, 1e-12)); }

std::int64_t seconds_to_samples(double seconds) {
  return static_cast<std::int64_t>(std::nearbyint(seconds * kSampleRate));
}

void mix_into(Signal& target, const Signal& source, std::int64_t offset, double gain) {
  const auto n = static_cast<std::int64_t>(target.size());
  const auto m = static_cast<std::int64_t>(source.size());
  // begin and end are source indices, cut so that i + offset stays inside the target. With 10
  // target samples, 8 source samples and offset 5, only source samples 0 to 4 land; offset -3
  // starts at source sample 3. An offset past the target leaves end at or below zero, so nothing
  // is added.
  const std::int64_t begin = std::max<std::int64_t>(0, -offset);
  const std::int64_t end = std::min<std::int64_t>(m, n - offset);
  for (std::int64_t i = begin; i < end; ++i) {
    target[static_cast<std::size_t>(i + offset)] +=
        static_cast<float>(gain * source[static_cast<std::size_t>(i)]);
  }
}

double peak_amplitude(const Signal& signal) {
  double peak = 0.0;
  for (float v : signal) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  return peak;
}

double rms(const Signal& signal, std::size_t begin, std::size_t end) {
  end = std::min(end, signal.size());
  if (begin >= end) return 0.0;
  double sum = 0.0;
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(signal[i]) * signal[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

void normalise_peak(Signal& signal, double peak) {
  const double current = peak_amplitude(signal);
  // A silent buffer would otherwise divide by zero.
  if (current <= 0.0) return;
  const double scale = peak / current;
  for (float& v : signal) v = static_cast<float>(v * scale);
}

namespace {
struct Rbj {
  double w0, cosw, alpha;
  Rbj(double f, double q) {
    // The clamp keeps w0 strictly between 0 and pi, so its sine, and with a positive q also alpha,
    // stays above zero.
    w0 = 2.0 * std::numbers::pi * std::clamp(f, 1.0, 0.49 * kSampleRate) / kSampleRate;
    cosw = std::cos(w0);
    alpha = std::sin(w0) / (2.0 * q);
  }
};
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  // Dividing by a0 here lets apply leave out that factor for each sample.
  return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
}  // namespace

Biquad Biquad::lowpass(double cutoff_hz, double q) {
  const Rbj r(cutoff_hz, q);
  return normalised((1 - r.cosw) / 2, 1 - r.cosw, (1 - r.cosw) / 2, 1 + r.alpha, -2 * r.cosw,
                    1 - r.alpha);
}

Biquad Biquad::highpass(double cutoff_hz, double q) {
  const Rbj r(cutoff_hz, q);
  return normalised((1 + r.cosw) / 2, -(1 + r.cosw), (1 + r.cosw) / 2, 1 + r.alpha, -2 * r.cosw,
                    1 - r.alpha);
}

Biquad Biquad::bandpass(double centre_hz, double q) {
  const Rbj r(centre_hz, q);
  return normalised(r.alpha, 0, -r.alpha, 1 + r.alpha, -2 * r.cosw, 1 - r.alpha);
}

Biquad Biquad::peaking(double centre_hz, double q, double gain_db) {
  const Rbj r(centre_hz, q);
  // Half the decibels go into a, because the gain at the centre is the ratio of alpha * a to alpha
  // / a, which is a squared. For 6 dB, a is about 1.41 and the centre gain about 2.
  const double a = std::pow(10.0, gain_db / 40.0);
  return normalised(1 + r.alpha * a, -2 * r.cosw, 1 - r.alpha * a, 1 + r.alpha / a, -2 * r.cosw,
                    1 - r.alpha / a);
}

void Biquad::apply(Signal& signal) const {
  // History is held in double and starts from silence; y1 and y2 keep the output before it is
  // rounded to float.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& v : signal) {
    const double x = v;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    v = static_cast<float>(y);
  }
}

void lowpass(Signal& signal, double cutoff_hz) { Biquad::lowpass(cutoff_hz).apply(signal); }

void highpass(Signal& signal, double cutoff_hz) { Biquad::highpass(cutoff_hz).apply(signal); }

void fade(Signal& signal, double in_seconds, double out_seconds) {
  const std::size_t n = signal.size();
  const auto in = std::min<std::size_t>(n, static_cast<std::size_t>(in_seconds * kSampleRate));
  const auto out = std::min<std::size_t>(n, static_cast<std::size_t>(out_seconds * kSampleRate));
  // The first sample becomes exactly zero. A zero length skips the loop, and with it the division
  // by zero.
  for (std::size_t i = 0; i < in; ++i) signal[i] *= static_cast<float>(i) / static_cast<float>(in);
  for (std::size_t i = 0; i < out; ++i) {
    signal[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
  }
}

Signal convolve(const Signal& a, const Signal& b) {
  if (a.empty() || b.empty()) return {};
  const std::size_t length = a.size() + b.size() - 1;
  // Multiplying spectra gives a circular convolution, so both inputs are zero-padded to at least
  // the full result length to stop the tail wrapping onto the start. Lengths 5 and 3 need 7
  // samples and get a transform of 8.
  const int size = cv::getOptimalDFTSize(static_cast<int>(length));
  cv::Mat fa = cv::Mat::zeros(1, size, CV_32F);
  cv::Mat fb = cv::Mat::zeros(1, size, CV_32F);
  std::copy(a.begin(), a.end(), fa.ptr<float>());
  std::copy(b.begin(), b.end(), fb.ptr<float>());
  cv::dft(fa, fa);
  cv::dft(fb, fb);
  cv::Mat product;
  cv::mulSpectrums(fa, fb, product, 0);
  // DFT_SCALE divides by the transform size, which the forward and inverse pair would otherwise
  // leave in as a factor.
  cv::dft(product, product, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
  const float* p = product.ptr<float>();
  return Signal(p, p + length);
}

Signal resample_linear(const Signal& signal, double ratio) {
  if (signal.empty() || ratio <= 0.0) return {};
  Signal source = signal;
  // Shrinking lowers the highest frequency the output can hold, so content above it must go first
  // or it would alias. At ratio 0.5 the cutoff is 10800 Hz, under the new limit of 12000 Hz.
  if (ratio < 1.0) lowpass(source, 0.45 * kSampleRate * ratio);
  const auto n = static_cast<std::size_t>(static_cast<double>(source.size()) * ratio);
  Signal out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double pos = static_cast<double>(i) / ratio;
    const auto k = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    // Both indices are held at the last sample, since the final positions can fall beyond it. Four
    // samples at ratio 2 give eight, and the last reads position 3.5, where the neighbour at index
    // 4 does not exist.
    const float x0 = source[std::min(k, source.size() - 1)];
    const float x1 = source[std::min(k + 1, source.size() - 1)];
    out[i] = static_cast<float>(x0 + (x1 - x0) * frac);
  }
  return out;
}

}  // namespace vz_synth
