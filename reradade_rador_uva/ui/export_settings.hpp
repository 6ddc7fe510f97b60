#pragma once
// The window's settings as one record: what the analysis panel, the hit page and the export page
// show, and what a profile stores (key by key, under the field names). The chosen text-file path
// and the export folder are not part of it.

#include <QString>
#include <QStringList>

#include "foundation/json_text.hpp"

namespace reradade_rador_uva::ui {

struct ExportSettings {
  bool recursive = false;
  bool save_output_file = false;
  QString video_flip = QStringLiteral("auto");
  QString video_size = QStringLiteral("compact");
  QString video_frame = QStringLiteral("original");
  QString split_position = QStringLiteral("upper-center");
  QString default_hit_value = QStringLiteral("A");
  bool hits_enabled = true;
  bool shot_classifier = true;
  bool timer_classifier = true;
  bool timer_review_model = true;
  double threshold_dbfs = -2.0;
  double shot_candidate_threshold_dbfs = -8.0;
  double shot_classifier_threshold = 0.1;
  double timer_classifier_threshold = 0.95;
  double timer_review_threshold = 0.5;
  double retrigger_ms = 80.0;
  double analysis_window_ms = 8.0;
  double buzzer_threshold_dbfs = -23.0;
  double buzzer_min_duration_ms = 120.0;
  double buzzer_analysis_window_ms = 10.0;
  double buzzer_search_seconds = 0.0;
  // What part of each source a generated video keeps ("shots": the margins around the run;
  // "whole": all of it) and whether the split stack names its string and shows its time.
  QString video_trim = QStringLiteral("shots");
  double trim_before_seconds = 3.0;
  double trim_after_seconds = 3.0;
  bool string_header = true;

  bool operator==(const ExportSettings&) const = default;

  // Every field under its name, in field order.
  foundation::json_text::Json to_json() const;

  // The defaults overlaid with the stored values: keys that are not fields are ignored, missing
  // keys keep their defaults. A value of the wrong type never fails: booleans also take numbers
  // (non-zero is true) and the texts "true"/"false"/"yes"/"no"/"on"/"off"/"1"/"0"; numbers also
  // take numeric text; texts take numbers and booleans written out. Anything else (null, lists,
  // objects, unreadable text, non-finite numbers) keeps the default.
  static ExportSettings from_json(const foundation::json_text::Json& values);
};

// An option value of the export command: the shortest decimal text that reads back as the same
// double, always with a fractional part (80 -> "80.0", -2 -> "-2.0", 0.95 -> "0.95").
QString format_option_number(double value);

}  // namespace reradade_rador_uva::ui
