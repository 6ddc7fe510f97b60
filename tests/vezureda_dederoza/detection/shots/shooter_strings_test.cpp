/*
 * Checks which sounds shooter_string_members adds to the string fired after a start beep, and the
 * measurements it is fed with. members() turns a table row of candidates into parallel columns
 * (onset, level, shape, front rise) plus the set of accepted indices, and the result is compared
 * as a list of joining indices. Another test renders audio and measures levels and rises from the
 * samples instead. The last tests check front_rise_db, shot_shape and background_before on their
 * own.
 */
#include "vezureda_dederoza/detection/shots/shooter_strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "support/shot_scenes.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Rounds rather than truncates, because a product such as 2.3 * 48000 can land a hair under its
// whole sample and would lose one.
Time at(double seconds) { return time_from_samples(std::llround(seconds * 48000), 48000); }

struct Candidate {
  double onset_seconds;
  double level_db;
  // Accepted candidates anchor the string; the expected lists leave them out, since only sounds
  // that newly join are returned.
  bool accepted = false;
  double shape_offset_db = 0.0;  // added to every band of the string's shape but the first
};

struct Case {
  const char* name;
  std::vector<Candidate> candidates;
  std::vector<std::size_t> expected;  // indices that join
  double background_db = -60.0;
  double second_beep_db = -30.0;
};

// The beep sounds from 1.0 to 1.3 s; a second one at 20 s ends the first string. Both -30 dB loud
// unless the case says otherwise.
std::vector<StartBeep> beeps(double second_beep_db = -30.0) {
  return {{{at(1.0), at(1.3)}, 3000.0, -30.0}, {{at(20.0), at(20.3)}, 3000.0, second_beep_db}};
}

std::vector<std::size_t> members(const Case& c) {
  ShooterStringInputs inputs;
  for (std::size_t i = 0; i < c.candidates.size(); ++i) {
    const Candidate& candidate = c.candidates[i];
    inputs.onsets.push_back(at(candidate.onset_seconds));
    // Levels go in as amplitudes, not decibels: -20 dB gives 0.1.
    inputs.levels.push_back(std::pow(10.0, candidate.level_db / 20.0));
    ShotShape shape{3.0, 2.0, 1.0, 0.0, -1.0, -2.0, -3.0, -20.0};
    // Band 0 stays put so that the offset changes the shape and not just its overall height: 4.0
    // gives 3, 6, 5, 4, 3, 2, 1, -16.
    for (std::size_t k = 1; k < shape.size(); ++k) shape[k] += candidate.shape_offset_db;
    inputs.shapes.push_back(shape);
    if (candidate.accepted) inputs.accepted.insert(i);
    inputs.rises_db.push_back(40.0);  // every sound here starts from near silence
  }
  const double background = std::pow(10.0, c.background_db / 20.0);
  // One background per beep, and beeps() returns two, so the value is given twice.
  return shooter_string_members(inputs, beeps(c.second_beep_db), {background, background});
}

TEST(ShooterStringsTest, TheStringAfterABeepIsTheRunOfSoundsAlikeToItsOwnShots) {
  // Several limits are pinned from both sides. A gap of 3.4 s (3.1 to 6.5) keeps a string going
  // and one of 4.2 s (2.8 to 7.0) ends it. Against a single anchor a shape offset of 2.5 passes
  // and 4.0 fails; anchors 9.0 apart let 8.5 in but not 11.0. For a string without an anchor, a
  // beep 5 dB quieter than the first still counts and one 10 dB quieter does not.
  const Case cases[] = {
      {"a string no lane accepted joins whole",
       {{2.5, -20}, {2.8, -21}, {3.1, -19}, {6.5, -20}},
       {0, 1, 2, 3}},
      {"a single sound after a beep is no string", {{2.5, -20}}, {}},
      {"lane-accepted shots anchor the string: its missing members join",
       {{2.5, -20, true}, {2.8, -23}, {3.1, -20, true}, {3.4, -24}},
       {1, 3}},
      {"one lane-accepted shot is enough to anchor", {{2.5, -20, true}, {2.8, -21}}, {1}},
      {"level and shape must both agree with the anchors",
       {{2.5, -20, true}, {2.8, -27}, {3.1, -20, false, 4.0}, {3.4, -13}, {3.7, -20, false, 2.5}},
       {4}},
      {"anchors that differ among themselves let members differ as much, within a limit",
       {{2.5, -20, true}, {2.8, -20, true, 9.0}, {3.1, -20, false, 8.5}, {3.4, -20, false, 11.0}},
       {2},
       -60.0},
      {"the first shot comes within the draw time", {{6.5, -20}, {6.8, -20}}, {}},
      {"a gap longer than a reload ends the string", {{2.5, -20}, {2.8, -20}, {7.0, -20}}, {0, 1}},
      {"the next beep starts another string",
       {{2.5, -20}, {2.8, -20}, {20.2, -20}, {21.0, -20}, {21.3, -20}},
       {0, 1, 3, 4}},
      {"nothing inside the beep or before it", {{0.5, -20}, {1.2, -20}, {2.5, -20}, {2.8, -20}}, {2, 3}},
      {"an echo within the fastest split is part of its shot",
       {{2.5, -20}, {2.54, -22}, {2.8, -20}, {2.84, -22}},
       {0, 2}},
      {"of a sound and a louder one just after it, the louder is the shot",
       {{2.5, -24}, {2.53, -20}, {2.8, -20}},
       {1, 2}},
      {"a sound at a delay that recurs behind the other shots is their echo",
       {{2.5, -20}, {2.65, -21}, {3.0, -20}, {3.15, -21}, {3.6, -20}, {3.75, -21}},
       {0, 2, 4}},
      {"a string no louder than the background before the beep is none",
       {{2.5, -20}, {2.8, -20}},
       {},
       -28.0},
      {"a string no lane anchors needs a beep as loud as the shooter's own",
       {{2.5, -20, true}, {2.8, -20, true}, {21.0, -24}, {21.3, -24}},
       {},
       -60.0,
       -40.0},
      {"... and within the range of one place it is the shooter's",
       {{2.5, -20, true}, {2.8, -20, true}, {21.0, -24}, {21.3, -24}},
       {2, 3},
       -60.0,
       -35.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(members(c), c.expected);
  }
}

TEST(ShooterStringsTest, ColumnsOfDifferentLengthsAreRefused) {
  // No beeps and no backgrounds are passed at first, so the uneven columns alone cause the first
  // two throws: shapes is empty, then rises_db. The last call has even columns but two beeps for
  // one background.
  ShooterStringInputs inputs{{at(2.0)}, {0.5}, {}, {}, {20.0}};
  EXPECT_THROW(shooter_string_members(inputs, {}, {}), std::invalid_argument);
  inputs.shapes.push_back({});
  inputs.rises_db.clear();
  EXPECT_THROW(shooter_string_members(inputs, {}, {}), std::invalid_argument);
  inputs.rises_db.push_back(20.0);
  EXPECT_THROW(shooter_string_members(inputs, beeps(), {0.0}), std::invalid_argument);
}

// A reverberant room filmed close by: each shot overloads the microphone and leaves a dense tail
// (RT60 2 s, 15 % of full scale RMS at its start) that rings under the next sounds. A reflection
// from far off comes back smeared into a swell of the tail, duller than the blast and 4-5 dB under
// it at its peak, as loud as the shots by level and alike in shape (the shape is not what is tested
// here); a second shot adds its own blast on top of the tail.
TEST(ShooterStringsTest, AMemberMustRiseAboveTheTailOfTheShotBeforeIt) {
  constexpr long long kShot = 2 * 48000;  // the lanes accepted it; the beep sounds at 1.0-1.3 s
  struct Row {
    const char* name;
    double after_seconds;
    bool reflection;  // else a shot
    bool joins;
  };
  const Row rows[] = {
      {"a reflection 0.15 s after a shot stays out", 0.15, true, false},
      {"a reflection 0.3 s after a shot stays out", 0.3, true, false},
      {"a fast double 0.12 s after a shot stays in", 0.12, false, true},
      {"a shot 0.3 s after a shot stays in", 0.3, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const long long second = kShot + std::llround(row.after_seconds * 48000);
    vz_test::ShotScene scene(4.0);
    scene.blast(kShot, 1.5, 0.3, 0.6, 10.0, 11).reverberation(kShot + 240, 0.25, 2.5, 21);
    if (row.reflection) {
      // The reflection has no blast of its own, so its front is only a swell over the tail still
      // ringing.
      scene.reverberation(second, 0.2, 0.05, 23);
    } else {
      // The blast repeats the first shot's settings with another seed, so the two are alike
      // without being copies.
      scene.blast(second, 1.5, 0.3, 0.6, 10.0, 12).reverberation(second + 240, 0.25, 2.5, 22);
    }
    const SampleArray samples = scene.samples();
    ShooterStringInputs inputs;
    for (long long onset : {kShot, second}) {
      int peak = 0;
      for (long long i = onset; i < onset + 480; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
      inputs.onsets.push_back(time_from_samples(onset, 48000));
      inputs.levels.push_back(peak / 32767.0);
      // Both sounds get the same shape, so it cannot decide the outcome.
      inputs.shapes.push_back({3.0, 2.0, 1.0, 0.0, -1.0, -2.0, -3.0, -20.0});
      inputs.rises_db.push_back(front_rise_db(samples, onset));
    }
    inputs.accepted = {0};
    // The level alone must admit the second sound (0.6 against 1.0 would be 4.4 dB). Otherwise a
    // reflection could stay out on level and the row would say nothing about the rise.
    ASSERT_LE(std::abs(20.0 * std::log10(inputs.levels[1] / inputs.levels[0])), BEEP_STRING_LEVEL_RANGE_DB);
    const std::vector<StartBeep> beep = {{{at(1.0), at(1.3)}, 3000.0, -30.0}};
    const std::vector<std::size_t> joined = shooter_string_members(inputs, beep, {background_before(samples, 48000)});
    EXPECT_EQ(joined, row.joins ? std::vector<std::size_t>{1} : std::vector<std::size_t>{}) << inputs.rises_db[1] << " dB";
  }
}

TEST(ShooterStringsTest, AFrontRiseIsMeasuredAgainstWhatPrecedesTheOnset) {
  SampleArray samples(48000, 0);
  // Alternating signs give a mean square of 1000 * 1000 over any stretch of the sound, so the
  // expected rises do not depend on the window's length.
  for (std::size_t i = 24000; i < samples.size(); ++i) samples[i] = i % 2 ? 1000 : -1000;
  // Digital silence counts as a mean square of 1/12 rather than zero, which keeps the rise finite:
  // about 70.8 dB here.
  EXPECT_NEAR(front_rise_db(samples, 24000), 10.0 * std::log10(1000.0 * 1000.0 * 12.0), 0.01);  // from silence
  EXPECT_NEAR(front_rise_db(samples, 30000), 0.0, 0.01);                                         // a steady sound
  EXPECT_EQ(front_rise_db(samples, 0), std::numeric_limits<double>::infinity());
}

// The spectrogram is asked for at the burst's peak, not at its onset, so the peak is searched for
// first.
ShotShape shape_at(const SampleArray& samples, long long onset) {
  const Time peak = time_from_samples(vz_test::burst_window_peak(samples, onset), 48000);
  return shot_shape(shot_audio_spectrogram(samples, peak).values);
}

TEST(ShooterStringsTest, AShapeIsLevelFreeAndTellsAGunFromSteelAndAFarShot) {
  vz_test::ShotScene scene(3.0);
  // The two blasts differ only in place and seed, so the distance between them shows how far shots
  // of one kind stray.
  scene.blast(24000, 0.5, 0.3, 0.15, 20.0, 11).blast(72000, 0.5, 0.3, 0.15, 20.0, 12);
  scene.ring(120000, 0.5, 1730.0, 24000);
  const SampleArray loud = scene.samples();
  const SampleArray quiet = scene.samples(0.1);  // 20 dB down
  const ShotShape shot = shape_at(loud, 24000);
  EXPECT_LT(shot_shape_distance(shot, shape_at(quiet, 24000)), 1.0);
  EXPECT_LT(shot_shape_distance(shot, shape_at(loud, 72000)), BEEP_STRING_MIN_SHAPE_SPREAD_DB);
  EXPECT_GT(shot_shape_distance(shot, shape_at(loud, 120000)), BEEP_STRING_MAX_SHAPE_DISTANCE_DB);
}

TEST(ShooterStringsTest, TheBackgroundIsWhatTheTwoSecondsBeforeTheBeepHeld) {
  SampleArray samples(4 * 48000, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 3277 : -3277;  // 0.1 steady
  // The 10 ms click lies inside the two seconds before 3 s. A plain RMS over them would read about
  // 0.12 and a peak 1.0, so the expected 0.1 demands a measure that a short loud sound does not
  // move.
  for (std::size_t i = 0; i < 480; ++i) samples[i + 96000] = 32767;                    // one click
  EXPECT_NEAR(background_before(samples, 3 * 48000), 0.1, 1e-3);
  EXPECT_EQ(background_before(samples, 0), 0.0);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
