/*
 * Answers label questions from a scene's known truth. The shots of strings and the loose shots are
 * merged into one ascending list, which callers then pass back in to measure a moment's distance
 * from a shot, to snap shots onto detected candidates, or to name what a non-shot moment holds.
 * Nothing is kept between calls, and times are in seconds except for the rational values that
 * snapping takes and returns.
 */
#include "scene_truth.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace vz_datasets {

using vezureda_dederoza::Time;

std::vector<vz_synth::TruthShot> own_shots(const vz_synth::Scene& scene) {
  std::vector<vz_synth::TruthShot> shots = scene.loose_shots;
  for (const auto& string : scene.strings) shots.insert(shots.end(), string.shots.begin(), string.shots.end());
  std::stable_sort(shots.begin(), shots.end(),
                   [](const auto& a, const auto& b) { return a.onset_sample < b.onset_sample; });
  return shots;
}

std::optional<double> nearest_shot_offset(const std::vector<vz_synth::TruthShot>& shots, double time) {
  std::optional<double> best;
  for (const auto& shot : shots) {
    const double offset = shot.onset - time;
    // The strict comparison keeps the earlier shot on a tie. With shots at 1.0 and 1.5 and time
    // 1.375, the offsets are -0.375 and 0.125, so 0.125 is returned.
    if (!best || std::abs(offset) < std::abs(*best)) best = offset;
  }
  return best;
}

std::vector<Time> shot_times_as_detected(const std::vector<vz_synth::TruthShot>& shots,
                                         const std::vector<Time>& candidates) {
  std::set<Time> times;
  for (const auto& shot : shots) {
    const double onset = shot.onset;
    const Time* best = nullptr;
    double best_distance = kShotLabelToleranceSeconds;
    // Candidates are ascending: start at the first one that can lie within the tolerance.
    auto it = std::lower_bound(candidates.begin(), candidates.end(), onset - kShotLabelToleranceSeconds,
                               [](const Time& c, double t) { return vezureda_dederoza::to_seconds(c) < t; });
    for (; it != candidates.end(); ++it) {
      const double distance = std::abs(vezureda_dederoza::to_seconds(*it) - onset);
      if (vezureda_dederoza::to_seconds(*it) > onset + kShotLabelToleranceSeconds) break;
      // A closer candidate replaces the last one, and on equal distance the later one wins. For an
      // onset at 2.000, a candidate at 1.990 is taken first, then one at 2.004 replaces it.
      if (distance <= best_distance) {
        best = &*it;
        best_distance = distance;
      }
    }
    if (best) {
      times.insert(*best);
    } else {
      Time exact(static_cast<long>(shot.onset_sample), 48000);
      // Reduces the fraction, which exact comparison in the set relies on: sample 72000 becomes
      // 3/2.
      exact.canonicalize();
      times.insert(exact);
    }
  }
  return {times.begin(), times.end()};
}

std::string negative_kind_at(const vz_synth::Scene& scene, const std::vector<vz_synth::TruthShot>& shots,
                             double time) {
  // An impulsive distractor whose onset the candidate sits on (peaks come a few ms after onsets).
  for (const auto& d : scene.distractors) {
    if (d.time - 0.010 <= time && time <= d.time + 0.030) return d.kind;
  }
  for (const auto& string : scene.strings) {
    if (string.beep.onset - 0.010 <= time && time <= string.beep.end + 0.010) return "beep";
  }
  // Shots are tried in ascending order, so an earlier shot's tail wins over a later shot's crack:
  // with shots at 1.0 and 1.3, time 1.28 is a shot_tail.
  for (const auto& shot : shots) {
    const double after = time - shot.onset;
    if (after > 0.0 && after <= 0.4) return "shot_tail";
    if (after < 0.0 && after >= -0.040) return "crack";
  }
  // The latest distractor still sounding (rings, speech, crowd) within 1.5 s of its onset.
  const vz_synth::TruthDistractor* latest = nullptr;
  for (const auto& d : scene.distractors) {
    if (d.time <= time && time <= d.time + 1.5 && (!latest || d.time > latest->time)) latest = &d;
  }
  return latest ? latest->kind : "noise";
}

std::vector<std::string> distractor_kinds_between(const vz_synth::Scene& scene, double start, double stop) {
  std::vector<const vz_synth::TruthDistractor*> inside;
  for (const auto& d : scene.distractors) {
    if (start <= d.time && d.time < stop) inside.push_back(&d);
  }
  std::stable_sort(inside.begin(), inside.end(), [](auto* a, auto* b) { return a->time < b->time; });
  std::vector<std::string> kinds;
  for (const auto* d : inside) kinds.push_back(d->kind);
  return kinds;
}

}  // namespace vz_datasets
