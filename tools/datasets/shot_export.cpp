// Shot rows: one per candidate the classifier branch scores, with exactly the inputs the shot
// models receive.

#include <cmath>
#include <set>
#include <span>

#include "exporters.hpp"
#include "scene_truth.hpp"
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"
#include "vezureda_dederoza/timer_exporter.hpp"

namespace vz_datasets {

using vezureda_dederoza::AnalysisSettings;
using vezureda_dederoza::Time;
namespace detection = vezureda_dederoza::detection;

AnalysisSettings export_command_settings() {
  namespace exporter = vezureda_dederoza::timer_exporter;
  return exporter::build_analysis_settings(
      exporter::build_parser().parse({"scene.mp4", "--output-directory", "."}));
}

namespace {

RowChunk shot_rows(const RecordedScene& recorded, const AnalysisSettings& settings) {
  const detection::SampleView samples(recorded.samples);
  const vezureda_dederoza::ShotCandidateSets sets =
      vezureda_dederoza::detect_shot_candidate_sets(samples, settings);
  const std::vector<Time>& candidates = sets.candidates;
  const std::set<Time> base(sets.base.begin(), sets.base.end());
  const std::vector<vz_synth::TruthShot> shots = own_shots(recorded.scene);
  // The same table the analysis pipeline reads, so the rows hold exactly what the models get.
  const detection::ShotCandidateInputs inputs(samples, candidates);
  // The program reports each candidate at its onset, so the label asks whether that onset is a
  // shot's: a clipped or reverberant shot's window peak can lie tens of milliseconds later.
  const std::vector<Time>& onsets = inputs.onsets();
  RowChunk chunk;
  std::vector<float>& spectrum = chunk.arrays["spectrum"];
  for (std::size_t block = 0; block < inputs.spectra_block_count(); ++block) {
    const std::span<const float> spectra = inputs.spectra_block(block);
    spectrum.insert(spectrum.end(), spectra.begin(), spectra.end());
  }
  chunk.arrays["prominence_features"] = inputs.prominence_features().values;
  std::vector<float>& level = chunk.arrays["level"];
  std::vector<float>& label = chunk.arrays["label"];
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Time& candidate = candidates[i];
    const double time = vezureda_dederoza::to_seconds(onsets[i]);
    const double candidate_level = inputs.levels()[i];
    const std::optional<double> offset = nearest_shot_offset(shots, time);
    const bool positive = offset && std::abs(*offset) <= kShotLabelToleranceSeconds;
    level.push_back(static_cast<float>(candidate_level));
    label.push_back(positive ? 1.0f : 0.0f);

    Json meta = row_meta(recorded, time,
                         positive ? std::string("shot") : negative_kind_at(recorded.scene, shots, time));
    // "base": also a plain-detector peak, so the primary model decides it (and the recovery and
    // prominence models score it too); "recovery": found only by the adaptive detector, so only
    // the recovery and prominence lanes can accept it.
    meta["role"] = base.contains(candidate) ? "base" : "recovery";
    meta["sample"] = detection::shot_candidate_sample_index(candidate);
    meta["onset_sample"] = detection::shot_candidate_sample_index(onsets[i]);
    meta["level"] = candidate_level;
    if (offset) {
      meta["onset_offset"] = *offset;
    } else {
      meta["onset_offset"] = nullptr;
    }
    meta["camera_codec"] = recorded.camera_codec;
    meta["edited_gain_db"] = recorded.edited_gain_db ? Json(*recorded.edited_gain_db) : Json(nullptr);
    chunk.meta.push_back(std::move(meta));
  }
  return chunk;
}

}  // namespace

ModelExport shot_export(const AnalysisSettings& settings) {
  ModelExport out;
  out.model = "shot";
  out.arrays = {
      {"spectrum", {1, detection::SHOT_AUDIO_SPECTRUM_ROWS, detection::SHOT_AUDIO_SPECTRUM_COLS}},
      {"level", {1}},
      {"prominence_features", {detection::SHOT_LOCAL_PROMINENCE_FEATURE_COUNT}},
      {"label", {}},
  };
  out.rows = [settings](const RecordedScene& recorded) { return shot_rows(recorded, settings); };
  out.settings = Json::object();
  out.settings["shot_candidate_threshold_dbfs"] = settings.shot_candidate_threshold_dbfs;
  out.settings["adaptive_shot_candidates"] = settings.adaptive_shot_candidates;
  out.settings["retrigger_ms"] = settings.retrigger_ms;
  out.settings["analysis_window_ms"] = settings.analysis_window_ms;
  out.settings["gain_db"] = 0.0;
  out.label_rule = "1.0 when a true own-shot onset (a string shot or a loose shot) lies within "
                   "15 ms of the candidate's onset (the time the program reports), else 0.0.";
  return out;
}

}  // namespace vz_datasets
