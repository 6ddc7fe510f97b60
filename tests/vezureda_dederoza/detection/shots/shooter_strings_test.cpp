#include "vezureda_dederoza/detection/shots/shooter_strings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "support/shot_scenes.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

Time at(double seconds) { return time_from_samples(std::llround(seconds * 48000), 48000); }

struct Candidate {
  double onset_seconds;
  double level_db;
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
    inputs.levels.push_back(std::pow(10.0, candidate.level_db / 20.0));
    ShotShape shape{3.0, 2.0, 1.0, 0.0, -1.0, -2.0, -3.0, -20.0};
    for (std::size_t k = 1; k < shape.size(); ++k) shape[k] += candidate.shape_offset_db;
    inputs.shapes.push_back(shape);
    if (candidate.accepted) inputs.accepted.insert(i);
  }
  const double background = std::pow(10.0, c.background_db / 20.0);
  return shooter_string_members(inputs, beeps(c.second_beep_db), {background, background});
}

TEST(ShooterStringsTest, TheStringAfterABeepIsTheRunOfSoundsAlikeToItsOwnShots) {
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
  ShooterStringInputs inputs{{at(2.0)}, {0.5}, {}, {}};
  EXPECT_THROW(shooter_string_members(inputs, {}, {}), std::invalid_argument);
  inputs.shapes.push_back({});
  EXPECT_THROW(shooter_string_members(inputs, beeps(), {0.0}), std::invalid_argument);
}

ShotShape shape_at(const SampleArray& samples, long long onset) {
  const Time peak = time_from_samples(vz_test::burst_window_peak(samples, onset), 48000);
  return shot_shape(shot_audio_spectrogram(samples, peak).values);
}

TEST(ShooterStringsTest, AShapeIsLevelFreeAndTellsAGunFromSteelAndAFarShot) {
  vz_test::ShotScene scene(3.0);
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
  for (std::size_t i = 0; i < 480; ++i) samples[i + 96000] = 32767;                    // one click
  EXPECT_NEAR(background_before(samples, 3 * 48000), 0.1, 1e-3);
  EXPECT_EQ(background_before(samples, 0), 0.0);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
