// Scoring of the accuracy benchmark: the matching must be one-to-one and as large as possible,
// splits are only compared where the program's string lines up with the truth.

#include <gtest/gtest.h>

#include <cmath>

#include "scoring.hpp"

namespace vz_bench {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(MatchEventsTest, LargestMatchingThenSmallestError) {
  const struct {
    const char* name;
    std::vector<double> truth, detected;
    Pairs expected;
  } cases[] = {
      {"closer of two candidates", {1.0}, {0.986, 1.001}, {{0, 1}}},
      {"one detection for two shots", {1.0, 1.02}, {1.012}, {{1, 0}}},
      // Pairing 1.012 with its nearest shot (1.020) would leave 1.000 without a partner.
      {"nearest-first would lose a pair", {1.000, 1.020}, {1.012, 1.030}, {{0, 0}, {1, 1}}},
      {"outside the tolerance", {1.0}, {1.016}, {}},
      {"separate clusters", {1.0, 5.0, 9.0}, {0.99, 5.014, 9.5}, {{0, 0}, {1, 1}}},
      {"empty detections", {1.0}, {}, {}},
      {"empty truth", {}, {1.0}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_events(c.truth, c.detected, 0.015), c.expected) << c.name;
  }
}

TEST(MatchEventsTest, ToleranceIsInclusiveForSampleTimes) {
  const double t = 123456.0 / 48000;
  EXPECT_EQ(match_events({t}, {(123456.0 + 720) / 48000}, 0.015).size(), 1u);
  EXPECT_EQ(match_events({t}, {(123456.0 - 720) / 48000}, 0.015).size(), 1u);
  EXPECT_EQ(match_events({t}, {(123456.0 + 721) / 48000}, 0.015).size(), 0u);
}

TEST(CountsTest, UndefinedRatiosAreNaN) {
  const Counts none = count_matches(3, 0, 0);
  EXPECT_TRUE(std::isnan(none.precision()));
  EXPECT_DOUBLE_EQ(none.recall(), 0.0);
  EXPECT_DOUBLE_EQ(none.f1(), 0.0);
  const Counts some = count_matches(4, 5, 3);
  EXPECT_DOUBLE_EQ(some.precision(), 0.6);
  EXPECT_DOUBLE_EQ(some.recall(), 0.75);
  EXPECT_NEAR(some.f1(), 2 * 0.6 * 0.75 / 1.35, 1e-12);
}

TEST(SplitTextTest, CentisecondsHalfToEven) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {6000, "0.12"},    // 0.125 s
      {18000, "0.38"},   // 0.375 s
      {64560, "1.34"},   // 1.345 s
      {240, "0.00"},     // half a centisecond
      {720, "0.02"},     // one and a half
      {719, "0.01"},
      {48000 * 12 + 4799, "12.10"},
  };
  for (const auto& [samples, text] : cases) EXPECT_EQ(split_text_from_samples(samples), text) << samples;
}

TEST(TimerDataTest, SplitsPerLine) {
  const auto lines = parse_timer_data("S1: 1.23 0.45 (2) run 1.mp4\nS2: 2.00 (1) run (2).mp4");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"1.23", "0.45"}));
  EXPECT_EQ(lines[1], (std::vector<std::string>{"2.00"}));
  EXPECT_TRUE(parse_timer_data("").empty());
}

// One string: beep at 1 s, shots at 2.0, 2.5, 2.8, 3.2 s; a loose shot at 0.2 s.
class ScoreVideoTest : public ::testing::Test {
 protected:
  static double s(std::int64_t samples) { return samples / 48000.0; }
  std::vector<TrueString> strings{{48000, {96000, 120000, 134400, 153600}}};
  std::vector<std::int64_t> loose{9600};
};

TEST_F(ScoreVideoTest, PerfectReportScoresEverything) {
  Reported r;
  r.shot_times = {s(9600), s(96000), s(120000), s(134400), s(153600)};
  r.string_starts = {s(48000)};
  r.split_texts = {{"1.00", "0.50", "0.30", "0.40"}};
  const VideoScore v = score_video(strings, loose, r);
  EXPECT_EQ(v.shots.true_positives, 5);
  EXPECT_EQ(v.shots.false_positives, 0);
  EXPECT_EQ(v.strings_found, 1);
  EXPECT_EQ(v.spurious_strings, 0);
  EXPECT_EQ(v.splits_total, 4);
  ASSERT_EQ(v.split_errors.size(), 4u);
  for (double e : v.split_errors) EXPECT_NEAR(e, 0.0, 1e-12);
  EXPECT_EQ(v.split_texts_equal, 4);
}

TEST_F(ScoreVideoTest, SplitsNeedTheShotAndItsPredecessorMatched) {
  Reported r;
  // Beep found 30 ms late; shot 2 missed, an extra detection between shots 3 and 4, shot 4
  // 10 ms late; a spurious string start near the end.
  r.shot_times = {s(96000), s(134400), s(140000), s(153600 + 480), s(200000)};
  r.string_starts = {s(48000 + 1440), s(190000)};
  r.split_texts = {{"0.97", "0.80", "0.12", "0.29"}, {"0.21"}};
  const VideoScore v = score_video(strings, loose, r);
  EXPECT_EQ(v.shots.true_positives, 3);
  EXPECT_EQ(v.shots.false_positives, 2);
  EXPECT_EQ(v.shots.false_negatives, 2);
  EXPECT_EQ(v.strings_found, 1);
  EXPECT_EQ(v.spurious_strings, 1);
  // Only the first split can be compared: shot 3's predecessor was missed, shot 4 follows the
  // extra detection.
  ASSERT_EQ(v.split_errors.size(), 1u);
  EXPECT_NEAR(v.split_errors[0], 0.03, 1e-9);
  EXPECT_EQ(v.split_texts_equal, 0);  // "0.97" against the true "1.00"
}

// Shot times against the onsets: signed errors of matched shots; candidates within 15 ms of an
// onset (one candidate may cover two shots), shots without any within 50 ms.
TEST_F(ScoreVideoTest, OnsetErrorsAndCandidateCoverage) {
  Reported r;
  // Shot 2 reported 12 ms late (still matched), shot 3 2 ms early, shot 4 missed.
  r.shot_times = {s(9600), s(96000), s(120000 + 576), s(134400 - 96)};
  r.string_starts = {s(48000)};
  // Candidates: the loose shot exactly, shot 1 15 ms late, shot 2 only 16 ms late (outside
  // 15 ms, inside 50 ms), shot 3 where it was reported, none near shot 4, one far from all.
  r.candidate_times = std::vector<double>{s(134400 - 96), s(9600), s(96000 + 720), s(120000 + 768), s(300000)};
  const VideoScore v = score_video(strings, loose, r);
  ASSERT_EQ(v.onset_errors.size(), 4u);
  std::vector<double> ms;
  for (double e : v.onset_errors) ms.push_back(std::round(e * 1e5) / 100);
  EXPECT_EQ(ms, (std::vector<double>{0.0, 0.0, 12.0, -2.0}));
  EXPECT_TRUE(v.candidates_known);
  EXPECT_EQ(v.own_shots, 5);
  EXPECT_EQ(v.candidates, 5);
  // Covered within 15 ms: the loose shot, shot 1 (a candidate exactly 15 ms late), shot 3.
  EXPECT_EQ(v.shots_with_candidate, 3);
  // Shot 2's nearest candidate is 16 ms late; shot 4 (153600) has none within 50 ms.
  EXPECT_EQ(v.shots_with_only_late_candidate, 1);
  EXPECT_EQ(v.shots_without_near_candidate, 1);

  r.candidate_times.reset();
  const VideoScore unknown = score_video(strings, loose, r);
  EXPECT_FALSE(unknown.candidates_known);
  EXPECT_EQ(unknown.shots_with_candidate, 0);
}

TEST(CountCoveredTest, ToleranceIsInclusiveAndCandidatesAreShared) {
  const double t = 48000.0 / 48000;
  EXPECT_EQ(count_covered({t}, {(48000.0 + 720) / 48000}, 0.015), 1);
  EXPECT_EQ(count_covered({t}, {(48000.0 - 721) / 48000}, 0.015), 0);
  EXPECT_EQ(count_covered({1.0, 1.01}, {1.005}, 0.015), 2);
  EXPECT_EQ(count_covered({1.0}, {}, 0.015), 0);
  // Asymmetric windows: 15 ms before, 50 ms after.
  EXPECT_EQ(count_covered({1.0}, {1.05}, 0.015, 0.05), 1);
  EXPECT_EQ(count_covered({1.0}, {0.98}, 0.015, 0.05), 0);
}

TEST_F(ScoreVideoTest, NothingReportedIsAllMisses) {
  const VideoScore v = score_video(strings, loose, Reported{});
  EXPECT_EQ(v.shots.false_negatives, 5);
  EXPECT_EQ(v.strings_found, 0);
  EXPECT_TRUE(v.split_errors.empty());
}

}  // namespace
}  // namespace vz_bench
