/*
 * Builds a row of checkable buttons, one per hit, and reports clicks on them as hit_clicked(). The
 * buttons start without text or colour; the owner supplies these through set_hit() and marks the
 * current one through set_current(). buttons_ is in hit order, so a hit's index finds its button.
 */
#include "reradade_rador_uva/hit_editor/hit_strip.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

namespace reradade_rador_uva::hit_editor {

QString hit_button_style(const QString& color) {
  return QStringLiteral(
             "QPushButton#hitMarkerButton { color: %1; background: transparent; border: 1px solid "
             "%1; border-radius: 7px; padding: 4px 8px; min-height: 0; }"
             "QPushButton#hitMarkerButton:checked { color: #101318; background: %1; "
             "font-weight: 600; }"
             "QPushButton#hitMarkerButton:disabled { color: palette(mid); border-color: "
             "palette(mid); background: transparent; }"
             "QPushButton#hitMarkerButton:checked:disabled { color: palette(window); background: "
             "palette(mid); }")
      .arg(color);
}

HitStrip::HitStrip(int hit_count, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("hitMarkerScroll"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedHeight(58);
  setWidgetResizable(true);

  auto* content = new QWidget(this);
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(7);
  for (int index = 0; index < hit_count; ++index) {
    auto* button = new QPushButton(content);
    button->setObjectName(QStringLiteral("hitMarkerButton"));
    button->setCheckable(true);
    // The editor decides what is checked; a click only asks for the hit.
    connect(button, &QPushButton::clicked, this, [this, button, index] {
      // Qt has already toggled a checkable button when clicked arrives, so this puts the check
      // back. Without it, clicking the current hit would leave its button unchecked, as
      // select_hit() returns early for that hit.
      button->setChecked(!button->isChecked());
      emit hit_clicked(index);
    });
    row->addWidget(button);
    buttons_.append(button);
  }
  row->addStretch(1);
  setWidget(content);
}

void HitStrip::set_hit(int index, const QString& value, const QString& color, double seconds) {
  // value() gives a null pointer for an index outside the list, so such a call does nothing.
  QPushButton* button = buttons_.value(index);
  if (button == nullptr) return;
  const QString text = QStringLiteral("%1  %2s").arg(value).arg(seconds, 0, 'f', 2);
  if (button->text() != text) {
    button->setText(text);
    // The checked button's text is semi-bold: size every button for that, so that the current
    // one is not cut off and the row does not shift when the selection moves.
    QFont bold = button->font();
    bold.setWeight(QFont::DemiBold);
    // The extra width mirrors the style sheet: 8 px padding on both sides, two 1 px borders and 4
    // px to spare. A text 60 px wide gets at least 82 px.
    button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(text) + 2 * 8 + 2 + 4);
  }
  const QString style = hit_button_style(color);
  // Setting a style sheet makes Qt restyle the button even if nothing differs, and set_hit() runs
  // after every edit.
  if (button->styleSheet() != style) button->setStyleSheet(style);
}

void HitStrip::set_current(int index) {
  // setChecked() does not emit clicked, so this cannot loop back into hit_clicked().
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(i == index);
  if (QPushButton* current = buttons_.value(index)) ensureWidgetVisible(current, 20, 0);
}

void HitStrip::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  // Sideways movement wins if there is any. A usual wheel notch of 120 moves the row by 60 px, and
  // turning the wheel down moves it to the right.
  const int delta = angle.x() != 0 ? angle.x() : angle.y();
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
  event->accept();
}

}  // namespace reradade_rador_uva::hit_editor
