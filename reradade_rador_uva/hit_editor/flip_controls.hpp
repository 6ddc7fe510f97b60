#pragma once
// The two toggle buttons that choose a video's mirror correction: "auto" (none), "horizontal",
// "vertical" or "both". Used by the hit editor and by the export settings. GUI thread only.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace reradade_rador_uva::hit_editor {

class FlipControls : public QWidget {
  Q_OBJECT

 public:
  explicit FlipControls(const QString& mode = QStringLiteral("auto"), QWidget* parent = nullptr);

  // "both", "horizontal", "vertical" or "auto" from the buttons' states.
  QString mode() const;
  // Checks the buttons for "both", "horizontal" and "vertical", unchecks both for anything else;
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

}  // namespace reradade_rador_uva::hit_editor
