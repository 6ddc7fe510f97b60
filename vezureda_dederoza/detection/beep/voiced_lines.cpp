#include "vezureda_dederoza/detection/beep/voiced_lines.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>

#include "vezureda_dederoza/detection/beep/tone_lines.hpp"

namespace vezureda_dederoza::detection {
namespace {

// The frame zero-padded to twice its length: its autocorrelation does not wrap around.
constexpr int kPadded = 2 * BEEP_SPECTRUM_SAMPLES;
constexpr double kBinHz = static_cast<double>(DEFAULT_ANALYSIS_SAMPLE_RATE) / kPadded;
// The line's own bins: its main lobe, +-2 bins of the frame's spectrum.
constexpr int kLineHalfWidth = 4;
const int kShortestLag = static_cast<int>(std::lround(DEFAULT_ANALYSIS_SAMPLE_RATE / VOICE_HIGHEST_FUNDAMENTAL_HZ));
const int kLongestLag = static_cast<int>(std::lround(DEFAULT_ANALYSIS_SAMPLE_RATE / VOICE_LOWEST_FUNDAMENTAL_HZ));
// A period's peak must reach nine tenths of the strongest one to be the fundamental's (the shorter
// of two strong lags): the autocorrelation of a voice peaks again at two and three periods.
constexpr double kFundamentalShare = 0.9;

const std::vector<double>& hann() {
  static const std::vector<double> window = [] {
    std::vector<double> w(BEEP_SPECTRUM_SAMPLES);
    for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
      w[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (BEEP_SPECTRUM_SAMPLES - 1));
    }
    return w;
  }();
  return window;
}

// The window's own autocorrelation over lags 0..kLongestLag, 1 at lag 0: what a windowed frame's
// autocorrelation is divided by, so that a periodic sound reaches 1 at every lag of its period.
const std::vector<double>& window_autocorrelation() {
  static const std::vector<double> values = [] {
    const std::vector<double>& w = hann();
    std::vector<double> r(static_cast<std::size_t>(kLongestLag) + 2);
    for (std::size_t lag = 0; lag < r.size(); ++lag) {
      double sum = 0.0;
      for (std::size_t n = 0; n + lag < w.size(); ++n) sum += w[n] * w[n + lag];
      r[lag] = sum;
    }
    const double zero = r[0];
    for (double& value : r) value /= zero;
    return r;
  }();
  return values;
}

}  // namespace

bool line_is_voice_harmonic(SampleView samples, long long frame, double line_hz) {
  const long long start = tone_frame_start(frame);
  if (frame < 0 || start + BEEP_SPECTRUM_SAMPLES > static_cast<long long>(samples.size())) return false;
  cv::Mat padded = cv::Mat::zeros(1, kPadded, CV_64F);
  const std::vector<double>& w = hann();
  for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
    padded.at<double>(0, n) = w[static_cast<std::size_t>(n)] * samples[static_cast<std::size_t>(start + n)];
  }
  cv::Mat spectrum;
  cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);
  const auto power = [&](int bin) {
    const auto value = spectrum.at<cv::Vec2d>(0, bin);
    return value[0] * value[0] + value[1] * value[1];
  };

  // A voice's first formant region carries more than any of its harmonics at 1.5-5 kHz.
  const int lowest = static_cast<int>(std::ceil(VOICE_BAND_LOWEST_HZ / kBinHz));
  const int highest = static_cast<int>(std::floor(VOICE_BAND_HIGHEST_HZ / kBinHz));
  const int line_bin = static_cast<int>(std::lround(line_hz / kBinHz));
  double line_energy = 0.0;
  for (int bin = line_bin - kLineHalfWidth; bin <= line_bin + kLineHalfWidth; ++bin) {
    if (bin > 0 && bin < kPadded / 2) line_energy += power(bin);
  }
  cv::Mat band = cv::Mat::zeros(1, kPadded, CV_64FC2);
  double band_energy = 0.0;
  for (int bin = lowest; bin <= highest; ++bin) {
    const double p = power(bin);
    band_energy += p;
    band.at<cv::Vec2d>(0, bin)[0] = p;
    band.at<cv::Vec2d>(0, kPadded - bin)[0] = p;
  }
  if (!(band_energy > line_energy)) return false;

  // The band's autocorrelation (the inverse transform of its power), per lag of the window's own.
  cv::Mat correlation;
  cv::dft(band, correlation, cv::DFT_INVERSE | cv::DFT_SCALE);
  const std::vector<double>& window = window_autocorrelation();
  const double zero = correlation.at<cv::Vec2d>(0, 0)[0];
  if (!(zero > 0.0)) return false;
  std::vector<double> r(static_cast<std::size_t>(kLongestLag) + 2);
  for (std::size_t lag = 0; lag < r.size(); ++lag) {
    r[lag] = correlation.at<cv::Vec2d>(0, static_cast<int>(lag))[0] / zero / window[lag];
  }
  double strongest = 0.0;
  for (int lag = kShortestLag; lag <= kLongestLag; ++lag) strongest = std::max(strongest, r[static_cast<std::size_t>(lag)]);
  if (strongest < VOICE_MIN_PERIODICITY) return false;
  for (int lag = kShortestLag; lag <= kLongestLag; ++lag) {
    const auto i = static_cast<std::size_t>(lag);
    if (!(r[i] >= kFundamentalShare * strongest && r[i] >= r[i - 1] && r[i] >= r[i + 1])) continue;
    // The period between samples: a parabola through the three values.
    const double curvature = r[i - 1] - 2.0 * r[i] + r[i + 1];
    const double offset = curvature < 0.0 ? std::clamp(0.5 * (r[i - 1] - r[i + 1]) / curvature, -0.5, 0.5) : 0.0;
    const double fundamental = DEFAULT_ANALYSIS_SAMPLE_RATE / (lag + offset);
    const double harmonic = line_hz / fundamental;
    return std::abs(harmonic - std::round(harmonic)) <= VOICE_HARMONIC_TOLERANCE;
  }
  return false;
}

}  // namespace vezureda_dederoza::detection
