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

struct ExportOptions {
  std::string model;                    // shot, timer, reload, hit
  std::string split;                    // train, validation
  std::filesystem::path root;           // rows go to root / split / model
  std::uint64_t seed_base = kTrainSeedBase;
  std::size_t videos = 100;             // scenes at most
  std::optional<std::int64_t> min_rows; // stop after the first scene that brings the rows this far
  int jobs = 2;
  double codec_share = 0.7;
  std::optional<std::filesystem::path> preview;  // PNG pictures of a few rows of each label
  int preview_per_label = 6;
};

struct ExportSummary {
  std::int64_t rows = 0;
  std::int64_t positives = 0;
  std::size_t scenes = 0;
  double seconds = 0;
};

// The exporter of a model name, or throws std::invalid_argument.
ModelExport model_export(const std::string& model, const std::filesystem::path& work_folder);
const std::vector<std::string>& model_names();

// Throws std::runtime_error (a scene could not be made or written) or std::invalid_argument (bad
// options); an unfinished export leaves no dataset folder behind. `progress` gets one line per
// scene, on the thread that appends.
ExportSummary run_export(const ExportOptions& options, const std::function<void(const std::string&)>& progress);

}  // namespace vz_datasets
