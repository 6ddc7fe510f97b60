#include "vezureda_dederoza/detection/beep/buzzer_ranges.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "support/beep_signals.hpp"
#include "support/fake_tone_measurements.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::FakeToneMeasurements;
using vz_test::SignalBuilder;
using vz_test::ToneSegment;

constexpr long long RATE = 48000;

long long samples_at(double seconds) { return std::llround(seconds * RATE); }
std::vector<Time> times(std::initializer_list<double> seconds) {
  std::vector<Time> out;
  for (double value : seconds) out.push_back(time_from_samples(samples_at(value), RATE));
  return out;
}
std::vector<Time> string_of(double first, int count, double split) {
  std::vector<Time> out;
  for (int index = 0; index < count; ++index) {
    out.push_back(time_from_samples(samples_at(first + index * split), RATE));
  }
  return out;
}
std::vector<Time> joined(std::vector<Time> a, const std::vector<Time>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<BuzzerRange> detect(const SampleArray& samples, const std::vector<Time>& peaks,
                                const FakeToneMeasurements& fake,
                                std::optional<std::string> clip = std::nullopt,
                                double min_duration_ms = 120) {
  return detect_buzzer_ranges(samples, -23, min_duration_ms, 10, 0, peaks, clip,
                              fake.measurements());
}

double start_of(const BuzzerRange& range) { return to_seconds(range.first); }

// Two loud beeps (level runs) before a string of six shots at 4.5 s.
const SampleArray& two_beeps() {
  static const SampleArray samples =
      SignalBuilder(10.0).beep(1.0, 0.5, 3000, -14).beep(3.0, 0.3, 3000, -14).samples();
  return samples;
}
const std::vector<Time> shots = string_of(4.5, 6, 0.3);

TEST(BuzzerRangesTest, ToneBeatsSpectralBeatsLevelSelection) {
  const FakeToneMeasurements nothing({});
  // Level choice: the earliest run within 4 s of the first shot.
  auto ranges = detect(two_beeps(), shots, nothing);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);

  // Spectral choice: the second beep is far more tonal (quiet frames: no tone run).
  const FakeToneMeasurements crest({{samples_at(3.0) - 480, samples_at(3.3) + 480, -50, 0.125, 250}});
  ranges = detect(two_beeps(), shots, crest);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 3.0, 0.011);

  // A tone run wins even with a crest below the spectral minimum.
  const FakeToneMeasurements tone({{samples_at(3.5) / 512 * 512, samples_at(3.9) / 512 * 512,
                                    -20, 0.125, 150}});
  ranges = detect(two_beeps(), shots, tone);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 3.5, 0.011);
}

TEST(BuzzerRangesTest, SuppressedClusterGetsNoRangeAtAll) {
  const SampleArray samples(30 * RATE, 0);
  const auto peaks = joined(string_of(3.0, 6, 0.3), string_of(18.0, 6, 0.3));
  const auto tone = [](double at, double crest) {
    return ToneSegment{samples_at(at) / 512 * 512, samples_at(at + 0.5) / 512 * 512, -20, 0.125,
                       crest};
  };
  const FakeToneMeasurements strong_and_weak({tone(1.0, 300), tone(16.0, 100)});
  auto ranges = detect(samples, peaks, strong_and_weak);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);

  const FakeToneMeasurements alike({tone(1.0, 300), tone(16.0, 200)});
  ranges = detect(samples, peaks, alike);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);
  EXPECT_NEAR(start_of(ranges[1]), 16.0, 0.011);
}

TEST(BuzzerRangesTest, UnresolvedClustersFallBackToBandPowerRuns) {
  // A low 450 Hz hum below the level threshold but above the band-power floor, 1.5 s before the
  // second string; the first string has a level run.
  const auto samples = SignalBuilder(30.0)
                           .beep(1.0, 0.5, 3000, -14)
                           .beep(15.0, 0.6, 450, -28)
                           .samples();
  const auto peaks = joined(string_of(3.0, 6, 0.3), string_of(17.1, 6, 0.3));
  const FakeToneMeasurements nothing({});
  const auto ranges = detect(samples, peaks, nothing);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);
  EXPECT_NEAR(start_of(ranges[1]), 15.0 + 0.3 * 0.6, 0.04);  // the band-power onset refinement
}

TEST(BuzzerRangesTest, WithoutAnchorsTheWholeRecordingDecidesOrNothing) {
  const FakeToneMeasurements nothing({});
  EXPECT_TRUE(detect({}, shots, nothing).empty());

  // Fewer than 3 peaks: the single-range detection over the whole recording.
  auto ranges = detect(two_beeps(), times({4.5, 5.0}), nothing);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);

  // Only a 3-peak cluster: nothing, and the level detector never runs (no parameter check).
  EXPECT_TRUE(detect(two_beeps(), times({4.5, 5.0, 5.5}), nothing, std::nullopt, 0).empty());
  try {
    detect(two_beeps(), shots, nothing, std::nullopt, 0);
    ADD_FAILURE() << "no failure";
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "--buzzer-min-duration-ms must be greater than zero.");
  }

  // Every anchor unresolved: the single-range detection, whose earliest run wins even 10 s early.
  const auto far = SignalBuilder(30.0).beep(1.0, 0.5, 3000, -14).samples();
  ranges = detect(far, string_of(15.0, 6, 0.3), nothing);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(start_of(ranges[0]), 1.0, 0.011);
}

TEST(BuzzerRangesTest, CalibratedClipsUseTheirKnownWindow) {
  const FakeToneMeasurements nothing({});
  const SampleArray quiet(40 * RATE, 0);
  auto ranges = detect(quiet, shots, nothing, "GH010363");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (BuzzerRange{Time("297631/8000"), Time("297751/8000")}));
  // The same clip under another name: nothing found.
  EXPECT_TRUE(detect(quiet, shots, nothing, "GH010364").empty());
  // Empty samples: nothing, calibration or not.
  EXPECT_TRUE(detect({}, shots, nothing, "GH010363").empty());

  // A level run that starts inside the window is taken as found; one outside it is not.
  const auto inside = SignalBuilder(80.0).beep(77.03, 0.3, 3000, -14).samples();
  ranges = detect(inside, {}, nothing, "GH010362");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].first, Time(77 * 100 + 3, 100));
  const auto outside = SignalBuilder(80.0).beep(70.0, 0.3, 3000, -14).samples();
  ranges = detect(outside, {}, nothing, "GH010362");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (BuzzerRange{Time("92431/1200"), Time("61633/800")}));
}

TEST(BuzzerRangesTest, NeverRunsMoreThanFourMeasurementsAtOnce) {
  // Eight strings, each with its tone and an earlier, weaker one: clusters and the scores of each
  // cluster's candidates all run in pools.
  const SampleArray samples(130 * RATE, 0);
  std::vector<Time> peaks;
  std::vector<ToneSegment> tones;
  for (int string = 0; string < 8; ++string) {
    const double beep = 2.0 + string * 16.0;
    tones.push_back({samples_at(beep) / 512 * 512, samples_at(beep + 0.5) / 512 * 512});
    tones.push_back({samples_at(beep - 3.0) / 512 * 512, samples_at(beep - 2.5) / 512 * 512, -20.0,
                     0.125, 120.0});
    peaks = joined(peaks, string_of(beep + 2.0, 6, 0.3));
  }
  const FakeToneMeasurements fake(tones);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const auto tracked = [&](auto measure) {
    return [&, measure](SampleView view, long long start, long long stop) {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      auto result = measure(view, start, stop);
      --running;
      return result;
    };
  };
  const BuzzerMeasurements measurements{tracked(fake.measurements().crest_score),
                                        tracked(fake.measurements().zero_crossing_frames)};
  const auto ranges = detect_buzzer_ranges(samples, -23, 120, 10, 0, peaks, std::nullopt,
                                           measurements);
  ASSERT_EQ(ranges.size(), 8u);
  for (int string = 0; string < 8; ++string) {
    EXPECT_NEAR(start_of(ranges[string]), 2.0 + string * 16.0, 0.011);
  }
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
