#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Fixture networks (tests/fixtures/models):
//   steady-timer:      probability 0.97 and onset fraction 0.5 for every window, so the first
//                      window wins and the onset lies 0.6 s after the scan start;
//   onset-level-timer: probability sigmoid(50 (level of frame 0 - 1.5)), 1.0 once a window
//                      starts inside a loud tone; onset fraction 0.125 (0.15 s into the window);
//   silent-timer:      probability 0; wrong-count-timer: two probabilities per window;
//   narrow-input-timer: expects 9 x 8 features, so it cannot run on 9 x 118.
ModelHandle fixture(const char* name) {
  return OnnxModel::load(std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models" / name);
}

const SampleArray kSilence(15 * 48000, 0);

// Silence with a loud 2 kHz tone over [from, to) seconds.
SampleArray tone_between(double seconds, double from, double to) {
  SampleArray samples(static_cast<std::size_t>(seconds * 48000), 0);
  for (auto n = static_cast<long long>(from * 48000); n < static_cast<long long>(to * 48000); ++n) {
    samples[n] = static_cast<std::int16_t>(std::lround(9830.0 * std::sin(2.0 * std::numbers::pi * 2000.0 * n / 48000.0)));
  }
  return samples;
}

Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

TEST(TimerScanTest, WindowCountsInDoublePrecision) {
  EXPECT_TRUE(timer_scan_window_starts(t(8, 100)).empty());  // scan stop below scan start

  const std::vector<double> three = timer_scan_window_starts(t(3));
  ASSERT_EQ(three.size(), 29u);  // (2.9 - 0.0) / 0.1 is just below 29
  EXPECT_EQ(three.front(), 0.0);
  EXPECT_NEAR(three.back(), 2.8, 1e-12);

  const std::vector<double> ten = timer_scan_window_starts(t(10));
  ASSERT_EQ(ten.size(), 50u);
  EXPECT_EQ(ten.front(), 5.0);
  EXPECT_NEAR(ten[1], 5.1, 1e-12);
  EXPECT_NEAR(ten.back(), 9.9, 1e-12);
}

TEST(TimerPredictionTest, OnsetFromTheBestWindow) {
  const ModelHandle steady = fixture("steady-timer.onnx");
  // First shot at 1.0 s: one scan from 0.0 s, onset 0.6 s.
  const auto prediction = predict_timer_before_shot_group(kSilence, t(1), 0.95, *steady);
  ASSERT_TRUE(prediction);
  EXPECT_EQ(prediction->onset, t(3, 5));
  EXPECT_NEAR(prediction->confidence, 0.97f, 1e-6);
  EXPECT_FALSE(predict_timer_before_shot_group(kSilence, t(1), 0.98, *steady));  // not confident
  // An onset 0.03 s before the first shot is too late (later than first - 0.05 s).
  EXPECT_FALSE(predict_timer_before_shot_group(kSilence, t(63, 100), 0.5, *steady));
  EXPECT_FALSE(predict_timer_before_shot_group(kSilence, t(8, 100), 0.5, *steady));
  EXPECT_FALSE(predict_timer_before_shot_group(kSilence, t(10), 0.5, *fixture("silent-timer.onnx")));

  // The first window that starts inside the tone (9.7 s) wins; its onset lies 0.15 s into it.
  const auto located = predict_timer_before_shot_group(tone_between(12.0, 9.7, 12.0), t(10), 0.95,
                                                       *fixture("onset-level-timer.onnx"));
  ASSERT_TRUE(located);
  EXPECT_EQ(located->onset, t(985, 100));
  EXPECT_EQ(located->confidence, 1.0f);
}

TEST(TimerPredictionTest, NetworkFailuresEndTheAnalysis) {
  const struct {
    const char* model;
    const char* message;
  } cases[] = {
      {"wrong-count-timer.onnx", TIMER_CLASSIFIER_RESULT_COUNT_MESSAGE},
      {"narrow-input-timer.onnx", TIMER_CLASSIFIER_RUN_FAILED_MESSAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    try {
      predict_timer_before_shot_group(kSilence, t(10), 0.5, *fixture(c.model));
      FAIL() << "no failure";
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_STREQ(TIMER_CLASSIFIER_RUN_FAILED_MESSAGE,
               "OpenCV could not run the bundled timer audio classifier. Pass --disable-timer-classifier "
               "to use only the existing buzzer detector.");
}

TEST(TimerReviewTest, ProposesOnlyDisagreements) {
  // steady-timer places the onset of a stage starting at 10 s at 5.6 s.
  const ModelHandle steady = fixture("steady-timer.onnx");
  const std::optional<Time> none;
  const struct {
    const char* name;
    std::vector<BuzzerRange> ranges;
    bool proposed;
    std::optional<Time> replaces;
  } cases[] = {
      {"no accepted beep", {}, true, none},
      {"0.35 s away: the model agrees", {{t(21, 4), t(11, 2)}}, false, none},
      {"0.36 s away: proposed in its place", {{t(131, 25), t(11, 2)}}, true, t(131, 25)},
      {"the nearest start agrees", {{t(131, 25), t(11, 2)}, {t(59, 10), t(6)}}, false, none},
      {"a tie goes to the first range", {{t(6), t(61, 10)}, {t(26, 5), t(53, 10)}}, true, t(6)},
      {"more than 5 s before the stage: replaces nothing", {{t(49, 10), t(5)}}, true, none},
      {"starts from the first shot on are not compared", {{t(10), t(101, 10)}}, true, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto proposals = detect_timer_review_candidates(kSilence, {t(10), t(11)}, c.ranges, 0.5, steady);
    if (!c.proposed) {
      EXPECT_TRUE(proposals.empty());
      continue;
    }
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].timestamp, t(28, 5));
    EXPECT_NEAR(proposals[0].confidence, 0.97, 1e-6);
    EXPECT_EQ(proposals[0].shot_group_start, t(10));
    EXPECT_EQ(proposals[0].replaces_timestamp, c.replaces);
  }
  EXPECT_TRUE(detect_timer_review_candidates(kSilence, {t(10)}, {}, 0.98, steady).empty());
}

TEST(TimerReviewTest, TwoStagesWithNearbyOnsetsGiveOneProposal) {
  // A tone from 9.7 s: the stage at 10 s gets the onset 9.85 s, the stage at 15.02 s (scanned
  // from 10.02 s, already in the tone) 10.17 s, 0.32 s later.
  const auto samples = tone_between(16.0, 9.7, 16.0);
  const auto proposals =
      detect_timer_review_candidates(samples, {t(10), t(1502, 100)}, {}, 0.5, fixture("onset-level-timer.onnx"));
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(proposals[0].timestamp, t(985, 100));
  EXPECT_EQ(proposals[0].shot_group_start, t(10));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
