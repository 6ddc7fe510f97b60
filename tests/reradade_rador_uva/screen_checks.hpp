#pragma once
// What the screenshot tours check on every picture they take: the page was painted (not one flat
// colour), and no text a shooter should read is cut: a label or button narrower than its text, a
// wrapped label shorter than its lines, an icon button narrower than its icon, an elided label
// that is not allowed to elide, a page cut at the right of a scroll area that cannot scroll
// sideways, or widgets of one layout drawn over each other.
//
// The tours write their pictures into VZ_SCREENSHOT_DIR when it is set (to look at them), else
// into the test's temporary folder, so that they run, and check, in every test run.

#include <QAbstractButton>

#include <algorithm>
#include <vector>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

#include "video_tools_app/elided_label.hpp"

namespace vz_test {

inline QString screenshot_folder(const QString& fallback) {
  const QString chosen = qEnvironmentVariable("VZ_SCREENSHOT_DIR");
  const QString folder = chosen.isEmpty() ? fallback : chosen;
  QDir().mkpath(folder);
  return folder;
}

// A painted page has more than a handful of colours; a blank grab has one or two.
inline bool looks_rendered(const QImage& image) {
  if (image.isNull()) return false;
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      colours.insert(image.pixel(x, y));
      if (colours.size() > 16) return true;
    }
  }
  return false;
}

namespace detail {

inline QString described(const QWidget* widget, const QString& text) {
  const QString name = widget->objectName().isEmpty()
                           ? QString::fromLatin1(widget->metaObject()->className())
                           : widget->objectName();
  return QStringLiteral("%1 “%2” (%3x%4)")
      .arg(name, text.left(60))
      .arg(widget->width())
      .arg(widget->height());
}

inline QString shown_text(QString text) {
  // A mnemonic marker is not drawn; "&&" draws one "&".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(u'&');
  text.replace(u'\x01', u'&');
  return text;
}

inline bool rich(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

}  // namespace detail

// Descriptions of every cut text among the visible widgets under `root`. ElidedLabels named in
// `may_elide` may show their text elided.
inline QStringList cut_texts(QWidget& root, const QStringList& may_elide = {}) {
  QStringList problems;
  // A page wider than a scroll area that cannot scroll sideways is cut at its right edge. The
  // marker and hit strips are rows that scroll to the selected button by themselves.
  const QStringList strips = {QStringLiteral("timelineMarkerScroll"),
                              QStringLiteral("hitMarkerScroll")};
  for (QScrollArea* area : root.findChildren<QScrollArea*>()) {
    QWidget* page = area->widget();
    if (!area->isVisible() || page == nullptr || strips.contains(area->objectName()) ||
        area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      continue;
    }
    if (page->width() > area->viewport()->width()) {
      problems << QStringLiteral("cut at the right: %1 is %2 wide in %3")
                      .arg(detail::described(area, QString()))
                      .arg(page->width())
                      .arg(area->viewport()->width());
    }
  }
  // Widgets of one layout that cover each other (rows that grew taller than their container).
  const auto overlaps_in = [&](QLayout* layout, const auto& self) -> void {
    if (layout == nullptr) return;
    std::vector<QWidget*> shown;
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->layout() != nullptr) self(item->layout(), self);
      QWidget* child = item->widget();
      if (child != nullptr && child->isVisible() && !child->isWindow()) shown.push_back(child);
    }
    for (std::size_t a = 0; a < shown.size(); ++a) {
      for (std::size_t b = a + 1; b < shown.size(); ++b) {
        if (shown[a]->geometry().adjusted(1, 1, -1, -1).intersects(
                shown[b]->geometry().adjusted(1, 1, -1, -1))) {
          problems << QStringLiteral("overlapping %1 and %2")
                          .arg(detail::described(shown[a], QString()),
                               detail::described(shown[b], QString()));
        }
      }
    }
  };
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (widget->isVisible()) overlaps_in(widget->layout(), overlaps_in);
  }
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->width() <= 0) continue;
    if (auto* elided = qobject_cast<video_tools_app::ElidedLabel*>(widget)) {
      if (elided->text() != elided->full_text() && !may_elide.contains(elided->objectName())) {
        problems << QStringLiteral("elided ") + detail::described(elided, elided->full_text());
      }
      continue;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty() || detail::rich(label)) continue;
      const QFontMetrics metrics(label->font());
      const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
      if (label->wordWrap()) {
        if (label->height() + 2 < label->heightForWidth(label->width())) {
          problems << QStringLiteral("cut lines ") + detail::described(label, label->text());
        }
        continue;
      }
      for (const QString& line : detail::shown_text(label->text()).split(u'\n')) {
        if (metrics.horizontalAdvance(line) > room + 1) {
          problems << QStringLiteral("cut ") + detail::described(label, line);
          break;
        }
      }
      continue;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      const QString text = detail::shown_text(button->text());
      int needed = text.isEmpty() ? 0 : button->fontMetrics().horizontalAdvance(text);
      if (!button->icon().isNull()) needed += button->iconSize().width() + (text.isEmpty() ? 0 : 4);
      if (qobject_cast<QCheckBox*>(button) != nullptr) {
        needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
      }
      // A text button also needs its style's padding: its size hint is text plus padding.
      if (qobject_cast<QPushButton*>(button) != nullptr && !text.isEmpty()) {
        needed = std::max(needed, button->sizeHint().width() - 2);
      }
      if (needed > 0 && button->width() < needed + 2) {
        problems << QStringLiteral("squeezed ") + detail::described(button, text) +
                        QStringLiteral(" needs %1").arg(needed + 2);
      }
    }
  }
  return problems;
}

}  // namespace vz_test
