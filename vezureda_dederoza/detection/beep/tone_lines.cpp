#include "vezureda_dederoza/detection/beep/tone_lines.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <opencv2/core.hpp>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"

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

// How far a prefilter's power comparison is loosened before it may rule a bin out: far more than
// the rounding of power_db (a few units in the last place of a level under 1000 dB, relative error
// under 1e-13), far less than any margin the decisions keep. A bin the prefilter passes is decided
// on its dB levels exactly as before; a bin it rules out is one whose dB comparison fails too.
constexpr double kPrefilterSlack = 1.0 - 1e-6;

// The lines of one spectrum, given as powers (squared magnitudes) of bins kFirstBin..kLastBin.
// The decisions read dB levels; only the bins around a bin that can still be a line are turned
// into dB (a logarithm per bin of every frame would cost more than the transform).
std::vector<ToneLine> lines_of(const std::vector<double>& power) {
  const auto power_at = [&](int bin) { return power[static_cast<std::size_t>(bin - kFirstBin)]; };
  const auto at = [&](int bin) { return power_db(power_at(bin)); };
  const double isolation_ratio = std::pow(10.0, BEEP_LINE_MIN_ISOLATION_DB / 10.0) * kPrefilterSlack;
  std::vector<ToneLine> lines;
  for (int bin = kLowestBin; bin <= kHighestBin; ++bin) {
    // The power-domain prefilter: a silent bin is no peak (its level is -infinity), and a bin
    // clearly under a side neighbour or within the isolation of any neighbour is none either.
    const double p = power_at(bin);
    if (!(p > 0.0) || p < power_at(bin - 1) * kPrefilterSlack || p < power_at(bin + 1) * kPrefilterSlack) {
      continue;
    }
    bool clear = true;
    for (int d = BEEP_LINE_CLEARANCE_BINS; d <= BEEP_LINE_NEIGHBOURHOOD_BINS && clear; ++d) {
      clear = p >= power_at(bin - d) * isolation_ratio && p >= power_at(bin + d) * isolation_ratio;
    }
    if (!clear) continue;
    // The decision on the levels.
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

// The lines of the frames first .. first + rows - 1 (one block), in frame order.
std::vector<ToneLineFrame> block_lines(SampleView samples, long long first, int rows) {
  const std::vector<float>& window = hann_window();
  // Per thread, reused from block to block (a block's two buffers are 1 MB).
  thread_local cv::Mat input;
  thread_local cv::Mat spectrum;
  input.create(rows, BEEP_SPECTRUM_SAMPLES, CV_32F);
  for (int r = 0; r < rows; ++r) {
    const std::int16_t* x = samples.data() + tone_frame_start(first + r);
    float* row = input.ptr<float>(r);
    for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) row[n] = window[static_cast<std::size_t>(n)] * x[n];
  }
  // The packed real transform: per row Re(0), then Re(k), Im(k) for k = 1 .. N/2 - 1, then
  // Re(N/2); bin k's pair starts at 2k - 1. Its values are those the complex output repeats.
  cv::dft(input, spectrum, cv::DFT_ROWS);
  static_assert(BEEP_SPECTRUM_SAMPLES % 2 == 0);
  std::vector<double> power(static_cast<std::size_t>(kLastBin - kFirstBin + 1));
  std::vector<ToneLineFrame> found;
  for (int r = 0; r < rows; ++r) {
    const float* packed = spectrum.ptr<float>(r);
    for (int bin = kFirstBin; bin <= kLastBin; ++bin) {
      const double re = packed[2 * bin - 1];
      const double im = packed[2 * bin];
      power[static_cast<std::size_t>(bin - kFirstBin)] = re * re + im * im;
    }
    std::vector<ToneLine> lines = lines_of(power);
    if (!lines.empty()) found.push_back({first + r, std::move(lines)});
  }
  return found;
}

}  // namespace

long long tone_frame_start(long long frame) { return frame * BEEP_SPECTRUM_HOP_SAMPLES; }

long long tone_frame_centre(long long frame) { return tone_frame_start(frame) + BEEP_SPECTRUM_SAMPLES / 2; }

std::vector<ToneLineFrame> find_tone_lines(SampleView samples, long long stop, std::size_t workers) {
  static_assert(BEEP_LINE_NEIGHBOURHOOD_BINS < BEEP_LOWEST_HZ / kBinHz &&
                BEEP_HIGHEST_HZ / kBinHz + BEEP_LINE_NEIGHBOURHOOD_BINS < BEEP_SPECTRUM_SAMPLES / 2);
  stop = std::min<long long>(stop, static_cast<long long>(samples.size()));
  std::vector<ToneLineFrame> found;
  if (stop < BEEP_SPECTRUM_SAMPLES) return found;
  const long long frames = (stop - BEEP_SPECTRUM_SAMPLES) / BEEP_SPECTRUM_HOP_SAMPLES + 1;
  std::vector<long long> blocks;
  for (long long first = 0; first < frames; first += kBlockFrames) blocks.push_back(first);
  // Blocks are independent: each worker transforms whole blocks; the results keep frame order.
  const std::vector<std::vector<ToneLineFrame>> per_block = map_bounded(
      blocks,
      [&](long long first) {
        return block_lines(samples, first, static_cast<int>(std::min<long long>(kBlockFrames, frames - first)));
      },
      workers == 0 ? analysis_workers() : workers);
  for (const std::vector<ToneLineFrame>& block : per_block) {
    found.insert(found.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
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
