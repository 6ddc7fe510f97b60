#pragma once
// The four dataset exporters: which arrays each model's folder holds and how one recorded scene
// becomes rows. Every feature comes from the engine's own functions (the same candidate detection,
// scan windows and feature code the analysis runs on the same decoded samples). The row functions
// are pure and safe to run on several threads at once, each on its own scene.

#include <functional>
#include <string>
#include <vector>

#include "dataset_folder.hpp"
#include "scene_source.hpp"
#include "vezureda_dederoza/analysis_settings.hpp"

namespace vz_datasets {

// Bumped whenever rows of an existing model would come out different for the same seeds.
inline constexpr int kExporterVersion = 1;

struct ModelExport {
  std::string model;                 // folder name: "shot", "timer", "reload", "hit"
  std::vector<ArraySpec> arrays;     // "label" or "position" among them
  bool needs_picture = false;        // the drawn target scene
  bool needs_audio = true;           // the decoded soundtrack
  std::function<RowChunk(const RecordedScene&)> rows;
  Json settings;                     // the engine settings the rows depend on, for info.json
  std::string label_rule;            // one sentence, for info.json
};

// The settings the analysis runs with in the export command (its defaults): the candidate
// detectors of the shot rows.
vezureda_dederoza::AnalysisSettings export_command_settings();

ModelExport shot_export(const vezureda_dederoza::AnalysisSettings& settings);
ModelExport timer_export(const vezureda_dederoza::AnalysisSettings& settings);
ModelExport reload_export(const vezureda_dederoza::AnalysisSettings& settings);
// `work_folder` receives each scene's short frame video while its frames are decoded.
ModelExport hit_export(const std::filesystem::path& work_folder);

// The columns every meta.jsonl row starts with: "seed", "time" (seconds), "group" (the generator
// condition) and "kind" (what the row is); each exporter appends its own after them.
Json row_meta(const RecordedScene& recorded, double time, const std::string& kind);

// The exporter of a model name, or throws std::invalid_argument.
ModelExport model_export(const std::string& model, const std::filesystem::path& work_folder);
const std::vector<std::string>& model_names();

}  // namespace vz_datasets
