// The arrangement of the hit review editor's widgets: the frame with its controls and the
// navigation buttons on the left, the inspector on the right, the hit strip below.

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

QPushButton* navigation_button(const char* text, const char* tooltip, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QStringLiteral("videoNavigationButton"));
  button->setToolTip(QString::fromUtf8(tooltip));
  // Large targets beside the frame, yet narrow enough to leave the frame its room in a small
  // window; the theme's general button height and padding would otherwise win.
  button->setFixedWidth(72);
  button->setStyleSheet(QStringLiteral("QPushButton { min-height: 96px; padding: 0; }"));
  return button;
}

}  // namespace

void HitReviewWidget::build_layout(bool show_heading, bool compact) {
  // The theme styles these buttons by name without a disabled look; the editor is disabled as a
  // whole when hit markers are switched off, and should look it.
  setStyleSheet(QStringLiteral(
      "QPushButton#presetButton:disabled, QPushButton#resetPositionButton:disabled, "
      "QPushButton#flipButton:disabled { color: palette(mid); border-color: palette(mid); }"));
  auto* outer = new QVBoxLayout(this);
  const int margin = compact ? 0 : 12;
  outer->setContentsMargins(margin, margin, margin, margin);
  outer->setSpacing(compact ? 8 : 12);

  if (show_heading) {
    auto* heading = new QLabel(QStringLiteral("Review hits"), this);
    heading->setObjectName(QStringLiteral("pageHeading"));
    auto* detail = new QLabel(QFileInfo(source_).fileName(), this);
    detail->setObjectName(QStringLiteral("pageDescription"));
    outer->addWidget(heading);
    outer->addWidget(detail);
  }

  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  outer->addLayout(row, 1);

  auto* video_column = new QVBoxLayout();
  video_column->setSpacing(6);
  row->addLayout(video_column, 1);
  controls_ = new HitViewControls(flip_mode_, this);
  video_column->addWidget(controls_);

  auto* preview = new QFrame(this);
  preview->setObjectName(QStringLiteral("hitPreviewPanel"));
  auto* preview_row = new QHBoxLayout(preview);
  preview_row->setContentsMargins(8, 0, 8, 0);
  preview_row->setSpacing(8);
  previous_ = navigation_button("Previous", "Previous hit", preview);
  view_ = new HitFrameView(preview);
  view_->setObjectName(QStringLiteral("hitFrameView"));
  view_->setMinimumSize(240, 135);
  view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  next_ = navigation_button("Next", "Next hit", preview);
  preview_row->addWidget(previous_);
  preview_row->addWidget(view_, 1);
  preview_row->addWidget(next_);
  video_column->addWidget(preview, 1);

  auto* inspector_scroll = new QScrollArea(this);
  inspector_scroll->setObjectName(QStringLiteral("hitInspectorScroll"));
  inspector_scroll->setFrameShape(QFrame::NoFrame);
  inspector_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  inspector_scroll->setWidgetResizable(true);
  inspector_scroll->setMinimumWidth(256);
  inspector_scroll->setMaximumWidth(340);
  // The inspector scrolls rather than asking for its full height, so that the editor fits short
  // windows (the page's scroll area sizes the page by the preferred heights).
  inspector_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  inspector_ = new HitInspector(inspector_scroll);
  inspector_scroll->setWidget(inspector_);
  row->addWidget(inspector_scroll);

  strip_ = new HitStrip(static_cast<int>(hits_.size()), this);
  outer->addWidget(strip_);
}

}  // namespace reradade_rador_uva::hit_editor
