#pragma once
// Eliding text at word ends rather than in the middle of a word: "10 hits · timer ready ·
// 2 optional" becomes "10 hits · timer ready…", not "10 hits …er ready". Names keep their ends:
// "stage 3 - Long walkthrough with moving targets.mp4" becomes "stage 3 - Long … targets.mp4".
// Where no word-end cut fits, Qt's eliding by characters is used.

#include <QFontMetrics>
#include <QString>
#include <QStyledItemDelegate>

namespace video_tools_app {

// `text` as it fits into `width` pixels: unchanged when it fits; otherwise with Qt::ElideRight
// the words that fit followed by "…", with Qt::ElideMiddle leading and trailing words around
// " … " (as many characters as fit), and with Qt::ElideLeft "…" and the trailing words.
QString elide_words(const QString& text, const QFontMetrics& metrics, int width,
                    Qt::TextElideMode mode);

// Item rows whose first line (a name) is elided at word ends in the middle and every further line
// (a state) at word ends on the right; the row is painted by the style as usual otherwise, so style
// sheets still apply. The view's own text elision is not used.
class WordElideDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace video_tools_app
