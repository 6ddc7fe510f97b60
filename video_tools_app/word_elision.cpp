#include "video_tools_app/word_elision.hpp"

#include <QApplication>
#include <QPainter>
#include <QStringList>
#include <QStyle>

namespace video_tools_app {
namespace {

const QString kEllipsis = QStringLiteral("…");

QString join(const QStringList& words, qsizetype from, qsizetype to) {
  return QStringList(words.begin() + from, words.begin() + to).join(u' ');
}

}  // namespace

QString elide_words(const QString& text, const QFontMetrics& metrics, int width,
                    Qt::TextElideMode mode) {
  if (mode == Qt::ElideNone || metrics.horizontalAdvance(text) <= width) return text;
  const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
  const qsizetype n = words.size();
  const auto fits = [&](const QString& candidate) {
    return metrics.horizontalAdvance(candidate) <= width;
  };
  QString best;
  if (mode == Qt::ElideRight) {
    for (qsizetype k = n - 1; k >= 1 && best.isEmpty(); --k) {
      const QString candidate = join(words, 0, k) + kEllipsis;
      if (fits(candidate)) best = candidate;
    }
  } else if (mode == Qt::ElideLeft) {
    for (qsizetype k = 1; k < n && best.isEmpty(); ++k) {
      const QString candidate = kEllipsis + join(words, k, n);
      if (fits(candidate)) best = candidate;
    }
  } else {
    // Leading words and trailing words around the ellipsis, keeping as much text as fits; at
    // least one word on each side, else it is no longer the name's two ends.
    for (qsizetype tail = 1; tail < n; ++tail) {
      for (qsizetype head = n - tail - 1; head >= 1; --head) {
        const QString candidate =
            join(words, 0, head) + QStringLiteral(" ") + kEllipsis + QStringLiteral(" ") +
            join(words, n - tail, n);
        if (!fits(candidate)) continue;
        if (candidate.size() > best.size()) best = candidate;
        break;
      }
    }
    // Too narrow for whole words at both ends: a name's two ends matter more than whole words.
  }
  return best.isEmpty() ? metrics.elidedText(text, mode, width) : best;
}

void WordElideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const int width =
      style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).width() - 2;
  // initStyleOption() has turned line feeds into Unicode line separators.
  QStringList lines = opt.text.split(QChar::LineSeparator);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    lines[i] = elide_words(lines[i], opt.fontMetrics, width,
                           i == 0 ? Qt::ElideMiddle : Qt::ElideRight);
  }
  opt.text = lines.join(QChar::LineSeparator);
  opt.textElideMode = Qt::ElideNone;
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

}  // namespace video_tools_app
