// The tone lines as the straightforward computation gives them (the full complex spectrum of every
// frame, every bin's level in dB, the line rules on those levels) equal, value for value, those of
// find_tone_lines, which decides in the power domain first, reads the packed real transform and
// spreads blocks over threads.

#include "vezureda_dederoza/detection/beep/tone_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <opencv2/core.hpp>

#include "support/beep_signals.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Works frame by frame: window, transform, then local peaks that stand clear of their
// surroundings, using dB levels throughout. It needs at least BEEP_SPECTRUM_SAMPLES samples.
// Results are compared for exact equality, so the types and the order of the arithmetic matter:
// even a rewrite that is equal on paper can change the last bits.
std::vector<ToneLineFrame> reference_tone_lines(SampleView samples) {
  constexpr double bin_hz = static_cast<double>(DEFAULT_ANALYSIS_SAMPLE_RATE) / BEEP_SPECTRUM_SAMPLES;
  const int lowest = static_cast<int>(std::lround(BEEP_LOWEST_HZ / bin_hz));
  const int highest = static_cast<int>(std::lround(BEEP_HIGHEST_HZ / bin_hz));
  std::vector<float> window(BEEP_SPECTRUM_SAMPLES);
  double window_sum = 0.0;
  for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
    // A Hann window that reaches zero at both ends, hence the division by the length minus one.
    // Each value is rounded to float first, and the sum adds the rounded values.
    window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (BEEP_SPECTRUM_SAMPLES - 1)));
    window_sum += window[n];
  }
  // A sine of peak A centred on a bin gives a magnitude of A times the window sum over 2, so 0 dB
  // is the power of a full-scale sine.
  const double reference = std::pow(32767.0 * window_sum / 2.0, 2);
  const long long frames =
      (static_cast<long long>(samples.size()) - BEEP_SPECTRUM_SAMPLES) / BEEP_SPECTRUM_HOP_SAMPLES + 1;
  std::vector<ToneLineFrame> found;
  cv::Mat row(1, BEEP_SPECTRUM_SAMPLES, CV_32F);
  cv::Mat spectrum;
  for (long long frame = 0; frame < frames; ++frame) {
    for (int n = 0; n < BEEP_SPECTRUM_SAMPLES; ++n) {
      row.at<float>(0, n) = window[n] * samples[tone_frame_start(frame) + n];
    }
    // Full complex output keeps every bin at its own index, so the lookup below needs no knowledge
    // of a packed layout.
    cv::dft(row, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
    const auto at = [&](int bin) {
      const double re = spectrum.at<cv::Vec2f>(0, bin)[0];
      const double im = spectrum.at<cv::Vec2f>(0, bin)[1];
      const double power = re * re + im * im;
      // A bin without power becomes minus infinity instead of reaching log10. In a silent frame no
      // bin is then greater than its left neighbour, so no line is found.
      return power > 0.0 ? 10.0 * std::log10(power / reference) : -std::numeric_limits<double>::infinity();
    };
    std::vector<ToneLine> lines;
    for (int bin = lowest; bin <= highest; ++bin) {
      const double centre = at(bin);
      // Strict on the left and not on the right, so two equal top bins give one line: in 5, 9, 9,
      // 4 only the first 9 passes.
      if (!(centre > at(bin - 1) && centre >= at(bin + 1))) continue;
      double neighbour = -std::numeric_limits<double>::infinity();
      // The search starts some bins away from the centre because the window spreads a pure tone
      // over the bins next to it, and these must not count against its isolation.
      for (int d = BEEP_LINE_CLEARANCE_BINS; d <= BEEP_LINE_NEIGHBOURHOOD_BINS; ++d) {
        neighbour = std::max({neighbour, at(bin - d), at(bin + d)});
      }
      const double isolation = centre - neighbour;
      if (!(isolation >= BEEP_LINE_MIN_ISOLATION_DB)) continue;
      const double a = at(bin - 1);
      const double c = at(bin + 1);
      // A parabola through the three levels puts the peak between bins. With -6, 0 and -2 dB the
      // curvature is -8 and the offset 0.5 x (-4) / (-8) = 0.25 bin, towards the louder side. A
      // silent neighbour makes the curvature infinite, and the offset stays 0.
      const double curvature = a - 2.0 * centre + c;
      const double offset =
          std::isfinite(curvature) && curvature < 0.0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
      lines.push_back({bin, (bin + offset) * bin_hz, centre, isolation});
    }
    // Loudest first. The comparison goes by position, so this order is part of what is tested.
    std::sort(lines.begin(), lines.end(), [](const ToneLine& x, const ToneLine& y) { return x.level_db > y.level_db; });
    // Frames without a line are left out, so a frame is known by its stored number and not by its
    // place in the list.
    if (!lines.empty()) found.push_back({frame, std::move(lines)});
  }
  return found;
}

// The size checks keep the indexing within both lists. A failed ASSERT leaves only this helper, so
// the test still goes on to the next worker count.
void expect_same_lines(const std::vector<ToneLineFrame>& actual, const std::vector<ToneLineFrame>& expected,
                       const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t f = 0; f < expected.size(); ++f) {
    ASSERT_EQ(actual[f].frame, expected[f].frame) << what;
    ASSERT_EQ(actual[f].lines.size(), expected[f].lines.size()) << what << ", frame " << expected[f].frame;
    for (std::size_t l = 0; l < expected[f].lines.size(); ++l) {
      const ToneLine& a = actual[f].lines[l];
      const ToneLine& e = expected[f].lines[l];
      EXPECT_EQ(a.bin, e.bin) << what << ", frame " << expected[f].frame;
      EXPECT_EQ(a.frequency_hz, e.frequency_hz) << what << ", frame " << expected[f].frame;
      EXPECT_EQ(a.level_db, e.level_db) << what << ", frame " << expected[f].frame;
      EXPECT_EQ(a.isolation_db, e.isolation_db) << what << ", frame " << expected[f].frame;
    }
  }
}

// Beeps (sine and square, loud and near the noise, one near each band edge), a voice, shots and a
// stretch of digital silence (every bin silent), over several blocks of frames.
TEST(ToneLinesTest, EveryThreadCountGivesTheLinesOfTheFullSpectrum) {
  vz_test::SignalBuilder builder(4.0, 7);
  builder.noise(-60.0)
      .beep(0.3, 0.4, 3100.0, -12.0)
      .beep(1.0, 0.2, 1530.0, -40.0, vz_test::BeepWave::square)
      .beep(1.4, 0.3, 4960.0, -52.0)
      .voice(1.8, 0.6, 120.0, 180.0, {{700.0, 150.0, 1.0}, {2400.0, 250.0, 0.5}}, -10.0)
      .shots(2.5, 3, 0.25);
  SampleArray samples = builder.samples();
  // Silences samples 148000 to 184000, about 3.08 to 3.83 s, starting shortly after the last shot
  // at 3.0 s.
  std::fill(samples.begin() + 3 * 48000 + 4000, samples.begin() + 3 * 48000 + 40000, std::int16_t{0});
  const std::vector<ToneLineFrame> expected = reference_tone_lines(samples);
  // Without this, two empty lists would match and the comparison would prove nothing.
  ASSERT_GT(expected.size(), 50U);  // the beeps' frames at least
  // One reference serves all worker counts, so splitting the work may change neither the values
  // nor the order of the frames.
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    expect_same_lines(find_tone_lines(samples, static_cast<long long>(samples.size()), workers), expected,
                      std::to_string(workers) + " worker(s)");
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
