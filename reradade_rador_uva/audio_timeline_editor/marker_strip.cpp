/*
 * Shows the markers as a row of buttons that scrolls sideways and reports clicks on them by marker
 * id. Control enters through refresh(), which rebuilds the row if the ids differ, updates each
 * button's text and style, and then lets check() mark the selection and scroll to it. The entries_
 * vector ties the two together: after a rebuild, entry i belongs to marker i and sits at position
 * i of the layout. Scrolling and height wait for the event loop, so code that calls refresh()
 * cannot rely on either having happened when it returns.
 */
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "video_tools_app/icons.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// A possible shot is shortened to "Possible", since its confirm button needs room too; other kinds
// use their full label. A shot at 12.34 s reads "Shot  00:12.34".
QString marker_text(const TimelineMarker& marker) {
  const std::string label = marker.kind == KIND_SHOT_CANDIDATE ? "Possible" : marker.label();
  return QString::fromStdString(label + "  " + format_time(marker.timestamp));
}

// The confidence is added only for markers that carry one, with three decimals, so 0.5 reads
// "0.500".
QString marker_tooltip(const TimelineMarker& marker) {
  QString text = QStringLiteral("%1. Click to move the video and audio to %2.")
                     .arg(marker.is_candidate() ? "Accept or delete" : "Editable",
                          QString::fromStdString(format_time(marker.timestamp)));
  if (marker.confidence) text += QStringLiteral(" · confidence %1").arg(*marker.confidence, 0, 'f', 3);
  return text;
}

// A possible shot's button has no border of its own because the surrounding frame draws it. A
// possible timer gets a dashed border and every other kind a solid one.
QString marker_style(const TimelineMarker& marker) {
  const QString color = marker.color();
  if (marker.kind == KIND_SHOT_CANDIDATE) {
    return QStringLiteral(
               "QPushButton#timelineMarkerButton { color: %1; background: transparent; border: "
               "none; border-radius: 0px; padding: 3px 6px; }"
               "QPushButton#timelineMarkerButton:checked { font-weight: 600; }")
        .arg(color);
  }
  const char* line = marker.kind == KIND_TIMER_CANDIDATE ? "dashed" : "solid";
  return QStringLiteral(
             "QPushButton#timelineMarkerButton { background: palette(base); color: %1; border: "
             "1px %2 %1; border-radius: 7px; padding: 4px 7px; }"
             "QPushButton#timelineMarkerButton:checked { border: 2px solid %1; font-weight: 600; }")
      .arg(color, line);
}

// The thicker border depends on the dynamic property "selected", which check() sets and then
// repolishes.
QString possible_shot_frame_style() {
  return QStringLiteral(
             "QFrame#possibleShotMarker { background: palette(base); border: 1px solid %1; "
             "border-radius: 7px; }"
             "QFrame#possibleShotMarker[selected=\"true\"] { border: 2px solid %1; }")
      .arg(CANDIDATE_COLOR);
}

// The size is the style sheet's: its min-width and min-height replace a fixed size set in code.
// 18 + 2 x (2 padding + 1 border + 2 margin) = 28 px each way.
QString confirm_button_style() {
  return QStringLiteral(
             "QPushButton { background: palette(button); color: %1; border: 1px solid %1; "
             "border-radius: 6px; padding: 2px; margin: 2px; min-height: 18px; min-width: 18px; }"
             "QPushButton:hover { background: palette(highlight); color: palette(highlighted-text); "
             "border-color: palette(highlight); }"
             "QPushButton:pressed { background: palette(dark); }")
      .arg(CANDIDATE_COLOR);
}

void set_style_if_changed(QWidget* widget, const QString& style) {
  if (widget->styleSheet() != style) widget->setStyleSheet(style);
}

}  // namespace

MarkerStrip::MarkerStrip(QWidget* parent) : QScrollArea(parent) {
  setObjectName("timelineMarkerScroll");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row_ = new QWidget(this);
  row_layout_ = new QHBoxLayout(row_);
  row_layout_->setContentsMargins(0, 2, 0, 2);
  row_layout_->setSpacing(7);
  // The stretch stays the last item and pushes the buttons to the left; rebuild() inserts in front
  // of it.
  row_layout_->addStretch(1);
  setWidget(row_);
  setFixedHeight(38);
}

// Also gives null when the entry exists but its button has been destroyed, since the entry holds a
// QPointer.
QPushButton* MarkerStrip::button_for(const std::string& marker_id) const {
  for (const Entry& entry : entries_) {
    if (entry.marker_id == marker_id) return entry.button;
  }
  return nullptr;
}

// Gives null for a known marker too, unless it was built as a possible shot.
QPushButton* MarkerStrip::confirm_button_for(const std::string& marker_id) const {
  for (const Entry& entry : entries_) {
    if (entry.marker_id == marker_id) return entry.confirm;
  }
  return nullptr;
}

void MarkerStrip::refresh(const MarkerList& markers,
                          const std::optional<std::string>& selected_id) {
  // The sizes are compared first because this form of std::equal reads as many entries as there
  // are markers and would run past the end of a shorter entries_.
  const bool same_ids =
      markers.size() == entries_.size() &&
      std::equal(markers.begin(), markers.end(), entries_.begin(),
                 [](const TimelineMarker& m, const Entry& e) { return m.marker_id == e.marker_id; });
  if (!same_ids) rebuild(markers);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    update_entry(entries_[i], markers[i], selected_id == markers[i].marker_id);
  }
  // Runs after the rebuild so that new frames get their selected state as well; an empty
  // selected_id matches no marker and clears the selection.
  check(selected_id);
  schedule_height();
}

void MarkerStrip::rebuild(const MarkerList& markers) {
  for (Entry& entry : entries_) {
    // For a possible shot the frame is the item in the layout and owns both buttons, so removing
    // the frame removes all three widgets.
    QWidget* outer = entry.frame ? static_cast<QWidget*>(entry.frame) : entry.button;
    if (outer) {
      row_layout_->removeWidget(outer);
      // Deferred, because a click handler that leads to a rebuild would otherwise delete the
      // button that is still emitting its signal.
      outer->deleteLater();
    }
  }
  entries_.clear();
  const QColor icon_color(CANDIDATE_COLOR);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const TimelineMarker& marker = markers[i];
    const QString id = QString::fromStdString(marker.marker_id);
    Entry entry;
    entry.marker_id = marker.marker_id;
    auto* button = new QPushButton(row_);
    button->setObjectName("timelineMarkerButton");
    button->setProperty("markerId", id);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    // The id is captured by value, so the signal does not depend on the marker list or on the
    // entry's position.
    connect(button, &QPushButton::clicked, this, [this, id] { emit marker_clicked(id); });
    entry.button = button;
    QWidget* outer = button;
    if (marker.kind == KIND_SHOT_CANDIDATE) {
      auto* frame = new QFrame(row_);
      frame->setObjectName("possibleShotMarker");
      frame->setProperty("selected", false);
      frame->setStyleSheet(possible_shot_frame_style());
      auto* layout = new QHBoxLayout(frame);
      layout->setContentsMargins(2, 2, 2, 2);  // room for the 2 px border of the selected frame
      layout->setSpacing(0);
      // The button moves from the row into the frame. check() later tells the two layouts apart by
      // this parent.
      button->setParent(frame);
      layout->addWidget(button);
      auto* confirm = new QPushButton(frame);
      confirm->setObjectName("possibleShotConfirmButton");
      confirm->setIcon(video_tools_app::workflow_icon("check", icon_color, icon_color, 16));
      confirm->setIconSize(QSize(16, 16));
      confirm->setFixedSize(28, 28);
      confirm->setToolTip("Confirm possible shot");
      confirm->setAccessibleName("Confirm possible shot");
      confirm->setStyleSheet(confirm_button_style());
      confirm->setCursor(Qt::PointingHandCursor);
      connect(confirm, &QPushButton::clicked, this, [this, id] { emit confirm_clicked(id); });
      layout->addWidget(confirm);
      entry.frame = frame;
      entry.confirm = confirm;
      outer = frame;
    }
    // Only the stretch is left in the layout after the removal above, so inserting at i keeps
    // marker order and leaves the stretch at the end.
    row_layout_->insertWidget(static_cast<int>(i), outer);
    entries_.push_back(std::move(entry));
  }
}

void MarkerStrip::update_entry(Entry& entry, const TimelineMarker& marker, bool checked) {
  if (!entry.button) return;
  const QString text = marker_text(marker);
  // Unchanged text is skipped, which avoids measuring the font and laying out the row again on
  // each refresh.
  if (entry.button->text() != text) {
    entry.button->setText(text);
    // Wide enough for the bold text of the checked state, so that checking never clips it.
    QFont bold = entry.button->font();
    bold.setWeight(QFont::DemiBold);
    // Adds the checked style's 7 px padding and 2 px border on both sides and 4 px to spare: a 60
    // px text gives 60 + 14 + 4 + 4 = 82 px.
    entry.button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(text) + 2 * 7 + 2 * 2 + 4);
  }
  const QString tooltip = marker_tooltip(marker);
  if (entry.button->toolTip() != tooltip) entry.button->setToolTip(tooltip);
  set_style_if_changed(entry.button, marker_style(marker));
  entry.button->setChecked(checked);
}

void MarkerStrip::check(const std::optional<std::string>& selected_id) {
  QPushButton* checked_button = nullptr;
  for (Entry& entry : entries_) {
    const bool selected = selected_id == entry.marker_id;
    if (entry.button) {
      // A click toggles a checkable button by itself, so clicking the selected marker would
      // uncheck it; this puts it back. setChecked() does not emit clicked, so no loop arises.
      entry.button->setChecked(selected);
      if (selected) checked_button = entry.button;
    }
    if (entry.frame && entry.frame->property("selected").toBool() != selected) {
      entry.frame->setProperty("selected", selected);
      // Qt does not re-evaluate property selectors when a dynamic property changes. Without this
      // repolish the frame would keep its old border.
      entry.frame->style()->unpolish(entry.frame);
      entry.frame->style()->polish(entry.frame);
      entry.frame->update();
    }
  }
  if (!checked_button) return;
  // A rebuild may delete the button before the timer fires, so the pointer has to be able to turn
  // null.
  QPointer<QPushButton> target = checked_button;
  QTimer::singleShot(0, this, [this, target] {
    if (!target) return;
    // Scrolls to the whole frame of a possible shot, so that its confirm button comes into view
    // with it.
    QWidget* outer = target->parentWidget() == row_ ? static_cast<QWidget*>(target)
                                                     : target->parentWidget();
    ensureWidgetVisible(outer, 20, 0);
  });
}

void MarkerStrip::schedule_height() {
  QTimer::singleShot(0, this, [this] {
    // Waits a turn so that the size hint reflects the new texts and styles. A hint of 30 px keeps
    // the minimum of 38, while 36 px gives 40.
    setFixedHeight(std::max(38, row_->sizeHint().height() + 4));
  });
}

}  // namespace reradade_rador_uva::audio_timeline_editor
