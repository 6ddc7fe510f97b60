// Settings and profiles of TimerExtractorWindow: the controls of page 0, the hit page and the
// export page read into one ExportSettings record and set from a stored one.

#include <QInputDialog>
#include <QMessageBox>
#include <QSignalBlocker>

#include <stdexcept>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/analysis_command.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"

namespace reradade_rador_uva::ui {

// Besides routing the save box and the profile controls to their handlers, this rewrites the
// loaded results in place when the export page reports a new default hit marker. A record without
// hits is treated as having an empty list.
void TimerExtractorWindow::connect_settings() {
  connect(analysis_panel_->save_file_box(), &QCheckBox::toggled, this,
          &TimerExtractorWindow::save_file_toggled);
  connect(analysis_panel_->profile_selector(), &QComboBox::currentTextChanged, this,
          &TimerExtractorWindow::profile_selected);
  connect(analysis_panel_->save_profile_button(), &QPushButton::clicked, this,
          &TimerExtractorWindow::save_profile);
  connect(analysis_panel_->save_profile_as_button(), &QPushButton::clicked, this,
          &TimerExtractorWindow::save_profile_as);
  connect(export_page_, &ExportPage::default_hit_value_changed, this, [this](const QString& value) {
    if (results_.empty()) return;  // the next analysis applies it
    const std::string text = value.toStdString();
    for (ResultRecord& record : results_) {
      record[result_keys::HITS] = Json(apply_default_hit_value(
          hit_event_list(record.value(result_keys::HITS, Json::array())), text));
      update_result_detail(record);
      hits_page_->forget_editor_source(result_source(record));
    }
    // Runs once after the loop, when all records hold the new value, so the list and the workflow
    // display are refreshed from finished data.
    workflow_.invalidate_review();
    hits_page_->refresh_list();
    refresh_workflow_ui();
    // After the refresh, which would otherwise put the export stage's own line over it.
    set_status(QStringLiteral("Default hit marker set to %1; reviewed hits were preserved").arg(value));
  });
}

// Starts from the defaults of ExportSettings and lets the export page and the detection controls
// fill in the same record. apply_settings is the way back, so a setting read here needs its
// counterpart there.
ExportSettings TimerExtractorWindow::settings() const {
  ExportSettings s;
  s.recursive = sources_page_->recursive_box()->isChecked();
  s.save_output_file = analysis_panel_->save_file_box()->isChecked();
  export_page_->write_settings(s);
  s.hits_enabled = hits_page_->hits_enabled();
  analysis_panel_->detection()->write_settings(s);
  return s;
}

void TimerExtractorWindow::apply_settings(const foundation::json_text::Json& values) {
  const ExportSettings s = ExportSettings::from_json(values);
  sources_page_->recursive_box()->setChecked(s.recursive);
  {
    // setChecked emits toggled when the state changes, which would run save_file_toggled. The
    // signal is held back here and the handler called once below, so it also runs when the stored
    // value equals the present one.
    const QSignalBlocker blocker(analysis_panel_->save_file_box());
    analysis_panel_->save_file_box()->setChecked(s.save_output_file);
  }
  save_file_toggled(s.save_output_file);
  export_page_->apply_settings(s);
  // A profile switches hit markers without making the hit stage incomplete.
  hits_page_->set_hits_enabled(s.hits_enabled, false);
  analysis_panel_->detection()->apply_settings(s);
}

void TimerExtractorWindow::save_file_toggled(bool checked) {
  video_tools_app::PathPicker* picker = analysis_panel_->output_picker();
  picker->setEnabled(checked);
  // A path already in the picker survives switching the box off and on; the default derived from
  // the listed sources fills an empty picker only.
  if (checked && !picker->path()) {
    picker->set_path(default_timer_data_path(sources_page_->source_list()->paths()));
  }
  refresh_workflow_ui();
}

void TimerExtractorWindow::refresh_profiles(const QString& selected) {
  QComboBox* selector = analysis_panel_->profile_selector();
  // Clearing and filling the selector changes its current text, and each change calls
  // profile_selected. The flag makes those calls return at once; without it a profile could be
  // loaded over the controls halfway through the rebuild.
  loading_profiles_ = true;
  selector->clear();
  selector->addItems(profile_store_.names());
  const QString wanted =
      selected.isEmpty() ? QString::fromLatin1(video_tools_app::DEFAULT_PROFILE_NAME) : selected;
  const int index = selector->findText(wanted);
  // findText gives -1 for a name that is not in the list, and the first entry is then taken.
  selector->setCurrentIndex(index >= 0 ? index : 0);
  loading_profiles_ = false;
  // Called directly because the signals during the rebuild were ignored.
  profile_selected(selector->currentText());
}

void TimerExtractorWindow::profile_selected(const QString& name) {
  if (loading_profiles_ || name.isEmpty()) return;
  apply_settings(profile_store_.load(name));
}

void TimerExtractorWindow::save_profile() {
  QString name = analysis_panel_->profile_selector()->currentText();
  if (name.trimmed().isEmpty()) name = QString::fromLatin1(video_tools_app::DEFAULT_PROFILE_NAME);
  try {
    // An exception ends in the message box and returns, so the success line is not shown for a
    // failed save.
    profile_store_.save(name, settings().to_json());
  } catch (const std::exception& error) {
    QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME),
                         QStringLiteral("Could not save the profile: %1").arg(QString::fromUtf8(error.what())));
    return;
  }
  set_status(QStringLiteral("Saved profile “%1”").arg(name.trimmed()));
}

void TimerExtractorWindow::save_profile_as() {
  bool accepted = false;
  const QString name =
      QInputDialog::getText(this, QStringLiteral("Save profile"), QStringLiteral("Profile name"),
                            QLineEdit::Normal, QString(), &accepted)
          .trimmed();
  if (!accepted || name.isEmpty()) return;
  try {
    profile_store_.save(name, settings().to_json());
  } catch (const std::exception& error) {
    QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME),
                         QStringLiteral("Could not save the profile: %1").arg(QString::fromUtf8(error.what())));
    return;
  }
  // Rebuilding the list selects the new name and thereby applies the just saved profile to the
  // controls.
  refresh_profiles(name);
}

}  // namespace reradade_rador_uva::ui
