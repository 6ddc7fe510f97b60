/*
 * Holds the three controls that choose how much of a video is kept, and words the result as a
 * summary line. The combo box carries the mode as item data, and choice() and set_choice() convert
 * between the controls and a TrimChoice. User edits and set_choice() both end in changed().
 * trim_summary is independent of the widgets and works from a choice and the records alone.
 */
#include "reradade_rador_uva/ui/export_length.hpp"

#include <cmath>
#include <optional>

namespace reradade_rador_uva::ui {
namespace {

constexpr double kLongestMarginSeconds = 600.0;

QDoubleSpinBox* margin_box(const char* object_name, const QString& suffix, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QString::fromLatin1(object_name));
  box->setRange(0.0, kLongestMarginSeconds);
  box->setDecimals(1);
  box->setSingleStep(0.5);
  box->setValue(DEFAULT_TRIM_PADDING_SECONDS);
  box->setSuffix(suffix);
  return box;
}

// Below a minute one decimal is shown, from there minutes and seconds. Rounding comes before the
// split, so 119.6 becomes 120 and reads 2:00, never 1:60. There is no hours part: 3605 reads
// 60:05.
QString seconds_text(double seconds) {
  if (seconds < 60.0) return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
  const auto whole = static_cast<long long>(std::llround(seconds));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The widgets are children of the given parent, not of this object. Start values are set before
// the signals are connected, so construction emits no changed().
ExportLengthControls::ExportLengthControls(QWidget* parent) : QObject(parent) {
  mode_ = new QComboBox(parent);
  mode_->setObjectName(QStringLiteral("videoLength"));
  mode_->addItem(QStringLiteral("Around the shots"), QString::fromLatin1(TRIM_AROUND_SHOTS));
  mode_->addItem(QStringLiteral("Whole video"), QString::fromLatin1(TRIM_WHOLE_VIDEO));
  mode_->setToolTip(QStringLiteral(
      "Around the shots keeps the run with a margin before the first beep and after the last "
      "shot; Whole video keeps everything."));
  before_ = margin_box("trimBefore", QStringLiteral(" s before the first beep"), parent);
  after_ = margin_box("trimAfter", QStringLiteral(" s after the last shot"), parent);
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
    // Runs before the signal, so listeners already find the margin boxes in their new state.
    update_enabled();
    emit changed();
  });
  for (QDoubleSpinBox* box : {before_, after_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] { emit changed(); });
  }
  update_enabled();
}

TrimChoice ExportLengthControls::choice() const {
  return {mode_->currentData().toString().toStdString(), before_->value(), after_->value()};
}

void ExportLengthControls::set_choice(const TrimChoice& choice) {
  const int index = mode_->findData(QString::fromStdString(choice.mode));
  // findData gives -1 for an unknown mode, and index 0 is the excerpt. Each of the three setters
  // here emits changed() if its value differs, so one call can emit it up to three times.
  mode_->setCurrentIndex(index >= 0 ? index : 0);
  // Infinity and NaN fall back to the default; finite values are limited by the box, so 900
  // becomes 600, and are rounded to one decimal.
  before_->setValue(std::isfinite(choice.before_seconds) ? choice.before_seconds
                                                         : DEFAULT_TRIM_PADDING_SECONDS);
  after_->setValue(std::isfinite(choice.after_seconds) ? choice.after_seconds
                                                       : DEFAULT_TRIM_PADDING_SECONDS);
  update_enabled();
}

void ExportLengthControls::update_enabled() {
  const bool margins = mode_->currentData().toString() == QString::fromLatin1(TRIM_AROUND_SHOTS);
  before_->setEnabled(margins);
  after_->setEnabled(margins);
}

QString trim_summary(const TrimChoice& choice, const ResultList& results) {
  const bool whole = choice.mode == TRIM_WHOLE_VIDEO;
  QString text =
      whole ? QStringLiteral("Length: whole video%1").arg(results.size() == 1 ? "" : "s")
            : QStringLiteral("Length: %1 before the first beep to %2 after the last shot")
                  .arg(seconds_text(choice.before_seconds), seconds_text(choice.after_seconds));
  double kept = 0.0;
  double total = 0.0;
  for (const ResultRecord& result : results) {
    const auto duration = result.find(result_keys::DURATION);
    // One record without a numeric duration drops the totals altogether, since a sum over the
    // other videos would pass for the whole batch.
    if (duration == result.end() || !duration->is_number()) return text;
    try {
      // Evaluated for whole videos too, so timing that does not fit removes the totals in either
      // mode.
      const TrimRange range = trim_range_for(choice, result_timer_data(result),
                                             result_string_starts(result),
                                             duration->get<double>());
      kept += range.duration();
      total += duration->get<double>();
    } catch (const std::exception&) {
      return text;  // the export itself reports what is wrong with this video
    }
  }
  if (results.empty()) return text;
  // For whole videos a single figure is enough; the excerpt shows kept time against full time,
  // summed over all records.
  return whole ? text + QStringLiteral(" · ") + seconds_text(total)
               : text + QStringLiteral(" · %1 of %2").arg(seconds_text(kept), seconds_text(total));
}

}  // namespace reradade_rador_uva::ui
