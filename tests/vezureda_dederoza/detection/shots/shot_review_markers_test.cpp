/*
 * Exercises the rules that turn candidates, probabilities, levels, final shots and buzzer starts
 * into review markers. A missed-shot marker needs a loud, weakly scored candidate that sits fairly
 * evenly between two shots of the same string. A duplicate marker needs a weak last shot close
 * behind a confident one. The first test varies the missed-shot conditions in a table, the second
 * covers duplicates and the order of mixed markers, and the third covers empty and misaligned
 * input.
 */
#include "vezureda_dederoza/detection/shots/shot_review_markers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "vezureda_dederoza/detection/models/input_alignment.hpp"

namespace vezureda_dederoza::detection {
namespace {

// At 48 samples per millisecond, whole milliseconds land on whole samples, so table rows can sit
// exactly on a limit.
Time ms(int milliseconds) { return time_from_samples(48LL * milliseconds); }

struct MissedCase {
  const char* why;
  int candidate_ms;
  double probability;
  double level;
  std::vector<int> shots_ms;
  std::vector<int> starts_ms;
  bool marked;
};

TEST(ShotReviewMarkersTest, MissedShotRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The gap ratio is the larger distance to a neighbouring shot over the smaller. A candidate at
  // 2200 between 2000 and 2520 has gaps of 200 and 320 ms, exactly 1.6, and is marked; moving the
  // second shot to 2530 gives 330 / 200 = 1.65 and no marker.
  const MissedCase cases[] = {
      {"midway between shots 0.5 s apart", 2250, 0.05, 0.8, {2000, 2500}, {1000}, true},
      {"neighbours 0.3 s apart (sum below 0.35)", 2150, 0.05, 0.8, {2000, 2300}, {1000}, false},
      {"probability below 0.03", 2250, 0.02, 0.8, {2000, 2500}, {1000}, false},
      {"probability at the classifier threshold", 2250, 0.1, 0.8, {2000, 2500}, {1000}, false},
      {"probability not finite", 2250, nan, 0.8, {2000, 2500}, {1000}, false},
      {"level below -3 dBFS (0.7079)", 2250, 0.05, 0.70, {2000, 2500}, {1000}, false},
      {"smaller gap below 0.12 s", 2110, 0.05, 0.8, {2000, 2250}, {1000}, false},
      {"larger gap of exactly 0.75 s", 2500, 0.05, 0.8, {2000, 3250}, {1000}, true},
      {"larger gap above 0.75 s", 2760, 0.05, 0.8, {2000, 3500}, {1000}, false},
      {"gap ratio above 1.6", 2200, 0.05, 0.8, {2000, 2530}, {1000}, false},
      {"gap ratio exactly 1.6", 2200, 0.05, 0.8, {2000, 2520}, {1000}, true},
      {"after the last shot", 2600, 0.05, 0.8, {2000, 2500}, {1000}, false},
      {"equal to a shot: the shot is 'after' at distance 0", 2500, 0.05, 0.8, {2000, 2500, 3000}, {1000}, false},
      {"before the first buzzer start", 2250, 0.05, 0.8, {2000, 2500}, {2300}, false},
      {"neighbours in different strings", 2250, 0.05, 0.8, {2000, 2500}, {1000, 2200}, false},
      {"no buzzer: the single start 0", 2250, 0.05, 0.8, {2000, 2500}, {}, true},
  };
  for (const MissedCase& c : cases) {
    std::vector<Time> shots, starts;
    for (int s : c.shots_ms) shots.push_back(ms(s));
    for (int s : c.starts_ms) starts.push_back(ms(s));
    // The unmarked rows expect no marker of either kind. The shots are mostly not candidates here,
    // and a last shot without a candidate counts as 1.0, so the duplicate rule stays silent.
    const auto markers = detect_shot_review_markers({ms(c.candidate_ms)}, {c.probability}, {c.level}, shots, starts, 0.1);
    if (c.marked) {
      // ASSERT ends the test on a wrong count, which keeps markers[0] from being read out of an
      // empty result.
      ASSERT_EQ(markers.size(), 1u) << c.why;
      EXPECT_EQ(markers[0], (ReviewMarker{ms(c.candidate_ms), "Review: possible missed shot"})) << c.why;
    } else {
      EXPECT_TRUE(markers.empty()) << c.why;
    }
  }
}

TEST(ShotReviewMarkersTest, DuplicateRuleAndOrdering) {
  // String 1: a confident shot and a weak one 100 ms later at its end; string 2 likewise, but
  // 150 ms apart. A missed-shot candidate shares the duplicate's time in string 1.
  const std::vector<Time> candidates = {ms(1500), ms(2000), ms(2100), ms(2100), ms(5000), ms(5150)};
  const std::vector<double> probabilities = {0.95, 0.95, 0.15, 0.05, 0.95, 0.15};
  const std::vector<double> levels(candidates.size(), 0.9);
  const std::vector<Time> shots = {ms(1500), ms(2000), ms(2100), ms(5000), ms(5150)};
  // The starts arrive as 4000 then 1000 ms, so grouping shots into strings must not depend on
  // their order. The 100 ms pair is marked and the 150 ms pair is not; the 0.05 candidate at 2100
  // coincides with a shot, so its gap of 0 rules out a missed-shot marker.
  const auto markers = detect_shot_review_markers(candidates, probabilities, levels, shots, {ms(4000), ms(1000)}, 0.1);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0], (ReviewMarker{ms(2100), "Review: possible duplicate/echo"}));

  // A last shot that is no candidate counts as 1.0, a previous one as 0.0: no duplicate.
  EXPECT_TRUE(detect_shot_review_markers({}, {}, {}, {ms(2000), ms(2100)}, {ms(1000)}, 0.1).empty());
  // In the pipeline every final shot scores 1.0, which never looks doubled.
  EXPECT_TRUE(detect_shot_review_markers({ms(2000), ms(2100)}, {1.0, 1.0}, {0.9, 0.9}, {ms(2000), ms(2100)},
                                         {ms(1000)}, 0.1)
                  .empty());

  // Missed-shot markers come first on equal times.
  const auto both = detect_shot_review_markers(
      {ms(1000), ms(1250), ms(1500), ms(1600)}, {0.95, 0.05, 0.95, 0.15}, {0.9, 0.9, 0.9, 0.9},
      {ms(1000), ms(1500), ms(1600)}, {}, 0.1);
  // With no starts, all shots form one string. The candidate at 1250 lies 250 ms from both
  // neighbours, and the 0.15 shot at 1600 trails the 0.95 shot by 100 ms.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].label, "Review: possible missed shot");
  EXPECT_EQ(both[1], (ReviewMarker{ms(1600), "Review: possible duplicate/echo"}));
}

TEST(ShotReviewMarkersTest, RequiresAlignedInputsAndAcceptedShots) {
  // Without shots there are no neighbours to lie between, so even a loud candidate in the
  // probability range gives nothing.
  EXPECT_TRUE(detect_shot_review_markers({ms(1)}, {0.05}, {0.9}, {}, {}, 0.1).empty());
  try {
    detect_shot_review_markers({ms(1), ms(2)}, {0.05, 0.05}, {0.9}, {ms(1)}, {}, 0.1);
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // any check.
    ADD_FAILURE();
  } catch (const InputAlignmentError& error) {
    EXPECT_STREQ(error.what(), "shot candidates, probabilities, and levels must align");
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
