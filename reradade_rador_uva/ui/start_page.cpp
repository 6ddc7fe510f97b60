#include "reradade_rador_uva/ui/start_page.hpp"

#include <QResizeEvent>

namespace reradade_rador_uva::ui {
namespace {

constexpr int kSpacing = 12;
constexpr int kStackedAnalysisHeight = 520;

}  // namespace

StartPage::StartPage(QWidget* sources, QWidget* analysis, QWidget* parent)
    : QWidget(parent),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      sources_(sources),
      analysis_(analysis) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kSpacing);
  sources_->setParent(this);
  analysis_->setParent(this);
  layout_->addWidget(sources_, 1);
  layout_->addWidget(analysis_, 1);
}

void StartPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void StartPage::arrange(int width) {
  // Side by side each half gets half the width: both must fit their minimum into it.
  const int half = (width - kSpacing) / 2;
  const bool fits = half >= sources_->minimumSizeHint().width() &&
                    half >= analysis_->minimumSizeHint().width();
  const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (layout_->direction() == direction) return;
  layout_->setDirection(direction);
  // Side by side the panel takes the page's height; under the sources it needs its own, since
  // its settings tabs scroll rather than ask for their height.
  analysis_->setMinimumHeight(fits ? 0 : kStackedAnalysisHeight);
  updateGeometry();
}

}  // namespace reradade_rador_uva::ui
