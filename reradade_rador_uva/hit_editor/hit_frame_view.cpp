/*
 * Paints a picture with a hit marker on top and turns mouse, wheel and key input into zooming,
 * panning and marker moves. The state is the marker position and the view centre, both fractions
 * of the frame, plus the zoom factor. frame_size() derives the drawn size from picture, widget and
 * zoom, and frame_rect() places it so that the centre lies mid-widget; painting and pointer
 * mapping share that rectangle. Whatever changes the drawn size has to clamp the centre again and
 * then report the scale.
 */
#include "reradade_rador_uva/hit_editor/hit_frame_view.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "reradade_rador_uva/hit_marker.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

// Rounding to whole pixels: to the nearest, halves to even.
int round_pixels(double value) { return static_cast<int>(std::nearbyint(value)); }

// NaN is caught first because its comparisons are false, so std::clamp would hand it through into
// the stored position.
double unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

}  // namespace

HitFrameView::HitFrameView(QWidget* parent) : QWidget(parent) {
  setToolTip(QStringLiteral(
      "Scroll to zoom. Command-drag to pan (Ctrl-drag on Windows). Drag to position the hit."));
  setMinimumSize(560, 315);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::SizeAllCursor);
}

void HitFrameView::set_frame(const QPixmap& frame) {
  frame_ = frame;
  // The kept centre may be out of range for a picture of other proportions, so it is clamped
  // against the new frame size.
  center_ = clamped_center(center_);
  update();
  report_scale();
}

// With a device pixel ratio of 2, a 1280-pixel picture drawn 640 wide gives 640 * 2 / 1280 = 1.0.
double HitFrameView::display_scale() const {
  if (frame_.isNull() || frame_.width() <= 0) return 0.0;
  // Physical screen pixels per picture pixel: frame_size() is in device-independent pixels.
  return frame_size().width() * devicePixelRatioF() / frame_.width();
}

void HitFrameView::report_scale() {
  const double scale = display_scale();
  // The starting value of -1 is no possible scale, so the first call emits even when the scale is
  // 0.
  if (scale == reported_scale_) return;
  reported_scale_ = scale;
  emit scale_changed(scale);
}

void HitFrameView::set_mirror(bool horizontal, bool vertical) {
  mirror_horizontal_ = horizontal;
  mirror_vertical_ = vertical;
  update();
}

void HitFrameView::set_hit(double x, double y, const QString& value, const QString& color) {
  position_ = QPointF(unit(x), unit(y));
  value_ = value;
  color_ = color;
  update();
}

QSize HitFrameView::frame_size() const {
  if (frame_.isNull()) return size();
  // A 1920x1080 picture in a 600x400 widget fits as 600x337.5; zoom 1 gives 600x338, zoom 2 gives
  // 1200x675.
  const QSizeF fitted = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QSize(std::max(1, round_pixels(fitted.width() * zoom_)),
               std::max(1, round_pixels(fitted.height() * zoom_)));
}

QRect HitFrameView::frame_rect() const {
  if (frame_.isNull()) return rect();
  const QSize frame = frame_size();
  // Solves left + centre * frame width = half the widget width: widget 600, frame 1200 and centre
  // 0.5 give 300 - 600 = -300.
  return QRect(round_pixels(width() / 2.0 - center_.x() * frame.width()),
               round_pixels(height() / 2.0 - center_.y() * frame.height()), frame.width(),
               frame.height());
}

QPointF HitFrameView::clamped_center(QPointF center) const {
  const QSize frame = frame_size();
  // Half the widget, in frame units: the centre may come no closer to an edge, so no frame edge
  // moves inside the widget once zoomed in. At zoom 1 this pins the centre to 0.5.
  const double margin_x = std::min(0.5, width() / std::max(2.0 * frame.width(), 1.0));
  // A 600-pixel side of a 1200-pixel frame gives a margin of 600 / 2400 = 0.25, so the centre
  // stays in 0.25..0.75. The cap of 0.5 keeps the lower bound from passing the upper one, which
  // std::clamp requires.
  const double margin_y = std::min(0.5, height() / std::max(2.0 * frame.height(), 1.0));
  return QPointF(std::clamp(center.x(), margin_x, 1.0 - margin_x),
                 std::clamp(center.y(), margin_y, 1.0 - margin_y));
}

void HitFrameView::set_zoom(double zoom, std::optional<QPointF> anchor) {
  const double clamped = std::clamp(std::isnan(zoom) ? HIT_VIEW_MIN_ZOOM : zoom, HIT_VIEW_MIN_ZOOM,
                                    HIT_VIEW_MAX_ZOOM);
  if (!anchor) {
    zoom_ = clamped;
    center_ = clamped_center(position_);
  } else {
    // Must be read before zoom_ changes, since frame_rect() depends on it.
    const QRect old_rect = frame_rect();
    const QPointF under_anchor((anchor->x() - old_rect.left()) / std::max(1, old_rect.width()),
                               (anchor->y() - old_rect.top()) / std::max(1, old_rect.height()));
    zoom_ = clamped;
    if (zoom_ == HIT_VIEW_MIN_ZOOM) {
      center_ = QPointF(0.5, 0.5);
    } else {
      const QSize frame = frame_size();
      // Inverts frame_rect(): with the anchor at x 450 of a 600-pixel widget, over frame fraction
      // 0.6 and a new width of 1200, the centre becomes 0.6 - 150 / 1200 = 0.475.
      center_ = QPointF(under_anchor.x() - (anchor->x() - width() / 2.0) / frame.width(),
                        under_anchor.y() - (anchor->y() - height() / 2.0) / frame.height());
    }
    // The clamp outranks the anchor, so near a frame edge the point under the pointer may shift.
    center_ = clamped_center(center_);
  }
  emit zoom_changed(zoom_);
  update();
  report_scale();
}

void HitFrameView::center_on_hit() {
  center_ = clamped_center(position_);
  update();
}

void HitFrameView::move_marker_to(QPointF point) {
  const QRect frame = frame_rect();
  // A point beside the picture, or outside the widget during a drag, ends on the nearest frame
  // edge.
  position_ = QPointF(unit((point.x() - frame.left()) / std::max(1, frame.width())),
                      unit((point.y() - frame.top()) / std::max(1, frame.height())));
  emit position_changed(position_.x(), position_.y());
  update();
}

void HitFrameView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (frame_.isNull()) {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(HIT_VIEW_EMPTY_TEXT));
    return;
  }
  const QRect frame = frame_rect();
  // Hit markers switched off for the export: the frame stays readable but looks inactive.
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Only the picture is mirrored. Restoring before the marker is drawn keeps its text readable and
  // its position in display coordinates; the opacity was set before the save and so applies to
  // both.
  painter.save();
  // Mirroring about the frame rectangle: a pixel column c of the picture lands where column
  // width - 1 - c of a mirrored copy would.
  painter.translate(frame.left() + (mirror_horizontal_ ? frame.width() : 0),
                    frame.top() + (mirror_vertical_ ? frame.height() : 0));
  painter.scale(mirror_horizontal_ ? -1.0 : 1.0, mirror_vertical_ ? -1.0 : 1.0);
  painter.drawPixmap(QRect(QPoint(0, 0), frame.size()), frame_);
  painter.restore();
  // One percent of the shorter side, but at least 4.5: a 1200x675 frame gives 6.75, a 600x338 one
  // gives 4.5.
  const double extent = std::max(4.5, 0.01 * std::min(frame.width(), frame.height()));
  draw_hit_marker(painter, frame.left() + position_.x() * frame.width(),
                  frame.top() + position_.y() * frame.height(), extent, value_,
                  QColor(color_).name(QColor::HexRgb));
}

void HitFrameView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  center_ = clamped_center(center_);
  report_scale();
}

void HitFrameView::wheelEvent(QWheelEvent* event) {
  int delta = event->angleDelta().y();
  if (delta == 0) delta = event->pixelDelta().y();
  // A delta of 240 multiplies the zoom by 1.25 squared, 1.5625; -120 multiplies it by 0.8.
  if (delta != 0) set_zoom(zoom_ * std::pow(HIT_VIEW_WHEEL_ZOOM_STEP, delta / 120.0), event->position());
  event->accept();
}

void HitFrameView::mousePressEvent(QMouseEvent* event) {
  // Qt reports the Command key of macOS as the Control modifier.
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton ||
      (event->button() == Qt::LeftButton && control)) {
    // Serves both as the panning flag and as the last pointer position.
    pan_start_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  } else if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    setFocus(Qt::MouseFocusReason);
    move_marker_to(event->position());
  }
  event->accept();
}

void HitFrameView::mouseMoveEvent(QMouseEvent* event) {
  if (pan_start_) {
    const QSize frame = frame_size();
    const QPointF moved = event->position() - *pan_start_;
    // Moves along with the pointer, so each event pans by its own step and not by the whole
    // distance again.
    pan_start_ = event->position();
    // The picture follows the pointer.
    center_ = clamped_center(QPointF(center_.x() - moved.x() / frame.width(),
                                     center_.y() - moved.y() / frame.height()));
    update();
  } else if (dragging_) {
    move_marker_to(event->position());
  }
  event->accept();
}

void HitFrameView::mouseReleaseEvent(QMouseEvent* event) {
  if (pan_start_) {
    pan_start_.reset();
    setCursor(Qt::SizeAllCursor);
  } else if (dragging_ && event->button() == Qt::LeftButton) {
    // Applied before dragging_ is cleared, so receivers of this last position still see
    // is_dragging() as true.
    move_marker_to(event->position());
    dragging_ = false;
  }
  event->accept();
}

void HitFrameView::keyPressEvent(QKeyEvent* event) {
  const QRect frame = frame_rect();
  // Steps are pixels of the drawn frame, so zooming in makes them finer: at 1200 pixels wide one
  // press moves the marker by 1/1200.
  const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10.0 : 1.0;
  double dx = 0.0;
  double dy = 0.0;
  switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default: QWidget::keyPressEvent(event); return;
  }
  position_ = QPointF(unit(position_.x() + dx / std::max(1, frame.width())),
                      unit(position_.y() + dy / std::max(1, frame.height())));
  emit position_changed(position_.x(), position_.y());
  update();
  event->accept();
}

}  // namespace reradade_rador_uva::hit_editor
