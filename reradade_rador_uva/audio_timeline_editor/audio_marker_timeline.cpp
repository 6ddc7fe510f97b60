/*
 * Draws the soundtrack with its markers and turns mouse gestures into signals. View changes made
 * here go through set_view(), which marks the base layer dirty; the next paint then rebuilds that
 * layer and the marker layer copied from it. Painting and hit-testing share the mapping from
 * axis(), so a press is measured against the positions markers are drawn at. Drag state runs from
 * press through move to release, and the marker list itself is not modified here: indices and
 * times go out by signal.
 */
#include "reradade_rador_uva/audio_timeline_editor/audio_marker_timeline.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

constexpr double kPlotLeft = 12.0;
constexpr double kPlotTop = 27.0;
constexpr double kWaveformHeightShare = 0.46;

// Checks the sign before the cast, so the resting value -1 is rejected without ever becoming a
// huge unsigned number.
bool marker_index_valid(const std::shared_ptr<MarkerList>& markers, int index) {
  return markers && index >= 0 && static_cast<std::size_t>(index) < markers->size();
}

}  // namespace

AudioMarkerTimeline::AudioMarkerTimeline(QWidget* parent)
    : QWidget(parent), markers(std::make_shared<MarkerList>()) {
  setMinimumHeight(145);
  // Without tracking, Qt sends move events only while a button is held, and the hover cursor in
  // mouseMoveEvent() would not change.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(
      "Click to seek, double-click to add the selected marker type, drag markers to retime, or "
      "right-click a marker to remove it.");
}

void AudioMarkerTimeline::set_content(double duration_seconds, const std::vector<double>& values,
                                      std::shared_ptr<MarkerList> marker_list) {
  // A NaN or infinite length becomes 0, which the zoom, wheel and waveform code treats as having
  // nothing to show.
  duration = std::isfinite(duration_seconds) ? std::max(0.0, duration_seconds) : 0.0;
  waveform = values;
  summary_ = WaveformSummary(waveform);
  markers = marker_list ? std::move(marker_list) : std::make_shared<MarkerList>();
  // The playhead survives a change of content but is pulled back to the new end: 80 s becomes 50 s
  // in a 50 s recording.
  playhead = std::clamp(playhead, 0.0, duration);
  selected_index = -1;
  dragging_index = -1;
  drag_moved = false;
  // The view is at least one second wide, so an empty recording shows 0 to 1 s and the axis keeps
  // a span above zero.
  set_view(0.0, std::max(duration, 1.0));
}

void AudioMarkerTimeline::set_markers(std::shared_ptr<MarkerList> marker_list) {
  markers = marker_list ? std::move(marker_list) : std::make_shared<MarkerList>();
  // Selection is kept by position, not by identity: an index still in range now refers to whatever
  // marker stands there in the new list.
  if (!marker_index_valid(markers, selected_index)) selected_index = -1;
  if (!marker_index_valid(markers, dragging_index)) dragging_index = -1;
  update();
}

void AudioMarkerTimeline::set_playhead(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0.0;
  // The base layer is not marked dirty, since the playhead is painted on top of the cached layers.
  playhead = std::clamp(seconds, 0.0, duration);
  update();
}

void AudioMarkerTimeline::zoom_to_fit() { set_view(0.0, std::max(duration, 1.0)); }

void AudioMarkerTimeline::zoom_in() { zoom_by(0.5); }

void AudioMarkerTimeline::zoom_out() { zoom_by(2.0); }

void AudioMarkerTimeline::zoom_by(double factor) {
  if (duration <= 0.0) return;
  // Zooms about the playhead while it is in view, otherwise about the middle, so zooming does not
  // jump to a playhead elsewhere.
  const double anchor = (playhead >= view_start && playhead <= view_end)
                            ? playhead
                            : (view_start + view_end) / 2.0;
  const auto [start, end] = zoomed_time_range(view_start, view_end, duration, anchor, factor);
  set_view(start, end);
}

void AudioMarkerTimeline::set_view(double start, double end) {
  view_start = start;
  view_end = end;
  refresh_view();
}

void AudioMarkerTimeline::refresh_view() {
  base_dirty_ = true;
  update();
}

void AudioMarkerTimeline::set_waveform_scale(WaveformScale scale) {
  if (scale == waveform_scale_) return;
  waveform_scale_ = scale;
  refresh_view();
}

QRectF AudioMarkerTimeline::plot_rect() const {
  // The 24 px are 12 on each side, the 45 px are 27 above and 18 below. A widget 145 px high gets
  // a plot from y = 27 to y = 127. The minimum of 1 keeps the size positive in a tiny widget.
  return QRectF(kPlotLeft, kPlotTop, std::max(1, width() - 24), std::max(1, height() - 45));
}

TimeAxis AudioMarkerTimeline::axis() const {
  const QRectF plot = plot_rect();
  return TimeAxis{view_start, view_end, plot.left(), plot.width()};
}

int AudioMarkerTimeline::marker_at(double x, double tolerance_px,
                                   bool only_shot_candidates) const {
  if (!markers) return -1;
  const TimeAxis time_axis = axis();
  int best = -1;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < markers->size(); ++i) {
    const TimelineMarker& marker = (*markers)[i];
    if (only_shot_candidates && marker.kind != KIND_SHOT_CANDIDATE) continue;
    if (!time_axis.contains(marker.timestamp)) continue;
    const double distance = std::abs(time_axis.x_of(marker.timestamp) - x);
    // The strict comparison lets the earlier marker win a tie. Tolerance is applied only after the
    // loop, to the nearest one, and a distance equal to it still counts.
    if (best < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best >= 0 && best_distance <= tolerance_px ? best : -1;
}

// --- Painting --------------------------------------------------------------------------------

void AudioMarkerTimeline::resizeEvent(QResizeEvent* event) {
  // No update() is needed here, because Qt repaints the widget after a resize.
  base_dirty_ = true;
  QWidget::resizeEvent(event);
}

void AudioMarkerTimeline::changeEvent(QEvent* event) {
  // Palette colours and label text are baked into the base layer, so a theme or font change has to
  // redraw it.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::StyleChange) {
    base_dirty_ = true;
    update();
  }
  QWidget::changeEvent(event);
}

void AudioMarkerTimeline::rebuild_base_layer() {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The image is reused while its pixel size stays the same. The sizes are device pixels: 400 x
  // 145 at a ratio of 1.5 gives 600 x 218.
  if (base_layer_.size() != pixels) {
    base_layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  }
  // Must be set before the painter opens, so that all drawing below can use the widget's logical
  // coordinates.
  base_layer_.setDevicePixelRatio(ratio);
  const QRectF plot = plot_rect();
  QPainter painter(&base_layer_);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(plot, palette().color(QPalette::Base));
  painter.setPen(QPen(palette().color(QPalette::Midlight), 1.0));
  painter.drawLine(QPointF(plot.left(), plot.center().y()),
                   QPointF(plot.right(), plot.center().y()));
  paint_waveform(painter, plot);
  paint_ticks(painter, plot);
  base_dirty_ = false;
}

void AudioMarkerTimeline::paint_waveform(QPainter& painter, const QRectF& plot) const {
  const std::size_t n = summary_.size();
  if (n == 0 || duration <= 0.0) {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawText(plot, Qt::AlignCenter, "Audio waveform unavailable");
    return;
  }
  const double count = static_cast<double>(n);
  // Converts the view to a half-open range of values, rounded outwards so partly visible ones are
  // included. With 1000 values over 100 s, a view of 10 to 20 s gives 100 to 200.
  const auto first = static_cast<std::size_t>(
      std::max(0.0, std::floor(view_start / duration * count)));
  const std::size_t last = std::min(
      n, std::max(first + 1, static_cast<std::size_t>(
                                 std::max(0.0, std::ceil(view_end / duration * count)))));
  // Nothing to draw when the view starts at or after the last value.
  if (first >= last) return;
  const std::size_t visible = last - first;
  const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(plot.width())));
  const double centre = plot.center().y();
  const double scale = plot.height() * kWaveformHeightShare;

  // One pixel-wide column per pixel of the plot; solid rectangles on whole pixels are the
  // painter's cheapest primitive. The peak first, the steady body over it.
  const QColor peak_color(WAVEFORM_COLOR);
  const QColor body_color(WAVEFORM_BODY_COLOR);
  // Paints one column mirrored about the centre line. With a plot 100 px high a height of 1
  // reaches 46 px each way. Rounding outwards makes even a very small positive height visible,
  // while zero paints nothing.
  const auto column = [&](int x, double height, const QColor& color) {
    const double half = height * scale;
    if (half <= 0.0) return;
    const int top = static_cast<int>(std::floor(centre - half));
    const int bottom = static_cast<int>(std::ceil(centre + half));
    painter.fillRect(QRect(x, top, 1, bottom - top), color);
  };
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t c = 0; c < columns; ++c) {
    // Integer division shares the values out without gaps: 1000 values on 400 columns give column
    // 0 values 0 to 1 and column 1 values 2 to 4. With fewer values than columns, the from + 1
    // below makes neighbouring columns repeat a value instead of covering none.
    const std::size_t from = c * visible / columns;
    const std::size_t to = std::max(from + 1, (c + 1) * visible / columns);
    const WaveformRange range = summary_.range(first + from, first + std::min(to, visible));
    const int x = static_cast<int>(plot.left()) + static_cast<int>(c);
    column(x, waveform_display_height(range.maximum, waveform_scale_), peak_color);
    // Zoomed in, a column shows one value: it has no steady part of its own.
    if (std::min(to, visible) - from > 1) {
      column(x, waveform_display_height(range.minimum, waveform_scale_), body_color);
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
}

void AudioMarkerTimeline::paint_ticks(QPainter& painter, const QRectF& plot) const {
  const TimeAxis time_axis = axis();
  const double span = time_axis.span();
  const double step = tick_step_seconds(span);
  const QFontMetricsF metrics(font());
  painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
  // Tick k of the step sits at k * step; multiplying rather than adding keeps long views exact.
  // Every tick gets its mark; a label that would overlap the previous one, or stick out of the
  // widget, is shifted inside or left out, so narrow windows stay readable.
  const double first_tick = std::ceil(view_start / step - 1e-9);
  // Far enough left that the first label always passes the overlap test.
  double previous_label_right = -1e9;
  for (double k = first_tick;; k += 1.0) {
    const double t = k * step;
    // The small allowance keeps a tick that lies on the right edge from being lost to rounding.
    if (t > view_end + 1e-9) break;
    const double x = time_axis.x_of(t);
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4.0));
    const QString label = QString::fromStdString(format_time(t));
    const double label_width = metrics.horizontalAdvance(label);
    // Centres the label on its tick, then shifts it inside: in a 300 px widget, a 30 px label for
    // x = 290 starts at 270 instead of 275. The inner maximum keeps the clamp bounds in order when
    // the label is wider than the widget.
    const double left =
        std::clamp(x - label_width / 2.0, 0.0, std::max(0.0, width() - label_width));
    // Requires 8 px between labels. A skipped label leaves previous_label_right alone, so the next
    // one is measured against the last label drawn.
    if (left < previous_label_right + 8.0) continue;
    painter.drawText(QPointF(left, plot.top() - 8.0), label);
    previous_label_right = left + label_width;
  }
}

const QImage& AudioMarkerTimeline::triangle_sprite(QRgb color, bool hollow) const {
  const qreal ratio = devicePixelRatioF();
  // Sprites are drawn for one pixel ratio, so moving to a screen with another ratio empties the
  // cache.
  if (ratio != sprite_ratio_) {
    triangle_sprites_.clear();
    sprite_ratio_ = ratio;
  }
  const auto key = std::make_pair(color, hollow);
  auto found = triangle_sprites_.find(key);
  if (found != triangle_sprites_.end()) return found->second;
  // 16 x 12 px with the triangle's top corners at (2, 1) and (14, 1) and its tip at (8, 9).
  QImage sprite((QSizeF(16, 12) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  sprite.setDevicePixelRatio(ratio);
  sprite.fill(Qt::transparent);
  QPainter painter(&sprite);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPointF corners[] = {QPointF(2, 1), QPointF(14, 1), QPointF(8, 9)};
  painter.setPen(QPen(QColor::fromRgb(color), 2.0));
  painter.setBrush(hollow ? QBrush(Qt::NoBrush) : QBrush(QColor::fromRgb(color)));
  painter.drawPolygon(corners, 3);
  // The painter has to release the image before it is moved into the map. References to map
  // entries survive later insertions, so the returned one holds until the cache is cleared.
  painter.end();
  return triangle_sprites_.emplace(key, std::move(sprite)).first->second;
}

void AudioMarkerTimeline::paint_markers(QPainter& painter, const QRectF& plot) const {
  if (!markers) return;
  const TimeAxis time_axis = axis();
  // Lines first, then the triangles over them, each pass with one painter state: switching
  // antialiasing per marker costs more than the drawing itself on long recordings.
  struct Visible {
    // Points into the shared list, so the list must not change while this function runs.
    const TimelineMarker* marker;
    QColor color;
    double x;  // whole pixels keep the 2 and 4 px lines crisp and the triangle on its line
    double line_width;
  };
  // Colour names parsed once per paint, not once per marker.
  std::map<const char*, QColor> colors;
  std::vector<Visible> visible;
  for (std::size_t i = 0; i < markers->size(); ++i) {
    const TimelineMarker& marker = (*markers)[i];
    if (!time_axis.contains(marker.timestamp)) continue;
    // The map compares addresses, not text; the same name stored at two addresses is merely parsed
    // twice.
    auto color = colors.find(marker.color());
    if (color == colors.end()) color = colors.emplace(marker.color(), QColor(marker.color())).first;
    visible.push_back({&marker, color->second, std::round(time_axis.x_of(marker.timestamp)),
                       static_cast<int>(i) == selected_index ? 4.0 : 2.0});
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const Visible& v : visible) {
    if (v.marker->is_candidate()) continue;
    // A solid vertical line on whole pixels is a rectangle, much cheaper to fill than to stroke.
    painter.fillRect(QRectF(v.x - v.line_width / 2.0, plot.top(), v.line_width, plot.height()),
                     v.color);
  }
  for (const Visible& v : visible) {
    if (!v.marker->is_candidate()) continue;
    painter.setPen(QPen(v.color, v.line_width, Qt::DashLine, Qt::FlatCap));
    painter.drawLine(QPointF(v.x, plot.top()), QPointF(v.x, plot.bottom()));
  }
  // The triangle (x - 6, top), (x + 6, top), (x, top + 8), from a sprite drawn once per colour.
  for (const Visible& v : visible) {
    // Places the sprite so its tip lands on the line: for x = 100 and a plot top of 27 it is drawn
    // at (92, 26), with the tip at (100, 35).
    painter.drawImage(QPointF(v.x - 8.0, plot.top() - 1.0),
                      triangle_sprite(v.color.rgba(), v.marker->is_candidate()));
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
}

std::size_t AudioMarkerTimeline::marker_signature() const {
  // FNV-1a over everything the marker layer shows.
  std::size_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  // Selection counts because the selected line is 4 px wide instead of 2. View and size are left
  // out, since changing them rebuilds the base, which invalidates the marker layer anyway.
  mix(&selected_index, sizeof selected_index);
  if (markers) {
    const std::size_t count = markers->size();
    mix(&count, sizeof count);
    for (const TimelineMarker& marker : *markers) {
      mix(&marker.timestamp, sizeof marker.timestamp);
      mix(marker.kind.data(), marker.kind.size());
    }
  }
  return hash;
}

void AudioMarkerTimeline::paint_playhead(QPainter& painter, const QRectF& plot) const {
  const TimeAxis time_axis = axis();
  // A playhead scrolled out of view is not drawn, rather than pinned to an edge.
  if (!time_axis.contains(playhead)) return;
  const double x = time_axis.x_of(playhead);
  painter.setPen(QPen(QColor(PLAYHEAD_COLOR), 2.0));
  painter.drawLine(QPointF(x, plot.top() - 5.0), QPointF(x, plot.bottom()));
}

void AudioMarkerTimeline::paintEvent(QPaintEvent*) {
  // Comparing sizes as well as the flag also catches a changed device pixel ratio that came
  // without a resize.
  if (base_dirty_ || base_layer_.isNull() ||
      base_layer_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) {
    rebuild_base_layer();
    // The marker layer contains a copy of the base's pixels, so it is outdated as soon as the base
    // is redrawn.
    marker_layer_valid_ = false;
  }
  const QRectF plot = plot_rect();
  const std::size_t signature = marker_signature();
  if (!marker_layer_valid_ || signature != marker_layer_signature_) {
    // Works on a copy, so that a later marker change can start again from the unmarked base.
    marker_layer_ = base_layer_.copy();
    marker_layer_.setDevicePixelRatio(base_layer_.devicePixelRatio());
    QPainter layer(&marker_layer_);
    layer.setRenderHint(QPainter::Antialiasing, true);
    paint_markers(layer, plot);
    marker_layer_signature_ = signature;
    marker_layer_valid_ = true;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), marker_layer_);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paint_playhead(painter, plot);
  painter.setPen(QPen(palette().color(QPalette::Midlight), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(plot.adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
}

// --- Mouse and wheel -------------------------------------------------------------------------

void AudioMarkerTimeline::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (event->button() == Qt::RightButton) {
    // A right press that hits no marker does nothing; it neither seeks nor changes the selection.
    const int index = marker_at(x, RIGHT_PRESS_TOLERANCE_PX);
    if (index >= 0) emit remove_requested(index);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const int index = marker_at(x, LEFT_PRESS_TOLERANCE_PX);
  if (index >= 0) {
    selected_index = index;
    // A marker that is not editable can be selected but not dragged. The state is set before the
    // signal, because a directly connected slot runs inside the emit.
    dragging_index = (*markers)[static_cast<std::size_t>(index)].editable() ? index : -1;
    drag_moved = false;
    emit marker_selected(index);
    update();
    return;
  }
  emit seek_requested(axis().time_at(x));
}

void AudioMarkerTimeline::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the left button has a double-click gesture; a quick second right click must not remove
  // a second marker.
  if (event->button() != Qt::LeftButton) return;
  const double x = event->position().x();
  // Qt delivers an ordinary press and release first, so the first click has already selected or
  // sought. Only shot candidates are looked for here, within a wider reach; near other kinds the
  // double-click asks for a new marker.
  const int index = marker_at(x, CONFIRM_DOUBLE_CLICK_TOLERANCE_PX, true);
  if (index >= 0) {
    selected_index = index;
    emit marker_confirm_requested(index);
    update();
    return;
  }
  emit add_requested(axis().time_at(x));
}

void AudioMarkerTimeline::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  // The index is checked again on each move, since the owner may have shortened the list during
  // the drag. The marker's time is only reported, not changed here.
  if ((event->buttons() & Qt::LeftButton) && marker_index_valid(markers, dragging_index)) {
    drag_moved = true;
    emit marker_moved(dragging_index, axis().time_at(x));
    return;
  }
  // With a button held the cursor stays as it is, so it does not flicker during a drag.
  if (event->buttons() == Qt::NoButton) {
    // A horizontal-resize pointer over markers that can be dragged.
    const int index = marker_at(x, LEFT_PRESS_TOLERANCE_PX);
    const bool draggable = index >= 0 && (*markers)[static_cast<std::size_t>(index)].editable();
    if (draggable) {
      setCursor(Qt::SizeHorCursor);
    } else {
      unsetCursor();
    }
  }
}

void AudioMarkerTimeline::mouseReleaseEvent(QMouseEvent*) {
  // Read before the reset, and signalled after it, so a slot already sees the drag as over. A
  // press without movement reports no finished move.
  const bool finished = dragging_index >= 0 && drag_moved;
  dragging_index = -1;
  drag_moved = false;
  if (finished) emit marker_move_finished();
}

void AudioMarkerTimeline::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // One ordinary wheel notch is 120 units; finer devices give fractions of a step. Horizontal
  // movement is used only when there is no vertical one.
  const double steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
  if (duration <= 0.0 || steps == 0.0) {
    // Ignoring the event lets a parent widget, such as a scroll area, use it.
    event->ignore();
    return;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
    // Zooms about the time under the pointer, unlike zoom_by(). One notch up gives a factor of
    // 0.72, two notches down about 1.93.
    const double anchor = axis().time_at(event->position().x());
    const auto [start, end] =
        zoomed_time_range(view_start, view_end, duration, anchor, std::pow(0.72, steps));
    set_view(start, end);
  } else {
    // Scrolls by 12 % of the visible span per step, upwards meaning earlier: one notch up turns 20
    // to 30 s into 18.8 to 28.8 s. The span is kept at both ends, and a view longer than the
    // recording stays at 0.
    const double span = view_end - view_start;
    const double start =
        std::clamp(view_start - steps * span * 0.12, 0.0, std::max(0.0, duration - span));
    set_view(start, start + span);
  }
  event->accept();
}

}  // namespace reradade_rador_uva::audio_timeline_editor
