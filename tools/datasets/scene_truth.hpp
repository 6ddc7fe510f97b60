#pragma once
// Questions about a scene's ground truth that the exporters' label rules ask.

#include <optional>
#include <string>
#include <vector>

#include "scene.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vz_datasets {

// Tolerance of the shot label: a candidate within 15 ms of a true own-shot onset is a shot. A
// candidate sits on the loudest sample of its window, which on clipped, reverberant or quiet shots
// can come 10-15 ms after the onset (a clipped burst reports its last full-scale sample); the
// accuracy benchmark matches shots with the same 15 ms.
inline constexpr double kShotLabelToleranceSeconds = 0.015;

// Every own shot of the scene (strings and loose shots), ascending by onset.
std::vector<vz_synth::TruthShot> own_shots(const vz_synth::Scene& scene);

// The signed offset (seconds) from `time` to the nearest own-shot onset, absent without shots.
std::optional<double> nearest_shot_offset(const std::vector<vz_synth::TruthShot>& shots, double time);

// The shot times the analysis would hand to the timer and reload stages for these true shots:
// for each onset, the nearest candidate within 15 ms (what the shot classifier accepts), else the
// onset itself. Ascending, without repeats.
std::vector<vezureda_dederoza::Time> shot_times_as_detected(
    const std::vector<vz_synth::TruthShot>& shots,
    const std::vector<vezureda_dederoza::Time>& candidates);

// What a negative row most likely holds at `time` (seconds): a distractor kind, "beep",
// "shot_tail" (echo and reverberation of an own shot), "crack" (a bullet's crack before its
// blast) or "noise".
std::string negative_kind_at(const vz_synth::Scene& scene,
                             const std::vector<vz_synth::TruthShot>& shots, double time);

// Kinds of the distractors whose onset lies in [start, stop) seconds, in time order.
std::vector<std::string> distractor_kinds_between(const vz_synth::Scene& scene, double start,
                                                  double stop);

}  // namespace vz_datasets
