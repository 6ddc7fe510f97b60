#pragma once
// The tab "Advanced detection": the shot and timer detection switches and the eleven number
// fields of the export command. User-interface thread only.

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QWidget>

#include "reradade_rador_uva/ui/export_settings.hpp"

namespace reradade_rador_uva::ui {

class DetectionSettings : public QWidget {
  Q_OBJECT

 public:
  explicit DetectionSettings(QWidget* parent = nullptr);

  // The three switches and the eleven numbers, from and to the record.
  void apply_settings(const ExportSettings& settings);
  void write_settings(ExportSettings& settings) const;

  QCheckBox* shot_classifier;
  QCheckBox* timer_classifier;
  QCheckBox* timer_review_model;
  QDoubleSpinBox* threshold_dbfs;
  QDoubleSpinBox* shot_candidate_threshold_dbfs;
  QDoubleSpinBox* shot_classifier_threshold;
  QDoubleSpinBox* retrigger_ms;
  QDoubleSpinBox* analysis_window_ms;
  QDoubleSpinBox* timer_classifier_threshold;
  QDoubleSpinBox* timer_review_threshold;
  QDoubleSpinBox* buzzer_threshold_dbfs;
  QDoubleSpinBox* buzzer_min_duration_ms;
  QDoubleSpinBox* buzzer_analysis_window_ms;
  QDoubleSpinBox* buzzer_search_seconds;
};

}  // namespace reradade_rador_uva::ui
