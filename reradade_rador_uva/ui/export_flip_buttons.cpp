/*
 * Shows two independent toggle buttons and translates their four combinations to and from a mode
 * string. A click flips one button and then emits mode_changed with the mode read from both. The
 * checked states are the only record of the mode, so no separate value has to be kept in step.
 */
#include "reradade_rador_uva/ui/export_flip_buttons.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>

namespace reradade_rador_uva::ui {
namespace {

QPushButton* flip_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("flipButton"));
  button->setCheckable(true);
  return button;
}

}  // namespace

ExportFlipButtons::ExportFlipButtons(QWidget* parent)
    : QWidget(parent),
      horizontal_(flip_button(QStringLiteral("↔  Horizontal"), this)),
      vertical_(flip_button(QStringLiteral("↕  Vertical"), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(horizontal_);
  row->addWidget(vertical_);
  row->addStretch(1);
  for (QPushButton* button : {horizontal_, vertical_}) {
    // clicked, not toggled: set_mode must stay silent.
    connect(button, &QPushButton::clicked, this, [this] { emit mode_changed(mode()); });
  }
}

QString ExportFlipButtons::mode() const {
  const bool h = horizontal_->isChecked();
  const bool v = vertical_->isChecked();
  // Must be tested first, or two checked buttons would be reported as "horizontal".
  if (h && v) return QStringLiteral("both");
  if (h) return QStringLiteral("horizontal");
  if (v) return QStringLiteral("vertical");
  return QStringLiteral("auto");
}

void ExportFlipButtons::set_mode(const QString& mode) {
  // The blockers also silence toggled for code connected through the button accessors, until this
  // method returns.
  const QSignalBlocker block_h(horizontal_);
  const QSignalBlocker block_v(vertical_);
  horizontal_->setChecked(mode == QLatin1String("both") || mode == QLatin1String("horizontal"));
  vertical_->setChecked(mode == QLatin1String("both") || mode == QLatin1String("vertical"));
}

}  // namespace reradade_rador_uva::ui
