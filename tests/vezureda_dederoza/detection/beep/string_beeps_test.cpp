#include "vezureda_dederoza/detection/beep/string_beeps.hpp"

#include <gtest/gtest.h>

namespace vezureda_dederoza::detection {
namespace {

Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

StartBeep beep(Time from, Time to, double level_db = -20.0) { return {{std::move(from), std::move(to)}, 3000.0, level_db}; }

TEST(StageGroupTest, GapsOfMoreThanFiveSecondsStartANewStageAndPausesOfASecondMayStartAString) {
  EXPECT_TRUE(group_classified_shots_by_stage({}).empty());
  // Unsorted input; 1 -> 6 is exactly 5 s (same stage), 6 -> 11.01 is more.
  EXPECT_EQ(group_classified_shots_by_stage({t(1201, 100), t(6), t(1), t(1101, 100)}),
            (std::vector<StageGroup>{{t(1), t(6)}, {t(1101, 100), t(1201, 100)}}));
  // 4 -> 5 is exactly 1 s, 5 -> 5.99 less.
  EXPECT_EQ(stage_start_positions({t(1), t(4), t(5), t(599, 100), t(7)}), (std::vector<std::size_t>{0, 1, 2, 4}));
}

TEST(StageGroupTest, AStringStartsAtLeastATenthAfterTheBeepsOnsetAndAtMostFiveSecondsAfterItsEnd) {
  const StageGroup group{t(10), t(11)};
  struct Case {
    BuzzerRange range;
    bool starts;
  } cases[] = {
      {{t(4), t(5)}, true},             // ends 5.0 s before the shot
      {{t(4), t(499, 100)}, false},     // 5.01 s
      {{t(99, 10), t(101, 10)}, true},  // the shot 0.1 s after the onset, while the beep sounds
      {{t(991, 100), t(101, 10)}, false},
      {{t(10), t(21, 2)}, false},       // after it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(beep_starts_stage_at(c.range, group, 0), c.starts) << to_seconds(c.range.first);
  }
  // After a pause the beep must begin after the shot before it.
  const StageGroup paused{t(1), t(4), t(5)};
  EXPECT_TRUE(beep_starts_stage_at({t(2), t(5, 2)}, paused, 1));
  EXPECT_FALSE(beep_starts_stage_at({t(9, 10), t(5, 2)}, paused, 1));
}

TEST(StringBeepsTest, EachStageTakesTheLoudestBeepItFollows) {
  const std::vector<Time> shots{t(10), t(105, 10), t(11), t(30), t(31)};
  // Before the first stage: a neighbour's quieter beep and the shooter's; a beep between two shots
  // of the stage (a par-time beep, another bay's) and one after the last stage start nothing.
  const std::vector<StartBeep> beeps{beep(t(7), t(15, 2), -35.0), beep(t(8), t(17, 2), -12.0),
                                     beep(t(1025, 100), t(104, 10), -10.0), beep(t(28), t(57, 2), -30.0),
                                     beep(t(40), t(81, 2), -5.0)};
  const StringBeeps found = string_start_beeps(beeps, shots);
  EXPECT_EQ(found.starts, (std::vector<StartBeep>{beeps[1], beeps[3]}));
  EXPECT_EQ(found.unused, (std::vector<StartBeep>{beeps[0], beeps[2], beeps[4]}));
  EXPECT_TRUE(string_start_beeps(beeps, {}).starts.empty());
}

TEST(StringBeepsTest, AStageWhoseFrontHasNoBeepStartsAfterItsFirstPauseThatHasOne) {
  // A neighbour's shot at 1 s joins the stage of the string whose beep sounds at 2 s.
  const std::vector<Time> shots{t(1), t(4), t(45, 10), t(5)};
  const std::vector<StartBeep> beeps{beep(t(2), t(5, 2))};
  EXPECT_EQ(string_start_beeps(beeps, shots).starts, beeps);
  // With a beep before the front, a beep in a pause of the stage starts nothing.
  const std::vector<StartBeep> both{beep(t(0), t(1, 2)), beep(t(2), t(5, 2))};
  EXPECT_EQ(string_start_beeps(both, shots).starts, (std::vector<StartBeep>{both[0]}));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
