#pragma once
// Runs one exporter over the scenes of a split: scenes are synthesised and turned into rows on
// worker threads, and the rows are appended in scene order, so the dataset depends only on the
// seeds and never on the number of jobs or their timing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "exporters.hpp"

namespace vz_datasets {

struct ModelTarget {
  std::string model;                    // shot, timer, reload, hit
  // The model takes no more scenes after the first one that brings its rows this far and its
  // scenes to `min_scenes`; absent: every scene.
  std::optional<std::int64_t> min_rows;
  std::size_t min_scenes = 0;
};

// Several models of one run share the scenes: each scene is made once (with the picture when any
// model needs it) and feeds every model that still takes rows.
struct ExportOptions {
  std::vector<ModelTarget> models;
  std::string split;                    // train, validation
  std::filesystem::path root;           // rows go to root / split / model
  std::uint64_t seed_base = kTrainSeedBase;
  std::size_t videos = 100;             // scenes at most
  int jobs = 2;
  double codec_share = 0.7;
  double edited_share = 0.0;      // see SceneAudioOptions::edited_share
  // Folder of measured room impulse responses (*.wav); when set, that share of the scenes
  // takes its late field from one of them.
  std::optional<std::filesystem::path> room_responses;
  double room_share = 0.5;
  std::optional<std::filesystem::path> preview;  // PNG pictures of a few rows of each label
  int preview_per_label = 6;
};

struct ExportSummary {
  std::string model;
  std::int64_t rows = 0;
  std::int64_t positives = 0;
  std::size_t scenes = 0;
  double seconds = 0;
};

// The exporter of a model name, or throws std::invalid_argument.
ModelExport model_export(const std::string& model, const std::filesystem::path& work_folder);
const std::vector<std::string>& model_names();

// One summary per model, in the order given. Throws std::runtime_error (a scene could not be made
// or written) or std::invalid_argument (bad options); an unfinished export leaves no dataset
// folder behind. `progress` gets one line per scene, on the thread that appends.
std::vector<ExportSummary> run_export(const ExportOptions& options, const std::function<void(const std::string&)>& progress);

}  // namespace vz_datasets
