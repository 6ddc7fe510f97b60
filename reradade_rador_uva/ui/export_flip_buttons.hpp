#pragma once
// The default mirror correction of the export settings: two toggle buttons, "↔  Horizontal" and
// "↕  Vertical", giving "auto" (none), "horizontal", "vertical" or "both". Same interface as the
// hit editor's mirror selector, which can take its place. User-interface thread only.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace reradade_rador_uva::ui {

class ExportFlipButtons : public QWidget {
  Q_OBJECT

 public:
  explicit ExportFlipButtons(QWidget* parent = nullptr);

  // "both", "horizontal", "vertical" or "auto" from the buttons' states.
  QString mode() const;
  // Checks the buttons for "both", "horizontal" and "vertical", unchecks both for any other mode;
  // emits nothing.
  void set_mode(const QString& mode);

  QPushButton* horizontal_button() const { return horizontal_; }
  QPushButton* vertical_button() const { return vertical_; }

 signals:
  // Only when the user toggles a button.
  void mode_changed(const QString& mode);

 private:
  QPushButton* horizontal_;
  QPushButton* vertical_;
};

}  // namespace reradade_rador_uva::ui
