/*
 * Matches beeps to the stages they start. The shots are sorted and split into groups at long gaps,
 * each group names the shots that may start a string, and the earliest of those with a qualifying
 * beep claims the loudest one. The beeps are then split into claimed and unclaimed. Limits are
 * compared as Time values, not doubles, so that a shot exactly on a limit falls on the intended
 * side.
 */
#include "vezureda_dederoza/detection/beep/string_beeps.hpp"

#include <algorithm>
#include <optional>

namespace vezureda_dederoza::detection {
namespace {

const Time kStageMaxGap(5);          // STAGE_MAX_GAP_SECONDS, exactly
const Time kPauseStartMin(1);        // STAGE_PAUSE_START_MIN_SECONDS, exactly
const Time kMinReaction(1, 10);      // STRING_MIN_REACTION_SECONDS, exactly
const Time kMaxStartDelay(5);        // STRING_MAX_START_DELAY_SECONDS, exactly

// The loudest of the beeps that start the group at `position` (the later of two as loud).
std::optional<std::size_t> loudest_start(const std::vector<StartBeep>& beeps, const StageGroup& group,
                                         std::size_t position) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < beeps.size(); ++i) {
    if (!beep_starts_stage_at(beeps[i].range, group, position)) continue;
    // With beeps in ascending order, as find_start_beeps returns them, >= lets the later of two
    // equally loud ones win.
    if (!best || beeps[i].level_db >= beeps[*best].level_db) best = i;
  }
  return best;
}

}  // namespace

std::vector<StageGroup> group_classified_shots_by_stage(std::vector<Time> classified_shots) {
  std::sort(classified_shots.begin(), classified_shots.end());
  std::vector<StageGroup> groups;
  for (Time& shot : classified_shots) {
    // The gap is measured from the previous shot, not the group's first: shots at 0, 5 and 10.5 s
    // give {0, 5} and {10.5}.
    if (groups.empty() || shot - groups.back().back() > kStageMaxGap) groups.emplace_back();
    groups.back().push_back(std::move(shot));
  }
  return groups;
}

std::vector<std::size_t> stage_start_positions(const StageGroup& group) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i == 0 || group[i] - group[i - 1] >= kPauseStartMin) starts.push_back(i);
  }
  return starts;
}

bool beep_starts_stage_at(const BuzzerRange& range, const StageGroup& group, std::size_t position) {
  if (position >= group.size()) return false;
  const Time& shot = group[position];
  // A beep from 2.0 to 2.5 s accepts shots from 2.1 to 7.5 s.
  return range.first + kMinReaction <= shot && shot - range.second <= kMaxStartDelay &&
         (position == 0 || group[position - 1] < range.first);
}

StringBeeps string_start_beeps(const std::vector<StartBeep>& beeps, const std::vector<Time>& shots) {
  // Flags by index list a beep once even if two groups claim it.
  std::vector<bool> starts(beeps.size(), false);
  for (const StageGroup& group : group_classified_shots_by_stage(shots)) {
    for (const std::size_t position : stage_start_positions(group)) {
      if (const auto found = loudest_start(beeps, group, position)) {
        starts[*found] = true;
        break;
      }
    }
  }
  StringBeeps result;
  for (std::size_t i = 0; i < beeps.size(); ++i) (starts[i] ? result.starts : result.unused).push_back(beeps[i]);
  const auto by_range = [](const StartBeep& a, const StartBeep& b) { return a.range < b.range; };
  std::sort(result.starts.begin(), result.starts.end(), by_range);
  std::sort(result.unused.begin(), result.unused.end(), by_range);
  return result;
}

}  // namespace vezureda_dederoza::detection
