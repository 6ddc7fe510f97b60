/*
 * Picks out accepted shots that do not fit the other accepted shots, by comparing onset times,
 * peak levels and high-band brightness. Onsets, levels and high bands are parallel arrays indexed
 * by candidate, and `accepted` holds indices into them; onsets must ascend, because the walks
 * below stop early and one search is binary. The rules only read their inputs and return indices,
 * so the caller does the dropping and a shot one rule reports still counts in the others until it
 * is removed. Two echo rules share one delay test, and two string rules share one split of the
 * shots into stages.
 */
#include "vezureda_dederoza/detection/shots/shot_string_consistency.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {

namespace {

// The rules read levels by candidate index without a bounds check, so a shorter array would be
// read past its end; a mismatch throws before any comparison.
void require_a_level_per_onset(const std::vector<Time>& onsets, const std::vector<double>& levels) {
  if (levels.size() != onsets.size()) {
    throw std::invalid_argument("Every candidate needs an onset and a level.");
  }
}

// Kept apart from the level check because shots_too_close_to_another compares brightness only and
// takes no levels.
void require_a_high_band_per_onset(const std::vector<Time>& onsets, const std::vector<double>& high_bands_db) {
  if (high_bands_db.size() != onsets.size()) {
    throw std::invalid_argument("Every candidate needs an onset and a high band.");
  }
}

void require_a_level_and_high_band_per_onset(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                             const std::vector<double>& high_bands_db) {
  require_a_level_per_onset(onsets, levels);
  require_a_high_band_per_onset(onsets, high_bands_db);
}

// Doubles are enough for the windows and tolerances that use them; rules with a sharp limit
// between onsets compare the Time values themselves.
std::vector<double> onset_seconds(const std::vector<Time>& onsets) {
  std::vector<double> seconds;
  seconds.reserve(onsets.size());
  for (const Time& onset : onsets) seconds.push_back(onset.get_d());
  return seconds;
}

// Whether candidates (onsets `seconds`, ascending) follow at least `repeats` of `shots` other
// than `skip_a` and `skip_b` at `delay`, each within `tolerance`: an echo of a berm or a wall
// follows every shot at one delay.
bool delay_recurs(const std::vector<double>& seconds, const std::set<std::size_t>& shots, std::size_t skip_a,
                  std::size_t skip_b, double delay, double tolerance, std::size_t repeats) {
  std::size_t found = 0;
  // Shots are taken from the accepted set, but what follows them may be any candidate, accepted or
  // not, so an echo that was already rejected still proves the delay.
  for (std::size_t shot : shots) {
    // The pair under test must not vouch for itself: `skip_a` follows `skip_b` at exactly this
    // delay.
    if (shot == skip_a || shot == skip_b) continue;
    const double at = seconds[shot] + delay;
    // The first candidate not before the window decides: if it lies past the window's end, none is
    // inside. For a shot at 10.000 s, a delay of 0.120 s and a tolerance of 0.0005 s, the window
    // is 10.1195 to 10.1205 s. Each shot counts once, however many candidates fall in its window.
    const auto it = std::lower_bound(seconds.begin(), seconds.end(), at - tolerance);
    if (it != seconds.end() && *it <= at + tolerance && ++found >= repeats) return true;
  }
  return false;
}

// Whether accepted shot `i` follows an earlier accepted shot j for which `also(j)` holds by an
// echo's delay (SHOT_STRING_FOLLOW_UP_MIN_SECONDS to SHOT_STRING_ECHO_GUARD_SECONDS) at which
// candidates follow SHOT_STRING_ECHO_DROP_REPEATS or more other accepted shots (within
// SHOT_STRING_ECHO_DROP_TOLERANCE_SECONDS).
template <typename Also>
bool follows_at_a_recurring_echo_delay(const std::vector<double>& seconds, const std::set<std::size_t>& accepted,
                                       std::size_t i, Also also) {
  for (std::size_t j : accepted) {
    // The set ascends, so from here on no accepted shot is earlier than `i`.
    if (j >= i) break;
    const double delay = seconds[i] - seconds[j];
    if (delay < SHOT_STRING_FOLLOW_UP_MIN_SECONDS || delay > SHOT_STRING_ECHO_GUARD_SECONDS) continue;
    // The cheap test of the pair runs first; the search through all accepted shots follows only
    // for a pair that passes it.
    if (also(j) && delay_recurs(seconds, accepted, i, j, delay, SHOT_STRING_ECHO_DROP_TOLERANCE_SECONDS,
                                SHOT_STRING_ECHO_DROP_REPEATS))
      return true;
  }
  return false;
}

// The middle value (the upper one of an even count); `values` must not be empty.
double median(std::vector<double> values) {
  // Taken by value, since nth_element reorders what it works on. Four values give index 2, the
  // third smallest; an empty vector would make the dereference below invalid.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The accepted shots of each string's first stage, per start: those after the start, before the
// next start, up to the first pause of more than SHOT_STRING_STAGE_PAUSE_SECONDS.
std::vector<std::vector<std::size_t>> string_stages(const std::vector<Time>& onsets,
                                                    const std::set<std::size_t>& accepted,
                                                    const std::vector<Time>& string_starts) {
  const Time stage_pause(SHOT_STRING_STAGE_PAUSE_SECONDS);
  // One entry per start, even when it stays empty, so that a stage's index is also its start's
  // index; neighbours_strings reports starts by it.
  std::vector<std::vector<std::size_t>> stages(string_starts.size());
  for (std::size_t k = 0; k < string_starts.size(); ++k) {
    const Time& start = string_starts[k];
    const Time* end = k + 1 < string_starts.size() ? &string_starts[k + 1] : nullptr;
    const Time* previous = nullptr;
    for (std::size_t i : accepted) {
      const Time& onset = onsets.at(i);
      if (onset <= start) continue;
      // Both limits end the stage for good, so a shot after a long pause cannot rejoin it. A pause
      // of exactly 5 s does not end it, and the wait from the start to the first shot is not
      // limited. A shot at the very time of the next start belongs to neither string.
      if ((end && onset >= *end) || (previous && onset - *previous > stage_pause)) break;
      stages[k].push_back(i);
      previous = &onset;
    }
  }
  return stages;
}

}  // namespace

std::vector<std::size_t> shots_far_below_their_string(const std::vector<Time>& onsets,
                                                      const std::vector<double>& levels,
                                                      const std::vector<double>& high_bands_db,
                                                      const std::set<std::size_t>& accepted) {
  require_a_level_and_high_band_per_onset(onsets, levels, high_bands_db);
  const std::vector<double> seconds = onset_seconds(onsets);
  // Levels are linear amplitudes, so a distance in dB becomes a factor: 10 dB is about 0.316, and
  // beside a shot at 0.8 one at 0.25 is dropped. High bands are already in dB and are subtracted
  // instead.
  const double ratio = dbfs_to_amplitude(-SHOT_STRING_MIN_LEVEL_BELOW_DB);
  const double dull_ratio = dbfs_to_amplitude(-SHOT_STRING_DULL_MIN_LEVEL_BELOW_DB);
  std::vector<std::size_t> dropped;
  for (std::size_t i : accepted) {
    // Compares with the whole accepted set, including shots already found far below, so the result
    // does not depend on the order of the walk. A shot compared with itself passes neither test
    // unless its level is 0.
    const bool far_below = std::any_of(accepted.begin(), accepted.end(), [&](std::size_t a) {
      if (std::abs(seconds.at(a) - seconds.at(i)) > SHOT_STRING_NEIGHBOUR_SECONDS) return false;
      return levels[i] <= levels[a] * ratio ||
             (levels[i] <= levels[a] * dull_ratio &&
              high_bands_db[i] <= high_bands_db[a] - SHOT_STRING_DULL_MIN_DULLER_DB);
    });
    if (far_below) dropped.push_back(i);
  }
  return dropped;
}

std::vector<std::size_t> echoes_of_accepted_shots(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                                  const std::vector<double>& high_bands_db,
                                                  const std::set<std::size_t>& accepted) {
  require_a_level_and_high_band_per_onset(onsets, levels, high_bands_db);
  const std::vector<double> seconds = onset_seconds(onsets);
  const double ratio = dbfs_to_amplitude(-SHOT_STRING_ECHO_MIN_BELOW_DB);
  std::vector<std::size_t> echoes;
  for (std::size_t i : accepted) {
    const bool echo = follows_at_a_recurring_echo_delay(seconds, accepted, i, [&](std::size_t j) {
      // As bright as the earlier shot, it is a shot fired on top of that shot's echo.
      const bool duller = high_bands_db[i] < high_bands_db[j] - SHOT_STRING_ON_ECHO_MAX_DULLER_DB;
      // Duller by 4 dB, a shot must also be at least 0.5 dB quieter (a factor of about 0.944);
      // duller by 7 dB, it counts even at an equal level.
      return duller && (levels[i] <= levels[j] * ratio ||
                        high_bands_db[i] <= high_bands_db[j] - SHOT_STRING_ECHO_MIN_DULLER_DB);
    });
    if (echo) echoes.push_back(i);
  }
  return echoes;
}

std::vector<std::size_t> onsets_on_echoes(const std::vector<Time>& onsets, const std::set<std::size_t>& accepted) {
  const std::vector<double> seconds = onset_seconds(onsets);
  std::vector<std::size_t> on_echoes;
  for (std::size_t i : accepted) {
    // With no condition on level or brightness, this finds at least every shot
    // echoes_of_accepted_shots finds for the same input.
    if (follows_at_a_recurring_echo_delay(seconds, accepted, i, [](std::size_t) { return true; }))
      on_echoes.push_back(i);
  }
  return on_echoes;
}

std::vector<std::size_t> shots_too_close_to_another(const std::vector<Time>& onsets,
                                                    const std::vector<double>& high_bands_db,
                                                    const std::set<std::size_t>& accepted) {
  require_a_high_band_per_onset(onsets, high_bands_db);
  // Built as the exact fraction 60/1000, because the double 0.06 is not exactly that; onsets
  // exactly 60 ms apart are then not too close. Reducing it to lowest terms is what GMP rationals
  // require before they are used in arithmetic or comparisons.
  Time too_close(static_cast<long>(std::nearbyint(SHOT_STRING_FOLLOW_UP_MIN_SECONDS * 1000.0)), 1000);
  too_close.canonicalize();
  // A set, because the middle one of three close shots can lose twice: with high bands of 40, 37
  // and 42 dB it is duller than the first, and the third is 5 dB brighter than it.
  std::set<std::size_t> dropped;
  // Only direct neighbours in `accepted` are compared, and a dropped shot still takes part in its
  // next pair.
  for (auto it = accepted.begin(); it != accepted.end() && std::next(it) != accepted.end(); ++it) {
    const std::size_t first = *it;
    const std::size_t second = *std::next(it);
    if (onsets.at(second) - onsets.at(first) >= too_close) continue;
    const double brighter_by = high_bands_db[second] - high_bands_db[first];
    if (brighter_by <= 0.0) {
      dropped.insert(second);
    } else if (brighter_by > SHOT_STRING_CLOSE_BRIGHTER_DB) {
      dropped.insert(first);
    }
  }
  return {dropped.begin(), dropped.end()};
}

std::vector<std::size_t> shots_outside_the_strings(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                                   const std::vector<double>& high_bands_db,
                                                   const std::set<std::size_t>& accepted,
                                                   const std::vector<Time>& string_starts) {
  require_a_level_and_high_band_per_onset(onsets, levels, high_bands_db);
  std::set<std::size_t> in_stage;
  for (const std::vector<std::size_t>& stage : string_stages(onsets, accepted, string_starts)) {
    in_stage.insert(stage.begin(), stage.end());
  }
  double loudest = 0.0;
  std::vector<double> stage_bands;
  for (std::size_t i : in_stage) {
    loudest = std::max(loudest, levels[i]);
    stage_bands.push_back(high_bands_db[i]);
  }
  // Also covers the case of no stage shots at all, so it must come before the median, which needs
  // at least one value.
  if (loudest <= 0.0) return {};
  const double ceiling = loudest * dbfs_to_amplitude(-SHOT_STRING_OUTSIDE_MIN_LEVEL_BELOW_DB);
  const double dull_ceiling = median(stage_bands) - SHOT_STRING_OUTSIDE_MIN_DULLER_DB;
  std::vector<std::size_t> outside;
  for (std::size_t i : accepted) {
    // Either limit is enough. With a loudest stage shot of 0.8 and a median of 50 dB, an outside
    // shot goes at a level of about 0.566 or less, or at 40 dB or less.
    if (!in_stage.contains(i) && (levels[i] <= ceiling || high_bands_db[i] <= dull_ceiling)) outside.push_back(i);
  }
  return outside;
}

NeighboursStrings neighbours_strings(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                     const std::vector<double>& high_bands_db, const std::set<std::size_t>& accepted,
                                     const std::vector<Time>& string_starts) {
  require_a_level_and_high_band_per_onset(onsets, levels, high_bands_db);
  const std::vector<std::vector<std::size_t>> stages = string_stages(onsets, accepted, string_starts);
  const double ratio = dbfs_to_amplitude(-SHOT_STRING_NEIGHBOUR_MIN_LEVEL_BELOW_DB);
  NeighboursStrings neighbours;
  for (std::size_t k = 0; k < stages.size(); ++k) {
    if (stages[k].empty()) continue;
    double loudest = 0.0, others_loudest = 0.0;
    std::vector<double> bands, others_bands;
    for (std::size_t j = 0; j < stages.size(); ++j) {
      // The references send stage `k` to one side and all other stages, pooled, to the other, so
      // the others' median is taken over their shots and not over their strings.
      double& top = j == k ? loudest : others_loudest;
      std::vector<double>& into = j == k ? bands : others_bands;
      for (std::size_t i : stages[j]) {
        top = std::max(top, levels[i]);
        into.push_back(high_bands_db[i]);
      }
    }
    // A string needs another one with shots to be judged against, and a positive level of its own,
    // since it is the divisor below.
    if (others_bands.empty() || loudest <= 0.0) continue;
    const double below_db = 20.0 * std::log10(others_loudest / loudest);
    const double duller_db = median(others_bands) - median(bands);
    // Being 12 dB quieter (0.2 against 0.8) asks for about 20 dB duller, so 18 dB is kept as a
    // mere difference in gain; at 6 dB quieter the fixed 15 dB minimum decides.
    if (loudest <= others_loudest * ratio && duller_db >= SHOT_STRING_NEIGHBOUR_MIN_DULLER_DB &&
        duller_db >= below_db + SHOT_STRING_NEIGHBOUR_MIN_DULLER_THAN_QUIETER_DB) {
      neighbours.starts.push_back(k);
      neighbours.shots.insert(neighbours.shots.end(), stages[k].begin(), stages[k].end());
    }
  }
  std::sort(neighbours.shots.begin(), neighbours.shots.end());
  return neighbours;
}

}  // namespace vezureda_dederoza::detection
