#include "vezureda_dederoza/detection/shots/reload_classification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// mean-sigmoid-reload scores sigmoid(10 (mean of the spectrogram - 1)): near 0 for silence, near
// 1 for steady noise (the mean grows with the share of the window the noise covers).
ModelHandle fixture(const char* name) {
  return OnnxModel::load(std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models" / name);
}

Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

void add_noise(SampleArray& samples, double from, double to, double amplitude) {
  std::mt19937 generator(5);
  std::normal_distribution<double> normal(0.0, amplitude * 32768.0);
  for (auto n = std::lround(from * 48000); n < std::lround(to * 48000); ++n) {
    samples[n] = static_cast<std::int16_t>(std::clamp(std::lround(normal(generator)), -32768L, 32767L));
  }
}

TEST(ReloadIntervalTest, GapsWithinOneString) {
  const struct {
    const char* name;
    std::vector<Time> shots;
    std::vector<Time> beeps;
    std::vector<ReloadInterval> expected;
  } cases[] = {
      {"0.4 s is too short", {t(10), t(104, 10)}, {t(0)}, {}},
      {"0.45 s is long enough", {t(10), t(1045, 100)}, {t(0)}, {{t(10), t(1045, 100)}}},
      {"10.0 s is still a gap", {t(10), t(20)}, {t(0)}, {{t(10), t(20)}}},
      {"10.01 s is not", {t(10), t(2001, 100)}, {t(0)}, {}},
      {"repeats and order do not matter", {t(12), t(10), t(10)}, {t(0), t(0)}, {{t(10), t(12)}}},
      {"a beep inside starts a new string", {t(195, 10), t(21)}, {t(0), t(20)}, {}},
      {"a beep at the left shot does not", {t(195, 10), t(21)}, {t(195, 10)}, {{t(195, 10), t(21)}}},
      {"a beep at the right shot does", {t(195, 10), t(21)}, {t(0), t(21)}, {}},
      {"no gap before the first beep", {t(1), t(2), t(4), t(5)}, {t(3)}, {{t(4), t(5)}}},
      {"without beeps every gap counts", {t(1), t(2)}, {}, {{t(1), t(2)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reload_candidate_intervals(c.shots, c.beeps), c.expected);
  }
}

TEST(ReloadWindowTest, Placement) {
  // 10.0 -> 10.45 s: the usable stretch 10.08..10.37 s is shorter than a window, so one window
  // centred on it (centre 10.225 s).
  EXPECT_EQ(reload_audio_window_starts({t(10), t(1045, 100)}), std::vector<long long>{475440});
  // Close to the start of the recording the centred window starts before sample 0.
  EXPECT_EQ(reload_audio_window_starts({t(0), t(1, 2)}), std::vector<long long>{-3360});

  // 10.0 -> 12.0 s: 13 windows from 10.08 s every 0.1 s; the last (11.28 s) ends at 11.92 s.
  const auto two_seconds = reload_audio_window_starts({t(10), t(12)});
  ASSERT_EQ(two_seconds.size(), 13u);
  for (std::size_t i = 0; i < two_seconds.size(); ++i) EXPECT_EQ(two_seconds[i], 483840 + 4800 * (long long)i);

  // 10.0 -> 12.05 s: the step misses the last fitting start, which is added.
  const auto uneven = reload_audio_window_starts({t(10), t(1205, 100)});
  ASSERT_EQ(uneven.size(), 14u);
  EXPECT_EQ(uneven[12], 541440);
  EXPECT_EQ(uneven[13], 543840);

  // 10.0 -> 20.0 s: 93 fitting starts, 32 kept from the first to the last, evenly spread.
  const auto long_gap = reload_audio_window_starts({t(10), t(20)});
  ASSERT_EQ(long_gap.size(), 32u);
  EXPECT_EQ(long_gap.front(), 483840);
  EXPECT_EQ(long_gap[1], 483840 + 3 * 4800);   // position round(92 / 31) = 3
  EXPECT_EQ(long_gap[16], 483840 + 47 * 4800);  // round(16 * 92 / 31) = round(47.48)
  EXPECT_EQ(long_gap.back(), 956160 - 30720);
}

TEST(ReloadSpectrogramTest, ToneOnItsBin) {
  // 3000 Hz sits on bin 32 (row 30); the Hann window gives it a magnitude of A N / 4 = 64 at
  // amplitude 0.5, its neighbours half that, and leaves far bins almost empty.
  SampleArray samples(48000, 0);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * 3000.0 * n / 48000.0)));
  }
  const std::vector<float> spectrogram = reload_audio_spectrogram(samples, 4800);
  ASSERT_EQ(spectrogram.size(), 127u * 126u);
  auto at = [&](int row, int column) { return spectrogram[static_cast<std::size_t>(row) * 126 + column]; };
  for (const int column : {0, 77, 125}) {
    EXPECT_NEAR(at(30, column), std::log(1.0 + 8.0 * 64.0), 0.01);
    EXPECT_NEAR(at(29, column), std::log(1.0 + 8.0 * 32.0), 0.01);
    EXPECT_LT(at(100, column), 0.1);
  }
  // Outside the recording everything is silent: ln(1 + 0) = 0.
  const std::vector<float> outside = reload_audio_spectrogram(samples, 48000);
  EXPECT_TRUE(std::all_of(outside.begin(), outside.end(), [](float v) { return v == 0.0f; }));
}

TEST(ReloadClassificationTest, NoisyGapBecomesAReloadAtItsNoisiestWindow) {
  // Shots at 1.0, 1.2 | 3.0, 3.2 | 6.0, 6.2 s after a beep at 0.5 s. The gaps 1.2 -> 3.0 s and
  // 3.2 -> 6.0 s are candidates. Noise fills 2.3..3.0 s, so the last window of the first gap
  // (2.28..2.92 s, centre 2.6 s) covers most of it; the noise is quiet enough that the windows
  // before it score clearly lower. The second gap stays silent.
  SampleArray samples(7 * 48000, 0);
  add_noise(samples, 2.3, 3.0, 0.03);
  const std::vector<Time> shots{t(1), t(6, 5), t(3), t(16, 5), t(6), t(31, 5)};
  const ModelHandle model = fixture("mean-sigmoid-reload.onnx");

  const auto detections = classify_reload_intervals(samples, shots, {t(1, 2)}, 0.6, model);
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].interval_start, t(6, 5));
  EXPECT_EQ(detections[0].interval_end, t(3));
  EXPECT_EQ(detections[0].detected_at, t(13, 5));
  EXPECT_GT(detections[0].confidence, 0.9);

  // Above the best probability nothing is reported; without candidate gaps the network is not
  // even needed.
  EXPECT_TRUE(classify_reload_intervals(samples, shots, {t(1, 2)}, 0.99999, model).empty());
  EXPECT_TRUE(classify_reload_intervals(samples, {t(1)}, {t(0)}, 0.6, nullptr).empty());
}

TEST(ReloadClassificationTest, NetworkFailuresEndTheAnalysis) {
  const SampleArray samples(4 * 48000, 0);
  const struct {
    const char* model;
    const char* message;
  } cases[] = {
      {"wrong-count-reload.onnx", "The reload audio classifier returned an unexpected number of results."},
      {"narrow-input-reload.onnx",
       "OpenCV could not run the bundled reload audio classifier. Pass --disable-reload-classifier to omit "
       "automatic reload marking."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    try {
      classify_reload_intervals(samples, {t(1), t(2), t(3)}, {t(0)}, 0.6, fixture(c.model));
      FAIL() << "no failure";
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
