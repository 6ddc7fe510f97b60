#include "vezureda_dederoza/detection/shots/shot_string_consistency.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {

namespace {

std::vector<double> onset_seconds(const std::vector<Time>& onsets) {
  std::vector<double> seconds;
  seconds.reserve(onsets.size());
  for (const Time& onset : onsets) seconds.push_back(onset.get_d());
  return seconds;
}

}  // namespace

std::vector<std::size_t> string_consistent_shot_candidates(const std::vector<Time>& onsets,
                                                          const std::vector<double>& levels,
                                                          const std::vector<double>& recovery,
                                                          const std::vector<double>& prominence,
                                                          const std::set<std::size_t>& accepted) {
  const std::size_t count = onsets.size();
  if (levels.size() != count || recovery.size() != count || prominence.size() != count) {
    throw std::invalid_argument("Every candidate needs an onset, a level and both probabilities.");
  }
  double loudest = 0.0;
  for (std::size_t index : accepted) loudest = std::max(loudest, levels.at(index));
  if (loudest <= 0.0) return {};
  const double level_floor = loudest * dbfs_to_amplitude(-SHOT_STRING_MAX_LEVEL_BELOW_DB);
  const std::vector<double> seconds = onset_seconds(onsets);

  std::vector<std::size_t> joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (accepted.contains(i)) continue;
    const bool nearly_accepted = std::isfinite(recovery[i]) && std::isfinite(prominence[i]) &&
                                 std::min(recovery[i], prominence[i]) >= SHOT_STRING_MIN_PROBABILITY;
    if (!nearly_accepted || levels[i] < level_floor) continue;
    const bool near_accepted_shot = std::any_of(accepted.begin(), accepted.end(), [&](std::size_t a) {
      return std::abs(seconds[a] - seconds[i]) <= SHOT_STRING_NEIGHBOUR_SECONDS;
    });
    if (!near_accepted_shot) continue;
    bool echo = false;
    for (std::size_t j = i; j-- > 0 && seconds[i] - seconds[j] <= SHOT_STRING_ECHO_GUARD_SECONDS;) {
      if (accepted.contains(j) || levels[j] > levels[i]) {
        echo = true;
        break;
      }
    }
    if (!echo) joined.push_back(i);
  }
  return joined;
}

std::vector<std::size_t> shots_far_below_their_string(const std::vector<Time>& onsets,
                                                      const std::vector<double>& levels,
                                                      const std::set<std::size_t>& accepted) {
  if (levels.size() != onsets.size()) {
    throw std::invalid_argument("Every candidate needs an onset and a level.");
  }
  const std::vector<double> seconds = onset_seconds(onsets);
  const double ratio = dbfs_to_amplitude(-SHOT_STRING_MIN_LEVEL_BELOW_DB);
  std::vector<std::size_t> dropped;
  for (std::size_t i : accepted) {
    const bool far_below = std::any_of(accepted.begin(), accepted.end(), [&](std::size_t a) {
      return std::abs(seconds.at(a) - seconds.at(i)) <= SHOT_STRING_NEIGHBOUR_SECONDS &&
             levels[i] <= levels.at(a) * ratio;
    });
    if (far_below) dropped.push_back(i);
  }
  return dropped;
}

}  // namespace vezureda_dederoza::detection
