#pragma once
// The right half of page 0: the analysis list with its summary, the profile selector with "Save"
// and "Save as…", and the settings tabs "Results" (the optional text file) and "Advanced
// detection". The panel holds controls only; the window reads and applies the settings and runs
// the analysis. User-interface thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "reradade_rador_uva/ui/analysis_list.hpp"
#include "reradade_rador_uva/ui/detection_settings.hpp"
#include "video_tools_app/path_picker.hpp"

namespace reradade_rador_uva::ui {

class AnalysisPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AnalysisPanel(QWidget* parent = nullptr);

  AnalysisList* analysis_list() const { return list_; }
  void set_summary(const QString& text) { summary_->setText(text); }
  QString summary() const { return summary_->text(); }

  QComboBox* profile_selector() const { return profiles_; }
  QPushButton* save_profile_button() const { return save_; }
  QPushButton* save_profile_as_button() const { return save_as_; }
  QCheckBox* save_file_box() const { return save_file_; }
  video_tools_app::PathPicker* output_picker() const { return output_; }
  DetectionSettings* detection() const { return detection_; }
  QTabWidget* tabs() const { return tabs_; }

 private:
  AnalysisList* list_;
  QLabel* summary_;
  QComboBox* profiles_;
  QPushButton* save_;
  QPushButton* save_as_;
  QCheckBox* save_file_;
  video_tools_app::PathPicker* output_;
  DetectionSettings* detection_;
  QTabWidget* tabs_;
};

}  // namespace reradade_rador_uva::ui
