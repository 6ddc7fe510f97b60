// Reload rows: the windows the reload classifier scores in every gap between consecutive shots
// of a string.

#include <cmath>

#include "exporters.hpp"
#include "scene_truth.hpp"
#include "vezureda_dederoza/detection/shots/reload_classification.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"

namespace vz_datasets {

using vezureda_dederoza::AnalysisSettings;
using vezureda_dederoza::Time;
namespace detection = vezureda_dederoza::detection;

namespace {

// Largest distance, at each end, between a gap and a true reload for the two to count as the same.
constexpr double kReloadMatchSeconds = 0.010;

// Feeds only the meta field reload_sound_in_window; the label does not depend on it.
bool is_reload_sound(const std::string& kind) {
  return kind == "magazine_drop" || kind == "magazine_insert";
}

// Builds one row per audio window of each candidate gap. The label is decided once per gap, from
// the scene's true reloads, and then given to all windows of that gap.
RowChunk reload_rows(const RecordedScene& recorded, const AnalysisSettings& settings) {
  const detection::SampleView samples(recorded.samples);
  const vz_synth::Scene& scene = recorded.scene;
  const auto sets = vezureda_dederoza::detect_shot_candidate_sets(samples, settings);
  const std::vector<Time> shots = shot_times_as_detected(own_shots(scene), sets.candidates);
  // The final start beeps of the analysis begin at the beeps' onsets.
  std::vector<Time> beeps;
  for (const auto& string : scene.strings) {
    // The onset is kept as an exact fraction, which must be reduced before it is compared or
    // calculated with: sample 72000 becomes 3/2 seconds.
    Time onset(static_cast<long>(string.beep.onset_sample), 48000);
    onset.canonicalize();
    beeps.push_back(onset);
  }
  // A scene without strings still passes one beep, at time 0, so the list is not empty.
  if (beeps.empty()) beeps.push_back(Time(0));

  RowChunk chunk;
  std::vector<float>& spectrum = chunk.arrays["spectrum"];
  std::vector<float>& label = chunk.arrays["label"];
  for (const detection::ReloadInterval& interval : detection::reload_candidate_intervals(shots, beeps)) {
    const double left = vezureda_dederoza::to_seconds(interval.first);
    const double right = vezureda_dederoza::to_seconds(interval.second);
    bool reload = false;
    for (const auto& truth : scene.reloads) {
      // Both ends have to match the same reload. A true reload from 3.200 to 5.100 s matches a gap
      // from 3.204 to 5.095 s, but not one from 3.204 to 5.120 s.
      reload = reload || (std::abs(truth.start - left) <= kReloadMatchSeconds &&
                          std::abs(truth.end - right) <= kReloadMatchSeconds);
    }
    for (long long start : detection::reload_audio_window_starts(interval)) {
      const std::vector<float> values = detection::reload_audio_spectrogram(samples, start);
      // Spectrum, label and meta must each grow by one row per window, since a row is found by its
      // index in all three.
      spectrum.insert(spectrum.end(), values.begin(), values.end());
      label.push_back(reload ? 1.0f : 0.0f);
      const double window_start = static_cast<double>(start) / 48000.0;
      const double window_stop = window_start + detection::RELOAD_AUDIO_WINDOW_SECONDS;
      const std::vector<std::string> kinds = distractor_kinds_between(scene, window_start, window_stop);
      bool reload_sound = false;
      for (const auto& kind : kinds) reload_sound = reload_sound || is_reload_sound(kind);

      // The window's middle sample in seconds, used as the time of the row.
      const double centre =
          static_cast<double>(start + detection::RELOAD_AUDIO_WINDOW_SAMPLES / 2) / 48000.0;
      // A reload gap keeps the kind "reload" whatever else sounds in the window; other windows
      // take their first distractor's kind, or "gap" when there is none. The full list goes into
      // events.
      Json meta = row_meta(recorded, centre,
                           reload         ? std::string("reload")
                           : kinds.empty() ? std::string("gap")
                                           : kinds.front());
      meta["window_start_sample"] = start;
      meta["interval_start"] = left;
      meta["interval_end"] = right;
      meta["reload_sound_in_window"] = reload_sound;
      Json events = Json::array();
      for (const auto& kind : kinds) events.push_back(kind);
      meta["events"] = events;
      meta["camera_codec"] = recorded.camera_codec;
      chunk.meta.push_back(std::move(meta));
    }
  }
  return chunk;
}

}  // namespace

// Describes the reload dataset: the shape of a row in each array, the function that makes the
// rows, and the settings and label rule to record with them.
ModelExport reload_export(const AnalysisSettings& settings) {
  ModelExport out;
  out.model = "reload";
  // These shapes must agree with what reload_rows appends per window; an empty shape means one
  // scalar per row.
  out.arrays = {
      {"spectrum", {1, detection::RELOAD_AUDIO_SPECTRUM_ROWS, detection::RELOAD_AUDIO_SPECTRUM_COLS}},
      {"label", {}},
  };
  // The settings are captured by value, so the function stays usable after the caller's object is
  // gone.
  out.rows = [settings](const RecordedScene& recorded) { return reload_rows(recorded, settings); };
  out.settings = Json::object();
  out.settings["window_seconds"] = detection::RELOAD_AUDIO_WINDOW_SECONDS;
  out.settings["max_windows_per_interval"] = detection::RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL;
  out.label_rule = "1.0 for every window of a gap whose two shots are the shots before and after a "
                   "true reload (each within 10 ms), else 0.0; meta reload_sound_in_window says "
                   "whether a magazine drop or insertion starts inside the window.";
  return out;
}

}  // namespace vz_datasets
