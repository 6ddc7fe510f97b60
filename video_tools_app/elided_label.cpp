/*
 * Keeps the full text apart from the shortened text that QLabel displays. A new text, mode, size,
 * font or style ends in refresh(), which works from the full text again, so a label that widens
 * regains its words.
 */
#include "video_tools_app/elided_label.hpp"
#include "video_tools_app/word_elision.hpp"

#include <QEvent>

#include <algorithm>

namespace video_tools_app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
  set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
  full_text_ = text;
  refresh();
}

void ElidedLabel::set_elide_mode(Qt::TextElideMode mode) {
  mode_ = mode;
  refresh();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A style sheet can change the font after construction.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refresh();
}

void ElidedLabel::refresh() {
  const int width = std::max(contentsRect().width(), 20);
  const QString shown = elide_words(full_text_, fontMetrics(), width, mode_);
  // Setting a text can trigger a new layout and with it another resize; skipping equal text ends
  // that circle.
  if (shown != text()) setText(shown);
}

}  // namespace video_tools_app
