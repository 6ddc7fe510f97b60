#include "vezureda_dederoza/detection/beep/tone_lines.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <opencv2/core.hpp>

namespace vezureda_dederoza::detection {
namespace {

constexpr double kBinHz = static_cast<double>(DEFAULT_ANALYSIS_SAMPLE_RATE) / BEEP_SPECTRUM_SAMPLES;
const int kLowestBin = static_cast<int>(std::lround(BEEP_LOWEST_HZ / kBinHz));
const int kHighestBin = static_cast<int>(std::lround(BEEP_HIGHEST_HZ / kBinHz));
// The bins whose power is needed: the band and every neighbour of its edges.
const int kFirstBin = kLowestBin - BEEP_LINE_NEIGHBOURHOOD_BINS;
const int kLastBin = kHighestBin + BEEP_LINE_NEIGHBOURHOOD_BINS;
// Frames transformed together (one call of the FFT over the rows of a block).
constexpr int kBlockFrames = 64;

const std::vector<float>& hann_window() {
  static const std::vector<float> window = [] {
    std::vector<float> w(BEEP_SPECTRUM_SAMPLES);
    for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
      w[static_cast<std::size_t>(n)] = static_cast<float>(
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (BEEP_SPECTRUM_SAMPLES - 1)));
    }
    return w;
  }();
  return window;
}

// A full-scale sine's magnitude in its bin: amplitude x the window's sum / 2.
double full_scale_magnitude() {
  static const double magnitude = [] {
    double sum = 0.0;
    for (const float w : hann_window()) sum += w;
    return 32767.0 * sum / 2.0;
  }();
  return magnitude;
}

double power_db(double power) {
  const double reference = full_scale_magnitude() * full_scale_magnitude();
  return power > 0.0 ? 10.0 * std::log10(power / reference) : -std::numeric_limits<double>::infinity();
}

// The lines of one spectrum, given as dB levels of bins kFirstBin..kLastBin.
std::vector<ToneLine> lines_of(const std::vector<double>& level) {
  const auto at = [&](int bin) { return level[static_cast<std::size_t>(bin - kFirstBin)]; };
  std::vector<ToneLine> lines;
  for (int bin = kLowestBin; bin <= kHighestBin; ++bin) {
    const double centre = at(bin);
    if (!(centre > at(bin - 1) && centre >= at(bin + 1))) continue;
    double neighbour = -std::numeric_limits<double>::infinity();
    for (int d = BEEP_LINE_CLEARANCE_BINS; d <= BEEP_LINE_NEIGHBOURHOOD_BINS; ++d) {
      neighbour = std::max({neighbour, at(bin - d), at(bin + d)});
    }
    const double isolation = centre - neighbour;
    if (!(isolation >= BEEP_LINE_MIN_ISOLATION_DB)) continue;
    // The peak between bins: a parabola through the three levels.
    const double a = at(bin - 1);
    const double c = at(bin + 1);
    const double curvature = a - 2.0 * centre + c;
    const double offset =
        std::isfinite(curvature) && curvature < 0.0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
    lines.push_back({bin, (bin + offset) * kBinHz, centre, isolation});
  }
  std::sort(lines.begin(), lines.end(),
            [](const ToneLine& x, const ToneLine& y) { return x.level_db > y.level_db; });
  return lines;
}

}  // namespace

long long tone_frame_start(long long frame) { return frame * BEEP_SPECTRUM_HOP_SAMPLES; }

long long tone_frame_centre(long long frame) { return tone_frame_start(frame) + BEEP_SPECTRUM_SAMPLES / 2; }

std::vector<ToneLineFrame> find_tone_lines(SampleView samples, long long stop) {
  stop = std::min<long long>(stop, static_cast<long long>(samples.size()));
  std::vector<ToneLineFrame> found;
  if (stop < BEEP_SPECTRUM_SAMPLES) return found;
  const long long frames = (stop - BEEP_SPECTRUM_SAMPLES) / BEEP_SPECTRUM_HOP_SAMPLES + 1;
  const std::vector<float>& window = hann_window();
  cv::Mat block(kBlockFrames, BEEP_SPECTRUM_SAMPLES, CV_32F);
  cv::Mat spectrum;
  std::vector<double> level(static_cast<std::size_t>(kLastBin - kFirstBin + 1));
  for (long long first = 0; first < frames; first += kBlockFrames) {
    const int rows = static_cast<int>(std::min<long long>(kBlockFrames, frames - first));
    cv::Mat input = block.rowRange(0, rows);
    for (int r = 0; r < rows; ++r) {
      const std::int16_t* x = samples.data() + tone_frame_start(first + r);
      float* row = input.ptr<float>(r);
      for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) row[n] = window[static_cast<std::size_t>(n)] * x[n];
    }
    cv::dft(input, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
    for (int r = 0; r < rows; ++r) {
      const auto* bins = spectrum.ptr<cv::Vec2f>(r);
      for (int bin = kFirstBin; bin <= kLastBin; ++bin) {
        const double re = bins[bin][0];
        const double im = bins[bin][1];
        level[static_cast<std::size_t>(bin - kFirstBin)] = power_db(re * re + im * im);
      }
      std::vector<ToneLine> lines = lines_of(level);
      if (!lines.empty()) found.push_back({first + r, std::move(lines)});
    }
  }
  return found;
}

double tone_bin_level_db(SampleView samples, long long frame, int bin) {
  const long long start = tone_frame_start(frame);
  if (frame < 0 || start + BEEP_SPECTRUM_SAMPLES > static_cast<long long>(samples.size())) {
    return -std::numeric_limits<double>::infinity();
  }
  const std::vector<float>& window = hann_window();
  const double step = -2.0 * std::numbers::pi * bin / BEEP_SPECTRUM_SAMPLES;
  std::complex<double> sum = 0.0;
  for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
    sum += static_cast<double>(window[static_cast<std::size_t>(n)]) *
           samples[static_cast<std::size_t>(start + n)] * std::polar(1.0, step * n);
  }
  return power_db(std::norm(sum));
}

}  // namespace vezureda_dederoza::detection
