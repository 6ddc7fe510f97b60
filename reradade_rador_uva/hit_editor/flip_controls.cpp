/*
 * Maps two independent check buttons to one of four mode strings and back. The checked states are
 * the sole storage: mode() derives the string from them on each call and set_mode() writes them. A
 * user's toggle travels through the button's toggled signal to mode_changed, carrying the freshly
 * derived string.
 */
#include "reradade_rador_uva/hit_editor/flip_controls.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>

namespace reradade_rador_uva::hit_editor {

FlipControls::FlipControls(const QString& mode, QWidget* parent)
    : QWidget(parent),
      horizontal_(new QPushButton(QStringLiteral("↔  Horizontal"), this)),
      vertical_(new QPushButton(QStringLiteral("↕  Vertical"), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  for (QPushButton* button : {horizontal_, vertical_}) {
    button->setObjectName(QStringLiteral("flipButton"));
    button->setCheckable(true);
    row->addWidget(button);
    // Programmatic changes go through set_mode with the signals blocked, so this is the user.
    connect(button, &QPushButton::toggled, this, [this] { emit mode_changed(this->mode()); });
  }
  horizontal_->setToolTip(QStringLiteral("Mirror the video left to right"));
  vertical_->setToolTip(QStringLiteral("Mirror the video top to bottom"));
  row->addStretch(1);
  set_mode(mode);
}

QString FlipControls::mode() const {
  const bool horizontal = horizontal_->isChecked();
  const bool vertical = vertical_->isChecked();
  if (horizontal && vertical) return QStringLiteral("both");
  if (horizontal) return QStringLiteral("horizontal");
  if (vertical) return QStringLiteral("vertical");
  return QStringLiteral("auto");
}

// Both blockers last until the function returns, so the two changes pass as one silent step.
// Unblocked, going from "horizontal" to "vertical" would first report "auto", as the first button
// is cleared before the second is checked.
void FlipControls::set_mode(const QString& mode) {
  const QSignalBlocker block_horizontal(horizontal_);
  const QSignalBlocker block_vertical(vertical_);
  horizontal_->setChecked(mode == QLatin1String("both") || mode == QLatin1String("horizontal"));
  vertical_->setChecked(mode == QLatin1String("both") || mode == QLatin1String("vertical"));
}

}  // namespace reradade_rador_uva::hit_editor
