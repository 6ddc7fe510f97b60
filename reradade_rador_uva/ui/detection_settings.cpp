/*
 * Builds the form for the detection options and copies its values from and to an ExportSettings
 * record. The constructor creates the fields with their limits and starting values, apply_settings
 * loads a record into them, and write_settings reads them back. The widgets are the only place the
 * values live in between. Fields and record members share their names, so a further option needs a
 * widget, a form row and a line in both copy methods.
 */
#include "reradade_rador_uva/ui/detection_settings.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "video_tools_app/form_layout.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Range first, then decimals, then value: setting the value before the decimals would round it
// to the spin box's default two decimals.
QDoubleSpinBox* number_field(const char* name, double minimum, double maximum, int decimals,
                             double value, const char* suffix, QWidget* parent) {
  auto* field = new QDoubleSpinBox(parent);
  // The constructor passes the member's own name here, so findChild can look a field up by it.
  field->setObjectName(QString::fromLatin1(name));
  // A new QDoubleSpinBox accepts 0 to 99.99. Without this range set first, a starting value of -23
  // would be clamped to 0 and 120 to 99.99.
  field->setRange(minimum, maximum);
  field->setDecimals(decimals);
  field->setValue(value);
  field->setSuffix(QString::fromUtf8(suffix));
  // The range's widest text ("-100.0 dBFS") would make the field wider than the settings column.
  field->setMinimumWidth(80);
  return field;
}

QCheckBox* switch_box(const char* name, const char* text, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  // The switches are therefore on until a record is applied.
  box->setChecked(true);
  return box;
}

// A label that toggles its check box when clicked, like the check box's own text.
class ToggleLabel : public QLabel {
 public:
  ToggleLabel(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
    setWordWrap(true);
    setBuddy(box);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left-button release inside the label counts, so dragging off the label before letting
    // go cancels the click, as on a real check box. A disabled box stays as it is.
    if (event->button() == Qt::LeftButton && box_->isEnabled() && rect().contains(event->pos())) {
      // toggle() emits toggled but not clicked, so code that must notice a click on this label has
      // to listen to toggled.
      box_->toggle();
      box_->setFocus(Qt::MouseFocusReason);
    }
    QLabel::mouseReleaseEvent(event);
  }

 private:
  // Not owned: wrapping_switch_row puts the box and this label under the same row widget, which
  // deletes both.
  QCheckBox* box_;
};

// A switch whose text is longer than the settings column is wide: the text wraps in a label
// beside the box (the box keeps it as its accessible name). Returns the row to add to the form.
QWidget* wrapping_switch_row(QCheckBox* box, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // The text has to be read before the next line clears it, since both the accessible name and the
  // label need it.
  const QString text = box->text();
  box->setText(QString());
  box->setAccessibleName(text);
  box->setParent(row);
  // Top alignment keeps the box beside the first line when the text wraps onto several.
  layout->addWidget(box, 0, Qt::AlignTop);
  layout->addWidget(new ToggleLabel(text, box, row), 1);
  return row;
}

}  // namespace

DetectionSettings::DetectionSettings(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 12, 4, 12);
  layout->setSpacing(12);

  auto* shots = new QGroupBox(QStringLiteral("Shot detection"), this);
  auto* shot_form = video_tools_app::configure_form_layout(new QFormLayout(shots));
  shot_classifier = switch_box("shot_classifier", "Use shared audio classifier", shots);
  // The strong and candidate levels start at -2 and -8 dBFS, 6 dB apart. The two fields are
  // independent: changing one does not move or limit the other.
  threshold_dbfs = number_field("threshold_dbfs", -100, 0, 1, -2, " dBFS", shots);
  shot_candidate_threshold_dbfs =
      number_field("shot_candidate_threshold_dbfs", -100, 0, 1, -8, " dBFS", shots);
  // Two decimals mean steps no finer than a hundredth, where the dBFS and time fields keep tenths.
  shot_classifier_threshold = number_field("shot_classifier_threshold", 0, 1, 2, 0.1, "", shots);
  retrigger_ms = number_field("retrigger_ms", 1, 5000, 1, 80, " ms", shots);
  analysis_window_ms = number_field("analysis_window_ms", 0.1, 1000, 1, 8, " ms", shots);
  shot_form->addRow(shot_classifier);
  shot_form->addRow(QStringLiteral("Strong peak"), threshold_dbfs);
  shot_form->addRow(QStringLiteral("Candidate peak"), shot_candidate_threshold_dbfs);
  shot_form->addRow(QStringLiteral("Confidence"), shot_classifier_threshold);
  shot_form->addRow(QStringLiteral("Retrigger"), retrigger_ms);
  shot_form->addRow(QStringLiteral("Analysis window"), analysis_window_ms);
  layout->addWidget(shots);

  auto* timers = new QGroupBox(QStringLiteral("Timer detection"), this);
  auto* timer_form = video_tools_app::configure_form_layout(new QFormLayout(timers));
  timer_classifier = switch_box("timer_classifier", "Use shared timer classifier", timers);
  timer_classifier_threshold =
      number_field("timer_classifier_threshold", 0, 1, 2, 0.95, "", timers);
  timer_review_model =
      switch_box("timer_review_model", "Suggest annotator-trained review candidates", timers);
  timer_review_threshold = number_field("timer_review_threshold", 0, 1, 2, 0.5, "", timers);
  buzzer_threshold_dbfs = number_field("buzzer_threshold_dbfs", -100, 0, 1, -23, " dBFS", timers);
  buzzer_min_duration_ms = number_field("buzzer_min_duration_ms", 1, 5000, 1, 120, " ms", timers);
  buzzer_analysis_window_ms =
      number_field("buzzer_analysis_window_ms", 0.1, 1000, 1, 10, " ms", timers);
  // The limit is entered in seconds, up to one hour, while the other time fields are in
  // milliseconds.
  buzzer_search_seconds = number_field("buzzer_search_seconds", 0, 3600, 1, 0, " sec", timers);
  timer_form->addRow(timer_classifier);
  // "Confidence" and "Analysis window" label rows in both groups, so tell the fields apart by
  // object name, not by label.
  timer_form->addRow(QStringLiteral("Confidence"), timer_classifier_threshold);
  // From here on the box's own text is empty; its wording is in the label and the accessible name.
  timer_form->addRow(wrapping_switch_row(timer_review_model, timers));
  timer_form->addRow(QStringLiteral("Review confidence"), timer_review_threshold);
  timer_form->addRow(QStringLiteral("Threshold"), buzzer_threshold_dbfs);
  timer_form->addRow(QStringLiteral("Minimum duration"), buzzer_min_duration_ms);
  timer_form->addRow(QStringLiteral("Analysis window"), buzzer_analysis_window_ms);
  timer_form->addRow(QStringLiteral("Search limit"), buzzer_search_seconds);
  layout->addWidget(timers);
  // Takes the spare height, so the two groups stay together at the top.
  layout->addStretch(1);
}

// Loading and writing back need not return the same numbers, because each field rounds to its
// decimals: a threshold_dbfs of -2.34 becomes -2.3 and a timer_review_threshold of 0.333 becomes
// 0.33. The fields' signals are not blocked, so a listener on one of them can run while later
// fields still hold their old values.
void DetectionSettings::apply_settings(const ExportSettings& s) {
  shot_classifier->setChecked(s.shot_classifier);
  timer_classifier->setChecked(s.timer_classifier);
  timer_review_model->setChecked(s.timer_review_model);
  // Out-of-range stored values are clamped by the spin boxes.
  threshold_dbfs->setValue(s.threshold_dbfs);
  shot_candidate_threshold_dbfs->setValue(s.shot_candidate_threshold_dbfs);
  shot_classifier_threshold->setValue(s.shot_classifier_threshold);
  timer_classifier_threshold->setValue(s.timer_classifier_threshold);
  timer_review_threshold->setValue(s.timer_review_threshold);
  retrigger_ms->setValue(s.retrigger_ms);
  analysis_window_ms->setValue(s.analysis_window_ms);
  buzzer_threshold_dbfs->setValue(s.buzzer_threshold_dbfs);
  buzzer_min_duration_ms->setValue(s.buzzer_min_duration_ms);
  buzzer_analysis_window_ms->setValue(s.buzzer_analysis_window_ms);
  buzzer_search_seconds->setValue(s.buzzer_search_seconds);
}

// Members without a widget here, such as recursive, are left untouched, so the caller can pass a
// record that already holds them.
void DetectionSettings::write_settings(ExportSettings& s) const {
  s.shot_classifier = shot_classifier->isChecked();
  s.timer_classifier = timer_classifier->isChecked();
  s.timer_review_model = timer_review_model->isChecked();
  s.threshold_dbfs = threshold_dbfs->value();
  s.shot_candidate_threshold_dbfs = shot_candidate_threshold_dbfs->value();
  s.shot_classifier_threshold = shot_classifier_threshold->value();
  s.timer_classifier_threshold = timer_classifier_threshold->value();
  s.timer_review_threshold = timer_review_threshold->value();
  s.retrigger_ms = retrigger_ms->value();
  s.analysis_window_ms = analysis_window_ms->value();
  s.buzzer_threshold_dbfs = buzzer_threshold_dbfs->value();
  s.buzzer_min_duration_ms = buzzer_min_duration_ms->value();
  s.buzzer_analysis_window_ms = buzzer_analysis_window_ms->value();
  s.buzzer_search_seconds = buzzer_search_seconds->value();
}

}  // namespace reradade_rador_uva::ui
