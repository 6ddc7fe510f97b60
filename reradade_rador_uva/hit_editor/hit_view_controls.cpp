/*
 * Builds the bar's zoom group, mirror group and help line, and picks between one row and two from
 * the width at hand. The constructor sets a minimum width that fits the wider group alone, and
 * each resize then runs arrange(), which compares the width with what both groups need. The scale
 * text is independent of this: it starts as a dash and changes when show_scale() is called.
 */
#include "reradade_rador_uva/hit_editor/hit_view_controls.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace reradade_rador_uva::hit_editor {
namespace {

// Used for the layout's margins and subtracted again in arrange(), so both must keep using the
// same value.
constexpr int kSideMargin = 8;
// Room the side-by-side row needs beyond the two groups' own minimum widths.
constexpr int kRowSlack = 28;

QString pan_gesture() {
#ifdef Q_OS_MACOS
  return QStringLiteral("⌘-drag");
#else
  return QStringLiteral("Ctrl-drag");
#endif
}

}  // namespace

HitViewControls::HitViewControls(const QString& flip_mode, QWidget* parent)
    : QFrame(parent),
      row_(new QBoxLayout(QBoxLayout::LeftToRight)),
      zoom_group_(new QWidget(this)),
      zoom_out_(new QPushButton(QStringLiteral("−"), zoom_group_)),
      zoom_label_(new QLabel(QStringLiteral("–"), zoom_group_)),
      zoom_in_(new QPushButton(QStringLiteral("+"), zoom_group_)),
      fit_(new QPushButton(QStringLiteral("Fit image"), zoom_group_)),
      flip_(new FlipControls(flip_mode, this)),
      help_(new QLabel(QStringLiteral("Scroll to zoom · %1 to pan · Drag to position the hit")
                           .arg(pan_gesture()),
                       this)) {
  setObjectName(QStringLiteral("hitViewControls"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSideMargin, 4, kSideMargin, 8);
  column->setSpacing(4);

  auto* zoom_row = new QHBoxLayout(zoom_group_);
  zoom_row->setContentsMargins(0, 0, 0, 0);
  zoom_row->setSpacing(8);
  zoom_out_->setToolTip(QStringLiteral("Zoom out"));
  zoom_in_->setToolTip(QStringLiteral("Zoom in on the hit"));
  zoom_label_->setAlignment(Qt::AlignCenter);
  // Wide enough for "1000%" so that the buttons do not shift while zooming.
  zoom_label_->setMinimumWidth(
      zoom_label_->fontMetrics().horizontalAdvance(QStringLiteral("1000%")) + 4);
  zoom_row->addWidget(zoom_out_);
  zoom_row->addWidget(zoom_label_);
  zoom_row->addWidget(zoom_in_);
  zoom_row->addWidget(fit_);
  zoom_row->addStretch(1);

  row_->setSpacing(12);
  row_->addWidget(zoom_group_);
  row_->addWidget(flip_);
  // The row was created without a parent; adding it here hands its ownership to the column.
  column->addLayout(row_);

  help_->setObjectName(QStringLiteral("hitViewHelp"));
  help_->setWordWrap(true);
  column->addWidget(help_);
  // The row decides between one line and two from the width it gets, so the bar itself must be
  // allowed to become narrower than the side-by-side row.
  setMinimumWidth(std::max(zoom_group_->minimumSizeHint().width(),
                           flip_->minimumSizeHint().width()) +
                  2 * kSideMargin);
}

void HitViewControls::show_scale(double scale) {
  // Written as a negation so that NaN, like zero and negative scales, gives the dash.
  if (!(scale > 0.0)) {
    zoom_label_->setText(QStringLiteral("–"));
    zoom_label_->setToolTip(QString());
    return;
  }
  // Halves go to the even number in the default rounding mode: a scale of 0.125 is 12.5 and shows
  // as 12%.
  const int percent = static_cast<int>(std::nearbyint(scale * 100.0));
  zoom_label_->setText(QStringLiteral("%1%").arg(percent));
  zoom_label_->setToolTip(
      QStringLiteral("The frame is shown at %1% of its own size. Fit image shows all of it.")
          .arg(percent));
}

void HitViewControls::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  arrange();
}

void HitViewControls::arrange() {
  const int row_width = width() - 2 * kSideMargin;
  // With groups of 200 and 150 pixels this is 378, so the bar stacks once it is narrower than 394,
  // and its minimum width is 216.
  const int needed = zoom_group_->minimumSizeHint().width() + flip_->minimumSizeHint().width() +
                     kRowSlack;
  const auto direction = row_width < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  // Only a real change of direction alters the height the bar asks for, so other resizes do not
  // trigger another layout pass.
  if (row_->direction() != direction) {
    row_->setDirection(direction);
    updateGeometry();
  }
}

}  // namespace reradade_rador_uva::hit_editor
