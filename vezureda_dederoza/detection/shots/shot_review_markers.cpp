/*
 * Splits the accepted shots into strings at the buzzer starts and then makes two passes over them.
 * The first takes each candidate below the classifier threshold and looks up the shots around it
 * in its own string. The second looks only at the last two shots of each string. Both passes rely
 * on the shots being sorted before grouping, since they use binary search and the group's tail.
 * Their markers go into one list, which is sorted by time at the end.
 */
#include "vezureda_dederoza/detection/shots/shot_review_markers.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vezureda_dederoza/detection/models/input_alignment.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

// The string of a time: the number of starts at or before it, minus 1 (-1: before every start).
long string_of(const std::vector<Time>& starts, const Time& time) {
  // With starts at 2 s and 10 s, 1 s gives -1, 2 s gives 0 and 10 s gives 1, because upper_bound
  // steps past an equal start.
  return static_cast<long>(std::upper_bound(starts.begin(), starts.end(), time) - starts.begin()) - 1;
}

}  // namespace

std::vector<ReviewMarker> detect_shot_review_markers(const std::vector<Time>& candidates,
                                                     const std::vector<double>& probabilities,
                                                     const std::vector<double>& levels,
                                                     const std::vector<Time>& accepted_shots,
                                                     const std::vector<Time>& buzzer_starts,
                                                     double classifier_threshold) {
  // Checked before the early return, so misaligned inputs throw even when no shot was accepted.
  require_aligned(candidates.size() == probabilities.size() && candidates.size() == levels.size(),
                  "shot candidates, probabilities, and levels must align");
  if (accepted_shots.empty()) return {};

  // Without a buzzer the whole recording from time 0 on counts as one string.
  std::vector<Time> starts = buzzer_starts.empty() ? std::vector<Time>{Time(0)} : buzzer_starts;
  std::sort(starts.begin(), starts.end());
  std::vector<Time> shots = accepted_shots;
  std::sort(shots.begin(), shots.end());
  std::map<long, std::vector<Time>> strings;  // string index -> its shots, ascending
  for (const Time& shot : shots) {
    if (const long s = string_of(starts, shot); s >= 0) strings[s].push_back(shot);
  }

  std::vector<ReviewMarker> markers;
  const double min_level = dbfs_to_amplitude(REVIEW_MISSED_MIN_LEVEL_DBFS);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double probability = probabilities[i];
    // The level test is negated so that a level that is not a number is rejected too.
    if (!std::isfinite(probability) || probability < REVIEW_MISSED_MIN_PROBABILITY ||
        probability >= classifier_threshold || !(levels[i] >= min_level)) {
      continue;
    }
    const Time& t = candidates[i];
    const auto found = strings.find(string_of(starts, t));
    if (found == strings.end()) continue;
    const std::vector<Time>& group = found->second;
    // A candidate equal to a shot counts as lying before it.
    const auto next = std::lower_bound(group.begin(), group.end(), t);
    // Needs a shot on both sides within the same string, which also keeps `next - 1` valid.
    if (next == group.begin() || next == group.end()) continue;
    const double before = to_seconds(Time(t - *(next - 1)));
    const double after = to_seconds(Time(*next - t));
    const double smaller = std::min(before, after);
    const double larger = std::max(before, after);
    // The minimum split is tested first, so the ratio never divides by zero; a candidate equal to
    // a later shot has a split of 0 and stops here. Splits of 0.2 and 0.3 s pass (ratio 1.5, sum
    // 0.5), while 0.15 and 0.18 s fail on the sum of 0.33.
    if (smaller < REVIEW_MISSED_MIN_SPLIT_SECONDS || larger > REVIEW_MISSED_MAX_SPLIT_SECONDS ||
        larger / smaller > REVIEW_MISSED_MAX_SPLIT_RATIO ||
        before + after < REVIEW_MISSED_MIN_ORIGINAL_GAP_SECONDS) {
      continue;
    }
    markers.push_back({t, REVIEW_MISSED_SHOT_MARKER_NAME});
  }

  std::map<Time, double> candidate_probability;
  for (std::size_t i = 0; i < candidates.size(); ++i) candidate_probability.emplace(candidates[i], probabilities[i]);
  const auto probability_of = [&](const Time& shot, double otherwise) {
    const auto found = candidate_probability.find(shot);
    return found == candidate_probability.end() ? otherwise : found->second;
  };
  for (const auto& [index, group] : strings) {
    if (group.size() < 2) continue;
    const Time& last = group.back();
    const Time& previous = group[group.size() - 2];
    // The fallbacks make an unknown shot fail its test: 1.0 is not below the duplicate maximum,
    // and 0.0 is not a confident previous shot.
    const double last_probability = probability_of(last, 1.0);
    const double previous_probability = probability_of(previous, 0.0);
    if (last_probability >= classifier_threshold && last_probability < REVIEW_DUPLICATE_MAX_PROBABILITY &&
        previous_probability >= REVIEW_CONFIDENT_SHOT_PROBABILITY &&
        to_seconds(Time(last - previous)) <= REVIEW_DUPLICATE_NEIGHBOR_SECONDS) {
      markers.push_back({last, REVIEW_DUPLICATE_SHOT_MARKER_NAME});
    }
  }

  std::stable_sort(markers.begin(), markers.end(),
                   [](const ReviewMarker& a, const ReviewMarker& b) { return a.timestamp < b.timestamp; });
  return markers;
}

}  // namespace vezureda_dederoza::detection
