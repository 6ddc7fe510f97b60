// Timer rows: the scan windows the timer classifiers see before each stage of shots, plus extra
// windows laid over the start beeps so that positives are plentiful.

#include <algorithm>
#include <cmath>

#include "exporters.hpp"
#include "random.hpp"
#include "scene_truth.hpp"
#include "vezureda_dederoza/detection/timer/timer_audio_features.hpp"
#include "vezureda_dederoza/detection/timer/timer_classifier.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"

namespace vz_datasets {

using vezureda_dederoza::AnalysisSettings;
using vezureda_dederoza::Time;
namespace detection = vezureda_dederoza::detection;

namespace {

// Extra windows per start beep, each placing the onset at a random point of the window.
constexpr int kBeepWindows = 4;

struct Window {
  double start = 0;     // seconds, as the engine passes it to the feature function
  const char* role = "scan";
  double stage_first_shot = -1;  // the first shot the scan ran before (-1 for beep windows)
};

std::string timer_negative_kind(const vz_synth::Scene& scene, double start, double stop) {
  for (const auto& d : scene.distractors) {
    if (d.kind == "other_bay_beep" && start <= d.time && d.time < stop) return d.kind;
  }
  for (const auto& string : scene.strings) {
    // A beep that started before the window and still sounds in it.
    if (string.beep.onset < start && string.beep.end > start) return "beep_tail";
    for (const auto& shot : string.shots) {
      if (start <= shot.onset && shot.onset < stop) return "shot";
    }
  }
  for (const auto& shot : scene.loose_shots) {
    if (start <= shot.onset && shot.onset < stop) return "shot";
  }
  const std::vector<std::string> kinds = distractor_kinds_between(scene, start, stop);
  return kinds.empty() ? "noise" : kinds.front();
}

RowChunk timer_rows(const RecordedScene& recorded, const AnalysisSettings& settings) {
  const detection::SampleView samples(recorded.samples);
  const vz_synth::Scene& scene = recorded.scene;
  const std::vector<vz_synth::TruthShot> shots = own_shots(scene);
  const auto sets = vezureda_dederoza::detect_shot_candidate_sets(samples, settings);

  std::vector<Window> windows;
  // The stages of the scene's own shots, as the classified shots would group them.
  for (const auto& group : detection::group_classified_shots_by_stage(shot_times_as_detected(shots, sets.candidates))) {
    for (double start : detection::timer_scan_window_starts(group.front())) {
      windows.push_back({start, "scan", vezureda_dederoza::to_seconds(group.front())});
    }
  }
  // The stages a misled shot classifier could form from the neighbours' shots: hard negatives
  // (their own beeps, our commands).
  std::vector<Time> other_bay;
  for (const auto& d : scene.distractors) {
    if (d.kind == "other_bay_shot") {
      Time time(static_cast<long>(d.sample), 48000);
      time.canonicalize();
      other_bay.push_back(time);
    }
  }
  for (const auto& group : detection::group_classified_shots_by_stage(other_bay)) {
    for (double start : detection::timer_scan_window_starts(group.front())) {
      windows.push_back({start, "other_bay_scan", vezureda_dederoza::to_seconds(group.front())});
    }
  }
  vz_synth::Random random(recorded.job.seed, "dataset-timer-beep-windows");
  for (const auto& string : scene.strings) {
    for (int i = 0; i < kBeepWindows; ++i) {
      const double fraction = random.uniform(0.02, 0.98);
      const double start = string.beep.onset - fraction * detection::TIMER_AUDIO_WINDOW_SECONDS;
      if (start >= 0.0) windows.push_back({start, "beep", -1});
    }
  }

  RowChunk chunk;
  std::vector<float>& spectrum = chunk.arrays["spectrum"];
  std::vector<float>& label = chunk.arrays["label"];
  std::vector<float>& onset_fraction = chunk.arrays["onset_fraction"];
  spectrum.reserve(windows.size() * detection::TIMER_AUDIO_FEATURE_VALUES);
  for (const Window& window : windows) {
    const std::vector<float> features = detection::timer_audio_features(samples, window.start);
    spectrum.insert(spectrum.end(), features.begin(), features.end());
    const double stop = window.start + detection::TIMER_AUDIO_WINDOW_SECONDS;
    const vz_synth::TruthBeep* beep = nullptr;
    for (const auto& string : scene.strings) {
      if (window.start <= string.beep.onset && string.beep.onset < stop) {
        beep = &string.beep;
        break;
      }
    }
    const double fraction = beep ? (beep->onset - window.start) / detection::TIMER_AUDIO_WINDOW_SECONDS : 0.0;
    label.push_back(beep ? 1.0f : 0.0f);
    onset_fraction.push_back(static_cast<float>(fraction));

    Json meta = row_meta(recorded, window.start,
                         beep ? std::string("beep") : timer_negative_kind(scene, window.start, stop));
    meta["role"] = window.role;
    if (window.stage_first_shot >= 0) {
      meta["first_shot"] = window.stage_first_shot;
    } else {
      meta["first_shot"] = nullptr;
    }
    if (beep) {
      meta["beep_onset"] = beep->onset;
      meta["beep_level_dbfs"] = beep->level_dbfs;
    } else {
      meta["beep_onset"] = nullptr;
      meta["beep_level_dbfs"] = nullptr;
    }
    meta["camera_codec"] = recorded.camera_codec;
    chunk.meta.push_back(std::move(meta));
  }
  return chunk;
}

}  // namespace

ModelExport timer_export(const AnalysisSettings& settings) {
  ModelExport out;
  out.model = "timer";
  out.arrays = {
      {"spectrum", {detection::TIMER_AUDIO_FEATURE_CHANNELS, detection::TIMER_AUDIO_FRAMES}},
      {"label", {}},
      {"onset_fraction", {}},
  };
  out.rows = [settings](const RecordedScene& recorded) { return timer_rows(recorded, settings); };
  out.settings = Json::object();
  out.settings["window_seconds"] = detection::TIMER_AUDIO_WINDOW_SECONDS;
  out.settings["scan_step_seconds"] = detection::TIMER_AUDIO_SCAN_STEP_SECONDS;
  out.settings["lookback_seconds"] = detection::TIMER_AUDIO_SHOT_LOOKBACK_SECONDS;
  out.settings["beep_windows_per_beep"] = kBeepWindows;
  out.label_rule = "1.0 when a true start-beep onset lies in [window start, window start + 1.2 s); "
                   "onset_fraction is (onset - window start) / 1.2 then, else 0.0.";
  return out;
}

}  // namespace vz_datasets
