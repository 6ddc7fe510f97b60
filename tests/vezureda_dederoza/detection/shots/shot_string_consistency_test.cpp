/*
 * Checks the rules that remove accepted shots which do not fit the string they are found in,
 * judged by onset, level and high-band brightness. Tables describe candidates in seconds and
 * decibels; a helper turns each list into parallel columns plus a set of accepted indices, and the
 * function under test answers with indices into that same list. Rejected candidates stay in the
 * columns, so a case can show whether a rule ignores them or uses them. Most rules are pinned by
 * near pairs, one value just past the limit and one just short of it. The last test covers columns
 * whose lengths disagree.
 */
#include "vezureda_dederoza/detection/shots/shot_string_consistency.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace vezureda_dederoza::detection {
namespace {


// Amplitude ratio, hence the divisor 20: 0 dBFS gives 1.0 and -20 dBFS gives 0.1.
double from_db(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// One row of a table. Aggregate initialisation follows the field order, so moving a field silently
// changes the meaning of every row.
struct Candidate {
  double onset_seconds;
  double level_dbfs;
  double recovery;
  double prominence;
  bool accepted;
  // Rows that leave this out are all equally bright, so only level and timing can decide them.
  double high_band_db = 40.0;  // shot_peak_high_band_db
};

struct Case {
  const char* name;
  std::vector<Candidate> candidates;
  // Compared as a vector, so the order counts too: the indices are listed ascending.
  std::vector<std::size_t> expected;  // candidate indices
};

// Parallel columns: entry i of each vector belongs to candidate i, and `accepted` holds such
// indices.
struct Columns {
  std::vector<Time> onsets;
  std::vector<double> levels, recovery, prominence, high_bands_db;
  std::set<std::size_t> accepted;
};

Columns columns(const std::vector<Candidate>& candidates) {
  Columns out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    // Rounding to whole samples makes equal delays exactly equal. Onsets of 1.15 s and 2.15 s
    // become samples 55200 and 103200, both 7200 after their shots at 48000 and 96000, where
    // differences of the raw doubles could disagree in the last bits.
    out.onsets.push_back(time_from_samples(std::llround(c.onset_seconds * 48000), 48000));
    out.levels.push_back(from_db(c.level_dbfs));
    out.recovery.push_back(c.recovery);
    out.prominence.push_back(c.prominence);
    out.high_bands_db.push_back(c.high_band_db);
    // A rejected candidate still fills its place in the columns; skipping it there would shift the
    // indices of all later ones.
    if (c.accepted) out.accepted.insert(i);
  }
  return out;
}

std::vector<std::size_t> dropped(const std::vector<Candidate>& candidates) {
  const Columns c = columns(candidates);
  return shots_far_below_their_string(c.onsets, c.levels, c.high_bands_db, c.accepted);
}

TEST(ShotStringConsistencyTest, AcceptedShotsFarBelowTheShotsAroundThemAreDropped) {
  // The first case brackets the level limit: against the -1.0 dBFS shot, -11.5 is 10.5 dB down and
  // goes, while -10.0 is 9 dB down and stays. The fourth brackets the combined limit, where a
  // smaller drop in level is enough if the shot is also much duller: 5 dB down and 40 - 27 = 13 dB
  // duller goes, but 4 dB down or 11 dB duller alone does not.
  const Case cases[] = {
      {"a neighbouring bay's shot 20 dB below the string, one 10.5 dB below it, and one 9 dB below it",
       {{1.0, -1.0, 0.99, 0.99, true}, {1.4, -21.0, 0.99, 0.99, true},
        {1.8, -11.5, 0.99, 0.99, true}, {2.0, -10.0, 0.99, 0.99, true}, {2.2, -1.5, 0.99, 0.99, true}},
       {1, 2}},
      {"quiet shots more than 5 s away from the loud string stay: another string, another level",
       {{1.0, -1.0, 0.99, 0.99, true}, {6.5, -20.0, 0.99, 0.99, true},
        {7.0, -19.0, 0.99, 0.99, true}},
       {}},
      {"a loud candidate that was not accepted counts for nothing",
       {{1.0, 0.0, 0.2, 0.1, false}, {1.3, -20.0, 0.99, 0.99, true}},
       {}},
      {"5 dB below and 13 dB duller than a shot near it: fired farther away; 4 dB below, or 11 dB duller, "
       "stays",
       {{1.0, -1.0, 0.99, 0.99, true, 40.0}, {1.5, -6.0, 0.99, 0.99, true, 27.0},
        {2.0, -5.0, 0.99, 0.99, true, 27.0}, {2.5, -6.0, 0.99, 0.99, true, 29.0}},
       {1}},
      {"a duller shot 6 s away is compared with nothing",
       {{1.0, -1.0, 0.99, 0.99, true, 40.0}, {7.0, -6.0, 0.99, 0.99, true, 20.0}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dropped(c.candidates), c.expected) << c.name;
}

TEST(ShotStringConsistencyTest, EchoesAtARecurringDelayBehindTheShotsAreDropped) {
  // Shots at 1, 2, 3 and 4 s (-2 dBFS), each followed by its echo `delay` later at `echo_dbfs`,
  // `duller_db` less bright than its shot; `off` moves the echoes of the second to fourth shot by
  // that many seconds.
  const auto string_with_echoes = [](std::size_t shots, double delay, double echo_dbfs, double duller_db = 0.0,
                                     double off = 0.0) {
    std::vector<Candidate> all;
    // Shot k lands at index 2k and its echo at 2k + 1, which is why the expected echoes are the
    // odd indices.
    for (std::size_t k = 0; k < shots; ++k) {
      const double shot = 1.0 + static_cast<double>(k);
      all.push_back({shot, -2.0, 0.99, 0.99, true});
      // The first echo keeps the plain delay. With `off` at 1 ms it matches no other echo, and the
      // remaining three match only two others each, so nothing recurs often enough.
      all.push_back({shot + delay + (k > 0 ? off : 0.0), echo_dbfs, 0.99, 0.99, true, 40.0 - duller_db});
    }
    return all;
  };
  // Level and brightness trade off: 1 dB quieter needs 4 dB duller (2 is too little), while an
  // equally loud echo needs 7 (5 is too little). The three-shot case is quieter and duller enough,
  // yet stays because each delay recurs behind only two other shots. The 50 ms and 210 ms cases
  // lie on either side of the range of delays that counts.
  const Case cases[] = {
      {"a berm echo 150 ms behind every shot, 1 dB quieter and 4 dB duller",
       string_with_echoes(4, 0.15, -3.0, 4.0), {1, 3, 5, 7}},
      {"1 dB quieter but as bright: shots on top of the echoes", string_with_echoes(4, 0.15, -3.0, 2.0), {}},
      {"0.2 dB quieter and 4 dB duller: a follow-up shot", string_with_echoes(4, 0.15, -2.2, 4.0), {}},
      {"as loud (clipped) but 7 dB duller", string_with_echoes(4, 0.15, -2.0, 7.0), {1, 3, 5, 7}},
      {"as loud and 5 dB duller", string_with_echoes(4, 0.15, -2.0, 5.0), {}},
      {"the delay recurring behind two other shots only", string_with_echoes(3, 0.15, -3.0, 7.0), {}},
      {"the other delays a millisecond off", string_with_echoes(4, 0.15, -3.0, 7.0, 0.001), {}},
      {"50 ms behind", string_with_echoes(4, 0.05, -3.0, 7.0), {}},
      {"210 ms behind", string_with_echoes(4, 0.21, -3.0, 7.0), {}},
  };
  for (const Case& c : cases) {
    const Columns columns_of_case = columns(c.candidates);
    EXPECT_EQ(echoes_of_accepted_shots(columns_of_case.onsets, columns_of_case.levels, columns_of_case.high_bands_db,
                                       columns_of_case.accepted),
              c.expected)
        << c.name;
  }
}

TEST(ShotStringConsistencyTest, AnOnsetOnTheEchoOfAShotBeforeIsFound) {
  // Shots at 1, 2 and 3 s, each followed by a candidate for its echo 150 ms later (the models
  // rejected them), and a shot at 4 s with an accepted follow-up whose onset lies `delay` after it.
  const auto string_with_follow_up = [](double delay, std::size_t shots_before = 3, bool accepted = true) {
    // With three shots before, the pairs take indices 0 to 5, the last shot is 6 and its follow-up
    // 7. With two shots before, the follow-up would be 5.
    std::vector<Candidate> all;
    for (std::size_t k = 0; k < shots_before; ++k) {
      const double shot = 1.0 + static_cast<double>(k);
      all.push_back({shot, -2.0, 0.99, 0.99, true});
      all.push_back({shot + 0.15, -8.0, 0.1, 0.1, false});
    }
    all.push_back({4.0, -2.0, 0.99, 0.99, true});
    all.push_back({4.0 + delay, -2.0, 0.99, 0.99, accepted});
    return all;
  };
  // The tolerance is bracketed in samples: 4.1504 s rounds to 19 samples past the echo's delay and
  // is found, 4.151 s is 48 samples past it and is not.
  const Case cases[] = {
      {"on the echo's delay", string_with_follow_up(0.15), {7}},
      {"0.4 ms off it", string_with_follow_up(0.1504), {7}},
      {"a millisecond off it", string_with_follow_up(0.151), {}},
      {"the delay recurring behind two other shots only", string_with_follow_up(0.15, 2), {}},
      {"a follow-up the models rejected", string_with_follow_up(0.15, 3, false), {}},
  };
  for (const Case& c : cases) {
    const Columns columns_of_case = columns(c.candidates);
    // No levels or brightness go in: the position alone decides, and here the rejected candidates
    // are the evidence for the echo's delay.
    EXPECT_EQ(onsets_on_echoes(columns_of_case.onsets, columns_of_case.accepted), c.expected) << c.name;
  }
}

TEST(ShotStringConsistencyTest, OfTwoShotsTooCloseTogetherTheBrighterStays) {
  // Brightness decides, not level or order. In the first case the reflection is 0.2 dB louder but
  // 8 dB duller and goes; in the second the earlier candidate goes, being 10 dB duller. A 3 dB
  // difference is too small to choose by. In the last case the rejected candidate is brighter, yet
  // it does not push out the accepted shot.
  const Case cases[] = {
      {"a reflection 20 ms behind its shot, as loud but duller; a shot 60 ms later stays",
       {{1.0, -2.0, 0.99, 0.99, true, 40.0}, {1.02, -1.8, 0.99, 0.99, true, 32.0},
        {1.08, -2.0, 0.99, 0.99, true, 40.0}},
       {1}},
      {"steel ringing 40 ms before a far brighter shot: the ring goes",
       {{1.0, -2.0, 0.99, 0.99, true, 30.0}, {1.04, -2.0, 0.99, 0.99, true, 40.0}},
       {0}},
      {"the later one 3 dB brighter: no telling, both stay",
       {{1.0, -2.0, 0.99, 0.99, true, 37.0}, {1.04, -2.0, 0.99, 0.99, true, 40.0}},
       {}},
      {"a candidate that was not accepted counts for nothing",
       {{1.0, -2.0, 0.99, 0.99, true, 40.0}, {1.02, -1.0, 0.2, 0.2, false, 45.0}},
       {}},
  };
  for (const Case& c : cases) {
    const Columns columns_of_case = columns(c.candidates);
    EXPECT_EQ(shots_too_close_to_another(columns_of_case.onsets, columns_of_case.high_bands_db,
                                         columns_of_case.accepted),
              c.expected)
        << c.name;
  }
}

TEST(ShotStringConsistencyTest, QuieterOrDullerShotsOutsideTheStringsStagesAreDropped) {
  struct StringCase {
    const char* name;
    std::vector<Candidate> candidates;
    std::vector<double> beeps;
    std::vector<std::size_t> expected;
  };
  // The two zeros in most rows are recovery and prominence, which this function does not take. In
  // the second case the shots at 16.0 s and 21.5 s are equally loud, but only the latter follows a
  // pause over 5 s (5.5 s) and goes; the -1.0 dBFS shot after it is outside the stage too, but
  // loud enough to stay. In the last case the string's median brightness is 40, so 29 is 11 dB
  // duller and goes, while 31 is 9 dB duller and stays.
  const StringCase cases[] = {
      {"a neighbour's shots before the beep, 6 dB below the string, and one as loud as it",
       {{2.0, -8.0, 0, 0, true}, {2.5, -2.5, 0, 0, true}, {11.0, -2.0, 0, 0, true}, {11.4, -2.2, 0, 0, true}},
       {10.0},
       {0}},
      {"after a pause of more than 5 s without a beep; a pause of exactly 5 s stays in the stage",
       {{11.0, -2.0, 0, 0, true}, {16.0, -6.0, 0, 0, true}, {21.5, -6.0, 0, 0, true},
        {22.0, -1.0, 0, 0, true}, {23.0, -9.0, 0.99, 0.99, false}},
       {10.0},
       {2}},
      {"a second string on its own beep, 6 dB quieter, is the shooter's",
       {{11.0, -2.0, 0, 0, true}, {11.5, -2.0, 0, 0, true}, {31.0, -8.0, 0, 0, true}, {31.3, -8.5, 0, 0, true}},
       {10.0, 30.0},
       {}},
      {"a shot exactly on a beep belongs to no string",
       {{10.0, -9.0, 0, 0, true}, {11.0, -2.0, 0, 0, true}},
       {10.0},
       {0}},
      {"no beep, or no shot after the beep: nothing to compare with",
       {{2.0, -20.0, 0, 0, true}, {3.0, -2.0, 0, 0, true}},
       {},
       {}},
      {"shots only before the beep", {{2.0, -20.0, 0, 0, true}, {3.0, -2.0, 0, 0, true}}, {5.0}, {}},
      {"before the beep, as loud but 11 dB duller than the string's median; 9 dB duller stays",
       {{2.0, -2.0, 0, 0, true, 29.0}, {2.5, -2.0, 0, 0, true, 31.0}, {11.0, -2.0, 0, 0, true, 38.0},
        {11.4, -2.0, 0, 0, true, 40.0}, {11.8, -2.0, 0, 0, true, 45.0}},
       {10.0},
       {0}},
  };
  for (const StringCase& c : cases) {
    const Columns columns_of_case = columns(c.candidates);
    std::vector<Time> beeps;
    // Beeps go through the same rounding as onsets, so a shot at 10.0 s and a beep at 10.0 s are
    // exactly equal in the case that depends on it.
    for (double beep : c.beeps) beeps.push_back(time_from_samples(std::llround(beep * 48000), 48000));
    EXPECT_EQ(shots_outside_the_strings(columns_of_case.onsets, columns_of_case.levels, columns_of_case.high_bands_db,
                                        columns_of_case.accepted, beeps),
              c.expected)
        << c.name;
  }
}

TEST(ShotStringConsistencyTest, AStringQuieterAndFarDullerThanTheOthersIsANeighboursString) {
  // Strings on beeps at 10, 30 and 50 s, two shots each; the third string's shots at `level` and
  // `band`.
  const auto three_strings = [](double level, double band) {
    // Candidates 0 to 5 are the three strings' pairs. The rejected candidate 6, loud and very
    // dull, sits in the third string and must not appear among its shots.
    return std::vector<Candidate>{{11.0, -2.0, 0, 0, true, 40.0}, {11.5, -2.5, 0, 0, true, 41.0},
                                  {31.0, -2.0, 0, 0, true, 39.0}, {31.4, -3.0, 0, 0, true, 40.0},
                                  {51.0, level, 0, 0, true, band},  {51.6, level, 0, 0, true, band},
                                  {52.0, -1.0, 0.99, 0.99, false, 10.0}};
  };
  struct NeighbourCase {
    const char* name;
    std::vector<Candidate> candidates;
    // `starts` holds indices into the beeps and `shots` indices into the candidates, so {2} and
    // {4, 5} both name the third string.
    std::vector<std::size_t> starts, shots;
  };
  // Lowering a recording's gain reduces level and high band by the same amount, so a string 12 or
  // 20 dB down in both is kept. What tells is dullness beyond the drop in level: 16 - 4 = 12 dB
  // and 30 - 20 = 10 dB are found, 12 - 4 = 8 dB is not. A string as loud as the others is kept
  // however dull, here at 16 dB.
  const NeighbourCase cases[] = {
      {"4 dB below the other strings and 16 dB duller: a neighbour's", three_strings(-6.0, 24.0), {2}, {4, 5}},
      {"4 dB below and only 12 dB duller: the shooter's", three_strings(-6.0, 28.0), {}, {}},
      {"16 dB duller but as loud: the shooter's", three_strings(-2.0, 24.0), {}, {}},
      {"edited in 12 dB lower, as much duller: the shooter's", three_strings(-14.0, 28.0), {}, {}},
      {"edited in 20 dB lower, as much duller: the shooter's too", three_strings(-22.0, 20.0), {}, {}},
      {"20 dB lower and 30 dB duller: a neighbour's", three_strings(-22.0, 10.0), {2}, {4, 5}},
  };
  const std::vector<Time> beeps = {Time(10), Time(30), Time(50)};
  for (const NeighbourCase& c : cases) {
    const Columns columns_of_case = columns(c.candidates);
    const NeighboursStrings found = neighbours_strings(columns_of_case.onsets, columns_of_case.levels,
                                                       columns_of_case.high_bands_db, columns_of_case.accepted, beeps);
    EXPECT_EQ(found.starts, c.starts) << c.name;
    EXPECT_EQ(found.shots, c.shots) << c.name;
  }
  // One string alone has nothing to sound unlike.
  const Columns alone = columns({{11.0, -20.0, 0, 0, true, 0.0}});
  EXPECT_TRUE(neighbours_strings(alone.onsets, alone.levels, alone.high_bands_db, alone.accepted, {Time(10)})
                  .starts.empty());
}

TEST(ShotStringConsistencyTest, ColumnsOfDifferentLengthsAreRefused) {
  // Each call has one onset and leaves one column empty. The accepted set is empty as well, so the
  // lengths have to be checked before any early return for having no shots or no beeps.
  EXPECT_THROW(shots_far_below_their_string({Time(1)}, {}, {0.0}, {}), std::invalid_argument);
  EXPECT_THROW(shots_far_below_their_string({Time(1)}, {0.5}, {}, {}), std::invalid_argument);
  EXPECT_THROW(shots_outside_the_strings({Time(1)}, {}, {0.0}, {}, {}), std::invalid_argument);
  EXPECT_THROW(shots_outside_the_strings({Time(1)}, {0.5}, {}, {}, {}), std::invalid_argument);
  EXPECT_THROW(shots_too_close_to_another({Time(1)}, {}, {}), std::invalid_argument);
  EXPECT_THROW(neighbours_strings({Time(1)}, {0.5}, {}, {}, {}), std::invalid_argument);
  EXPECT_THROW(echoes_of_accepted_shots({Time(1)}, {}, {0.0}, {}), std::invalid_argument);
  EXPECT_THROW(echoes_of_accepted_shots({Time(1)}, {0.5}, {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
