#pragma once
// The scenes behind a dataset: realistic synthetic runs over every condition group, one per seed,
// and their soundtracks as the analysis reads them (through the camera's AAC round trip for most
// scenes, decoded by the engine's own decoder).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "scene.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vz_datasets {

// Training and validation seeds stay below this; the accuracy benchmark owns the seeds from here.
inline constexpr std::uint64_t kBenchmarkSeedBase = 8'000'000'000ULL;
// Default seed bases of the two splits: disjoint ranges of 100 million scenes each.
inline constexpr std::uint64_t kTrainSeedBase = 1'000'000'000ULL;
inline constexpr std::uint64_t kValidationSeedBase = 2'000'000'000ULL;

struct SceneJob {
  std::size_t index = 0;        // position in the split, 0-based
  std::uint64_t seed = 0;
  vz_synth::Condition condition = vz_synth::Condition::mixed;
};

// The condition groups scenes cycle through: `mixed` and every group of the accuracy benchmark.
const std::vector<vz_synth::Condition>& dataset_conditions();

// Scene `index` of a split: seed `seed_base + index`, conditions in turn.
SceneJob scene_job(std::uint64_t seed_base, std::size_t index);

struct SceneAudioOptions {
  // Share of scenes whose soundtrack goes through the camera's AAC encode and decode (chosen per
  // seed, so a scene always gets the same treatment); the others are read from the plain WAV.
  double codec_share = 0.7;
  // Share of the coded scenes whose soundtrack is then edited as a video editor does it: turned
  // down by a gain drawn between kEditedGainDb.first and .second and encoded once more at the
  // camera's bit rate (chosen per seed). Quiet copies of coded sound lose more than the exact
  // level change shows: AAC drops what falls below its threshold of hearing.
  double edited_share = 0.0;
  // Where the WAV and the encoded soundtrack are written while a scene is read.
  std::filesystem::path work_folder;
  // Measured room impulse responses (see vz_synth::SceneOptions), or none.
  const std::vector<vz_synth::Signal>* measured_rooms = nullptr;
  double measured_room_share = 0.5;
};

struct RecordedScene {
  SceneJob job;
  vz_synth::Scene scene;                       // truth and plan; its audio is the dry WAV signal
  vezureda_dederoza::detection::SampleArray samples;  // what the analysis decodes
  bool camera_codec = false;                   // samples went through AAC
  std::optional<double> edited_gain_db;        // then turned down and encoded again, by this gain
};

// Synthesises the scene and, when `audio` is set, decodes its soundtrack with the engine's decoder
// (mono 16-bit at 48000 Hz). `picture` chooses the drawn target scene (hit frames) or the plain
// picture. Throws std::runtime_error when a child process fails.
RecordedScene record_scene(const SceneJob& job, bool picture, bool audio,
                           const SceneAudioOptions& options);

// Every *.wav of `folder` in name order, decoded with the engine's decoder (mono, 48000 Hz) and
// scaled to -1..1. Throws std::runtime_error when the folder holds none or one cannot be read.
std::vector<vz_synth::Signal> load_room_responses(const std::filesystem::path& folder);

// Whether the scene of `seed` goes through the codec at this share.
bool uses_camera_codec(std::uint64_t seed, double codec_share);

// Gains (dB) an edited soundtrack is turned down by: drawn uniformly in between.
inline constexpr std::pair<double, double> kEditedGainDb{-3.0, -30.0};

// The gain by which the coded scene of `seed` is edited at this share, or none.
std::optional<double> edited_gain_db(std::uint64_t seed, double edited_share);

}  // namespace vz_datasets
