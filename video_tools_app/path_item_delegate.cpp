/*
 * Draws the rows of the path list and turns a click on a row's remove button into a request.
 * paint() places the background, file icon, button and two elided text lines at fixed offsets, and
 * the text takes the width left between icon and button. remove_button_rect() serves both the
 * drawing and the hit test in editorEvent(), so the two must go on sharing it. A click only emits
 * remove_requested; the delegate does not touch the model itself.
 */
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "video_tools_app/icons.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_text.hpp"
#include "video_tools_app/word_elision.hpp"

namespace video_tools_app {
namespace {

// Row geometry, in pixels from the row's edges.
constexpr int kIconLeft = 12;
constexpr int kIconTop = 17;
constexpr int kIconSize = 22;
constexpr int kButtonSize = 32;
constexpr int kButtonRightInset = 10;
constexpr int kButtonIconInset = 7;
constexpr int kTextGap = 12;
constexpr int kTextRightGap = 10;
constexpr int kMinimumTextWidth = 20;
constexpr int kNameTop = 9;
constexpr int kNameHeight = 20;
constexpr int kDetailTop = 30;
constexpr int kDetailHeight = 17;
constexpr qreal kSmallestDetailPointSize = 9.0;

// Rounds down for negative values as well, where integer division would round towards zero: -3
// gives -2, not -1. This matters for a row lower than the button.
int floor_half(int value) { return static_cast<int>(std::floor(value / 2.0)); }

}  // namespace

PathItemDelegate::PathItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect PathItemDelegate::remove_button_rect(const QRect& row) {
  // For a row 300 wide and 58 high at the origin, the button starts at x = 300 - 10 - 32 = 258 and
  // y = (58 - 32) / 2 = 13.
  return QRect(row.x() + row.width() - kButtonRightInset - kButtonSize,
               row.y() + floor_half(row.height() - kButtonSize), kButtonSize, kButtonSize);
}

QString PathItemDelegate::secondary_text(const QModelIndex& index) {
  const QString detail = index.data(PATH_DETAIL_ROLE).toString();
  if (!detail.isEmpty()) return detail;
  QString kind = index.data(PATH_KIND_ROLE).toString();
  if (kind.isEmpty()) kind = QStringLiteral("File");
  const QString folder = path_text::parent_folder(index.data(PATH_ROLE).toString());
  // With no real folder to name, the kind stands alone, without a separator.
  if (folder == u'.') return kind;
  return kind + QStringLiteral(" · ") + folder;
}

QSize PathItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The viewport's width makes the row fill the visible list; the option's rectangle is only the
  // fallback when no view is given.
  const int width = view ? view->viewport()->width() : option.rect.width();
  return QSize(width, PATH_ROW_HEIGHT);
}

QPixmap PathItemDelegate::remove_icon(const QColor& color, qreal device_pixel_ratio) const {
  const int icon_size = kButtonSize - 2 * kButtonIconInset;
  // Colour and pixel ratio form the key because either one changes the rendered pixels. The ratio
  // is kept in whole hundredths, 1.5 as 150, so that keys compare as integers.
  const auto key = std::make_pair(color.rgba(), static_cast<int>(device_pixel_ratio * 100));
  auto found = remove_icons_.find(key);
  if (found == remove_icons_.end()) {
    // A null pixmap is stored like any other, so a missing icon file is not tried again at each
    // paint.
    found = remove_icons_
                .emplace(key, workflow_icon_pixmap(QStringLiteral("trash-2"), color, icon_size,
                                                   device_pixel_ratio))
                .first;
  }
  return found->second;
}

void PathItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect row = opt.rect;
  const bool selected = opt.state.testFlag(QStyle::State_Selected);
  const QString path = index.data(PATH_ROLE).toString();

  // Font and pen change below; the matching restore() keeps them from reaching the next row.
  painter->save();
  if (selected) {
    painter->fillRect(row, opt.palette.highlight());
  } else {
    opt.text.clear();
    opt.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  }

  const QRect icon_rect(row.x() + kIconLeft, row.y() + kIconTop, kIconSize, kIconSize);
  icons_.icon(QFileInfo(path)).paint(painter, icon_rect);

  const QRect button = remove_button_rect(row);
  QStyleOption panel;
  if (widget) panel.initFrom(widget);
  panel.rect = button;
  // The application's palette: a style sheet on the list may have made the list's own button
  // colour transparent, which would draw the panel black.
  panel.palette = QApplication::palette();
  panel.state = QStyle::State_Enabled | QStyle::State_Raised;
  // Without the widget: a style sheet would otherwise paint the list's own rule (a transparent,
  // borderless background) in place of the button panel.
  style->drawPrimitive(QStyle::PE_PanelButtonTool, &panel, painter, nullptr);
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  painter->drawPixmap(button.adjusted(kButtonIconInset, kButtonIconInset, -kButtonIconInset,
                                      -kButtonIconInset),
                      remove_icon(panel.palette.color(QPalette::ButtonText), ratio));

  // QRect::right() is the last column inside the rectangle, hence the + 1. In a row 300 wide at x
  // = 0 the icon covers 12 to 33, the text starts at 46 and gets 258 - 10 - 46 = 202 pixels. The
  // minimum keeps the width positive in a very narrow row.
  const int text_left = icon_rect.right() + 1 + kTextGap;
  const int text_width = std::max(kMinimumTextWidth, button.left() - kTextRightGap - text_left);
  const QColor primary =
      opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  // A problem reads in red: lighter on a dark base, deeper on a light one.
  const bool dark = opt.palette.color(QPalette::Base).lightness() < 128;
  // Selection comes before the warning, so that the text keeps the colour meant for the highlight
  // behind it.
  const QColor secondary =
      selected                                ? primary
      : index.data(PATH_WARNING_ROLE).toBool() ? QColor(dark ? 0xF8 : 0xB9, dark ? 0x71 : 0x1C,
                                                        dark ? 0x71 : 0x1C)
                                              : opt.palette.color(QPalette::Mid);

  QFont name_font = opt.font;
  name_font.setWeight(QFont::Medium);
  QFont detail_font = opt.font;
  // A font sized in pixels reports -1 here and keeps its size. Otherwise the line is one point
  // smaller but not below the minimum: 11 gives 10, and 9.5 gives 9.
  if (detail_font.pointSizeF() > 0) {
    detail_font.setPointSizeF(std::max(kSmallestDetailPointSize, detail_font.pointSizeF() - 1));
  }

  const auto draw_line = [&](const QFont& font, const QColor& color, int top, int height,
                             const QString& text, Qt::TextElideMode mode) {
    const QRect rect(text_left, row.y() + top, text_width, height);
    painter->setFont(font);
    painter->setPen(color);
    const QString shown = elide_words(text, QFontMetrics(font), rect.width(), mode);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
  };
  draw_line(name_font, primary, kNameTop, kNameHeight, path_text::display_name(path),
            Qt::ElideMiddle);
  // A detail is a sentence or a list of states: its start matters; a folder keeps its end.
  const bool has_detail = !index.data(PATH_DETAIL_ROLE).toString().isEmpty();
  draw_line(detail_font, secondary, kDetailTop, kDetailHeight, secondary_text(index),
            has_detail ? Qt::ElideRight : Qt::ElideMiddle);
  painter->restore();
}

bool PathItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        remove_button_rect(option.rect).contains(mouse->position().toPoint())) {
      // The index is not used after the signal, since a connected slot may have removed the row.
      // Returning true keeps the release from the base class.
      emit remove_requested(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace video_tools_app
