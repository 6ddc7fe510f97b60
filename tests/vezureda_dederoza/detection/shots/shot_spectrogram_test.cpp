#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <random>

#include "vezureda_dederoza/detection/media/f32le.hpp"

namespace vezureda_dederoza::detection {
namespace {

double hann(int n, int size) { return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (size - 1)); }

// Straight from the definition: |sum_n x[n] w[n] e^(-2 pi i k n / N)|.
double naive_bin_magnitude(const std::vector<double>& frame, int k) {
  const int size = static_cast<int>(frame.size());
  std::complex<double> sum = 0.0;
  for (int n = 0; n < size; ++n) {
    sum += frame[n] * hann(n, size) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / size);
  }
  return std::abs(sum);
}

float compressed(double magnitude) { return static_cast<float>(std::log(1.0 + 8.0 * magnitude)); }

TEST(ShotSpectrogramTest, ShapesAndByteForms) {
  SampleArray samples(48000, 100);
  const Time t(1, 2);
  const FloatMatrix short_spectrogram = shot_audio_spectrogram(samples, t);
  const FloatMatrix context = shot_audio_context_spectrogram(samples, t);
  EXPECT_EQ(short_spectrogram.rows, 129);
  EXPECT_EQ(short_spectrogram.cols, 31);
  EXPECT_EQ(context.rows, 129);
  EXPECT_EQ(context.cols, 63);
  const Bytes bytes = shot_audio_spectrogram_bytes(samples, t);
  ASSERT_EQ(bytes.size(), 15996u);
  EXPECT_EQ(floats_from_f32le(bytes), short_spectrogram.values);
  EXPECT_EQ(shot_audio_context_spectrogram_bytes(samples, t).size(), 32508u);
  // Row by row: the first four bytes are bin 0 of frame 0, little-endian.
  float first;
  const unsigned char le[4] = {static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
                               static_cast<unsigned char>(bytes[2]), static_cast<unsigned char>(bytes[3])};
  const std::uint32_t bits = le[0] | (le[1] << 8) | (le[2] << 16) | (static_cast<std::uint32_t>(le[3]) << 24);
  std::memcpy(&first, &bits, 4);
  EXPECT_EQ(first, short_spectrogram.at(0, 0));
}

TEST(ShotSpectrogramTest, PureToneLandsInItsBinWithTheWindowedMagnitude) {
  // 6000 Hz = bin 32 of the 256-point frame, bin 64 of the 512-point frame (band 32 after pooling).
  const double amplitude = 8000.0;
  SampleArray samples(96000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 6000.0 * n / 48000.0)));
  }
  const Time t(1);
  const FloatMatrix spectrogram = shot_audio_spectrogram(samples, t);
  const long long start = 48000 - 1024 + 128 * 12;  // frame 12
  std::vector<double> frame(256);
  for (int n = 0; n < 256; ++n) frame[n] = samples[start + n] / 32768.0;
  for (int k : {0, 31, 32, 33, 100, 128}) {
    EXPECT_NEAR(spectrogram.at(k, 12), compressed(naive_bin_magnitude(frame, k)), 2e-5) << "bin " << k;
  }
  int loudest = 0;
  for (int k = 1; k < 129; ++k) loudest = spectrogram.at(k, 12) > spectrogram.at(loudest, 12) ? k : loudest;
  EXPECT_EQ(loudest, 32);
  // A Hann-windowed sinusoid on a bin centre: magnitude ~ A * sum(w) / 2 = A * 255 / 4.
  EXPECT_NEAR(std::expm1(spectrogram.at(32, 12)) / 8.0, amplitude / 32768.0 * 255.0 / 4.0, 0.01 * 15.6);

  const FloatMatrix context = shot_audio_context_spectrogram(samples, t);
  int loudest_band = 0;
  for (int b = 1; b < 129; ++b) loudest_band = context.at(b, 30) > context.at(loudest_band, 30) ? b : loudest_band;
  EXPECT_EQ(loudest_band, 32);
  std::vector<double> long_frame(512);
  const long long long_start = 48000 - 2048 + 256 * 30;
  for (int n = 0; n < 512; ++n) long_frame[n] = samples[long_start + n] / 32768.0;
  const double pooled = 0.5 * (naive_bin_magnitude(long_frame, 64) + naive_bin_magnitude(long_frame, 65));
  EXPECT_NEAR(context.at(32, 30), compressed(pooled), 2e-5);
  EXPECT_NEAR(context.at(128, 30), compressed(naive_bin_magnitude(long_frame, 256)), 2e-5);
}

TEST(ShotSpectrogramTest, ImpulseAtTimeZeroSeesTheLeadingZeros) {
  // The impulse lands at buffer position 1024 (short) and 2048 (long). Only the frame holding it
  // away from the window's zero ends shows it, as a flat spectrum of height w(n) * amplitude.
  SampleArray samples(48000, 0);
  samples[0] = 16384;
  const double amplitude = 0.5;
  const FloatMatrix spectrogram = shot_audio_spectrogram(samples, Time(0));
  for (int f = 0; f < 31; ++f) {
    // Frame 7 starts at 896, so the impulse is its sample 128; frame 8 starts on it (w(0) = 0).
    const float expected = f == 7 ? compressed(amplitude * hann(128, 256)) : 0.0f;
    for (int k : {0, 1, 64, 128}) EXPECT_NEAR(spectrogram.at(k, f), expected, 1e-6) << "frame " << f << " bin " << k;
  }
  const FloatMatrix context = shot_audio_context_spectrogram(samples, Time(0));
  for (int f = 0; f < 63; ++f) {
    const float expected = f == 7 ? compressed(amplitude * hann(256, 512)) : 0.0f;
    for (int b : {0, 1, 127, 128}) EXPECT_NEAR(context.at(b, f), expected, 1e-6) << "frame " << f << " band " << b;
  }
}

TEST(ShotSpectrogramTest, GainIsClampedToTheSampleRangeBeforeScaling) {
  // A steady level: bin 0 of any inner frame is value * sum(w) = value * 127.5.
  struct Case { std::int16_t sample; double gain_db; double scaled; };
  const Case cases[] = {
      {10000, 0.0, 10000.0 / 32768.0},
      {10000, 6.0, 10000.0 * std::pow(10.0, 0.3) / 32768.0},  // x 1.9953, still in range
      {20000, 6.0, 32767.0 / 32768.0},                       // clamped high
      {-20000, 6.0, -1.0},                                   // clamped low
  };
  for (const Case& c : cases) {
    SampleArray samples(48000, c.sample);
    const FloatMatrix spectrogram = shot_audio_spectrogram(samples, Time(1, 2), c.gain_db);
    EXPECT_NEAR(spectrogram.at(0, 15), compressed(std::abs(c.scaled) * 127.5), 1e-5) << c.sample << " @ " << c.gain_db;
  }
}

TEST(ShotSpectrogramTest, CandidateLevelWindowAndCap) {
  SampleArray samples(4800, 0);
  const Time centre(2400, 48000);
  struct Case { long long index; std::int16_t value; double gain_db; double level; };
  const Case cases[] = {
      {2400 - 288, 16384, 0.0, 16384.0 / 32767.0},  // first sample of the window
      {2400 - 289, 16384, 0.0, 0.0},                // just before it
      {2400 + 287, 16384, 0.0, 16384.0 / 32767.0},  // last sample of the window
      {2400 + 288, 16384, 0.0, 0.0},                // just after it
      {2400, -32768, 0.0, 1.0},                     // capped, not 32768/32767
      {2400, 8192, 6.0, 8192.0 * std::pow(10.0, 0.3) / 32767.0},
      {2400, 30000, 6.0, 1.0},
  };
  for (const Case& c : cases) {
    SampleArray s = samples;
    s[c.index] = c.value;
    EXPECT_DOUBLE_EQ(shot_candidate_level(s, centre, c.gain_db), c.level) << c.index;
  }
  EXPECT_EQ(shot_candidate_level(samples, Time(10)), 0.0);  // window past the end: empty
  EXPECT_EQ(shot_candidate_level({}, Time(0)), 0.0);
}

TEST(ShotSpectrogramTest, CandidateIndexRoundsHalfToEven) {
  // Half-sample times: 0.5, 1.5 and 2.5 samples.
  EXPECT_EQ(shot_candidate_sample_index(time_from_samples(1, 96000)), 0);
  EXPECT_EQ(shot_candidate_sample_index(time_from_samples(3, 96000)), 2);
  EXPECT_EQ(shot_candidate_sample_index(time_from_samples(5, 96000)), 2);
  EXPECT_EQ(shot_candidate_sample_index(Time(7, 4)), 84000);
}

TEST(ShotSpectrogramTest, BatchHoldsEachCandidatesSpectrogramInOrder) {
  SampleArray samples(96000);
  for (std::size_t n = 0; n < samples.size(); ++n) samples[n] = static_cast<std::int16_t>((n * 7919) % 20000 - 10000);
  const std::vector<Time> candidates = {Time(1, 10), Time(1, 2), Time(19, 10)};
  const std::vector<float> batch = shot_audio_spectrogram_batch(samples, candidates, 3.0);
  ASSERT_EQ(batch.size(), 3 * 3999u);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FloatMatrix single = shot_audio_spectrogram(samples, candidates[i], 3.0);
    EXPECT_TRUE(std::equal(single.values.begin(), single.values.end(), batch.begin() + i * 3999)) << i;
  }
}

// A shot as the camera records it: a decaying noise burst at 1 s, `over_db` above full scale
// before clipping; `duller` low-passes it first (a berm echo comes back without the high end).
SampleArray clipped_burst(double over_db, bool duller) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  SampleArray samples(96000);
  const double peak = 32767.0 * std::pow(10.0, over_db / 20.0);
  double low = 0.0;
  for (int n = 0; n < 9600; ++n) {
    double x = noise(random) * std::exp(-n / (0.004 * 48000.0));
    low += 0.25 * (x - low);  // about 2 kHz
    if (duller) x = 2.6 * low;  // about the burst's own spread
    samples[48000 + n] = static_cast<std::int16_t>(std::clamp(std::lround(peak * x / 3.0), -32767L, 32767L));
  }
  return samples;
}

TEST(ShotSpectrogramTest, PeakHighBandTellsAClippedEchoFromItsShot) {
  const Time t(1);
  const SampleArray shot = clipped_burst(12.0, false);
  const SampleArray echo = clipped_burst(4.0, true);  // 8 dB down, still clipped
  ASSERT_EQ(shot_candidate_level(shot, t), 1.0);
  ASSERT_EQ(shot_candidate_level(echo, t), 1.0);
  const double shot_db = shot_peak_high_band_db(shot_audio_spectrogram(shot, t).values);
  EXPECT_LT(shot_peak_high_band_db(shot_audio_spectrogram(echo, t).values), shot_db - 6.0);
  // Relative to the recording's own level: 20 dB quieter, 20 dB less (below clipping).
  const SampleArray loud = clipped_burst(-3.0, false);
  const SampleArray quiet = clipped_burst(-23.0, false);
  EXPECT_NEAR(shot_peak_high_band_db(shot_audio_spectrogram(quiet, t).values),
              shot_peak_high_band_db(shot_audio_spectrogram(loud, t).values) - 20.0, 0.1);
  EXPECT_THROW(shot_peak_high_band_db(std::vector<float>(10)), std::invalid_argument);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
