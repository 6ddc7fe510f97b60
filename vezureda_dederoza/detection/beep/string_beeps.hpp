#pragma once
// Which of the beeps found on their own evidence (start_beeps.hpp) start the shooter's strings.
// The shooter's shots come in stages (strings, and shots close enough to join them); a stage
// starts at a beep that its first shot follows as a reaction. A beep that no stage follows (a
// neighbouring bay's, a timer's par-time beep after the last shot) starts no string, and a beep
// heard while the shooter is shooting does not cut a string in two. Pure functions.

#include <cstddef>
#include <vector>

#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Shots more than exactly 5 s apart belong to different stages: a string's splits (reloads and
// movement included) stay under it.
inline constexpr double STAGE_MAX_GAP_SECONDS = 5.0;
// A shot after a pause of at least 1 s can start a string inside a stage: a neighbouring bay's
// shot less than 5 s before a string's first shot joins the string's stage.
inline constexpr double STAGE_PAUSE_START_MIN_SECONDS = 1.0;
// The first shot of a string follows its beep's onset by at least 0.1 s (nobody reacts faster; a
// shot may well fall while a long beep still sounds) and the beep's end by at most 5 s.
inline constexpr double STRING_MIN_REACTION_SECONDS = 0.1;
inline constexpr double STRING_MAX_START_DELAY_SECONDS = 5.0;

// A stage: ascending shots, each at most exactly 5 s after the previous one.
using StageGroup = std::vector<Time>;

// Sorts the shots and starts a new group after every gap of more than exactly 5 s.
std::vector<StageGroup> group_classified_shots_by_stage(std::vector<Time> classified_shots);

// The positions of the shots that can start a string: the first shot, then every shot after a
// pause of at least exactly 1 s.
std::vector<std::size_t> stage_start_positions(const StageGroup& group);

// Whether the beep in `range` starts a string at the shot at `position`: that shot lies 0.1 s or
// more after the range's start and at most 5 s after its end (exact), and, after a pause, the
// beep begins after the shot before it.
bool beep_starts_stage_at(const BuzzerRange& range, const StageGroup& group, std::size_t position);

struct StringBeeps {
  std::vector<StartBeep> starts;  // ascending
  std::vector<StartBeep> unused;  // the beeps that start no stage, ascending
};

// The beep of each stage of `shots`: the loudest beep that starts it at its first shot (the later
// one of two as loud); for a stage without one, the loudest that starts it after the first pause
// that has any. A neighbour's beep is quieter than the shooter's own timer beside the shooter.
StringBeeps string_start_beeps(const std::vector<StartBeep>& beeps, const std::vector<Time>& shots);

}  // namespace vezureda_dederoza::detection
