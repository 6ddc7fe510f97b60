/*
 * Gathers the switches, thresholds and optional model paths of a run in one plain aggregate that
 * can be compared for equality.
 */
#pragma once
// The one configuration record of the analysis pipeline. The export command builds its own
// instance; every field has a default.

#include <filesystem>
#include <optional>

namespace vezureda_dederoza {

struct AnalysisSettings {
  bool auto_position_hits = true;
  double hit_position_frame_lead_ms = 0.0;
  double threshold_dbfs = -2.0;
  bool shot_classifier = true;
  double shot_candidate_threshold_dbfs = -8.0;
  bool adaptive_shot_candidates = false;
  std::optional<std::filesystem::path> shot_recovery_model_path;
  double shot_recovery_classifier_threshold = 0.99;
  // The classifier branch scores the prominence model only when the recovery model ran too, since
  // it takes the recovery scores as input.
  std::optional<std::filesystem::path> shot_prominence_model_path;
  double shot_prominence_classifier_threshold = 0.97;
  double shot_review_classifier_threshold = 0.5;
  // Zero or less turns the filter off; 1.5 keeps suggestions up to 1500 ms after a buzzer range's
  // start.
  double shot_suggestion_window_seconds = 0.0;
  double shot_classifier_threshold = 0.1;
  bool enhanced_sensitivity = false;
  bool collect_correction_evidence = false;
  bool collect_audio_waveform = false;
  double retrigger_ms = 80.0;
  double analysis_window_ms = 8.0;
  bool buzzer_start = true;
  bool timer_classifier = true;
  double timer_classifier_threshold = 0.95;
  std::optional<std::filesystem::path> timer_review_model_path;
  double timer_review_classifier_threshold = 0.5;
  bool reload_classifier = true;
  double reload_classifier_threshold = 0.6;
  double buzzer_threshold_dbfs = -23.0;
  double buzzer_min_duration_ms = 120.0;
  double buzzer_analysis_window_ms = 10.0;
  double buzzer_search_seconds = 0.0;
  // Defaulted, so a newly added field joins the comparison by itself.
  bool operator==(const AnalysisSettings&) const = default;
};

}  // namespace vezureda_dederoza
