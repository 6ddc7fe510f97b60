#pragma once
// The shot frame with the draggable hit marker: zoom 1x to 8x anchored at the pointer, panning
// with the right or middle button or Control-drag (Command-drag on macOS), the marker placed by a
// left click or drag and nudged with the arrow keys.
//
// The view works in display coordinates only: x and y in 0..1 of the frame as shown, after the
// mirror correction its owner asks for. The picture is mirrored while it is painted, so changing
// the correction or stepping to a mirrored frame copies no pixels. GUI thread only.

#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

namespace reradade_rador_uva::hit_editor {

inline constexpr double HIT_VIEW_MIN_ZOOM = 1.0;
inline constexpr double HIT_VIEW_MAX_ZOOM = 8.0;
// Zoom factor of one wheel notch (an angle delta of 120).
inline constexpr double HIT_VIEW_WHEEL_ZOOM_STEP = 1.25;
inline constexpr char HIT_VIEW_EMPTY_TEXT[] = "Could not load this review frame.";

class HitFrameView : public QWidget {
  Q_OBJECT

 public:
  explicit HitFrameView(QWidget* parent = nullptr);

  // A new picture (an empty one shows the failure text); zoom and view centre are kept.
  void set_frame(const QPixmap& frame);
  const QPixmap& frame() const { return frame_; }
  // Shows the picture mirrored left to right and/or top to bottom; positions are unchanged.
  void set_mirror(bool horizontal, bool vertical);
  bool mirrored_horizontally() const { return mirror_horizontal_; }
  bool mirrored_vertically() const { return mirror_vertical_; }
  // Marker position (clamped to 0..1), value text and colour ("#RRGGBB"); emits nothing.
  void set_hit(double x, double y, const QString& value, const QString& color);
  QPointF position() const { return position_; }
  const QString& value() const { return value_; }
  const QString& color() const { return color_; }

  double zoom() const { return zoom_; }
  // How large the picture is shown against its own pixels (screen pixels per picture pixel,
  // 0.28 for a 1280-pixel frame shown 360 pixels wide); 0 without a picture. The zoom is relative
  // to the fitted picture, this is what a user means by "100 %".
  double display_scale() const;
  // Zoom clamped to 1..8. With an anchor (a widget point) the frame point under it stays there;
  // without one the view centres on the marker.
  void set_zoom(double zoom, std::optional<QPointF> anchor = std::nullopt);
  void center_on_hit();
  // The frame point (0..1) shown at the widget's centre.
  QPointF view_center() const { return center_; }
  // Where the picture is drawn, in widget pixels; the whole widget without a picture.
  QRect frame_rect() const;
  bool is_panning() const { return pan_start_.has_value(); }
  bool is_dragging() const { return dragging_; }

 signals:
  // After every marker move by mouse or key, in display coordinates.
  void position_changed(double x, double y);
  void zoom_changed(double zoom);
  // display_scale() changed: by zoom, a new picture or a new widget size.
  void scale_changed(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The picture fitted into the widget and zoomed, in pixels (at least 1 each way).
  QSize frame_size() const;
  QPointF clamped_center(QPointF center) const;
  void move_marker_to(QPointF point);
  void report_scale();

  QPixmap frame_;
  bool mirror_horizontal_ = false;
  bool mirror_vertical_ = false;
  QPointF position_{0.5, 0.5};
  QString value_ = QStringLiteral("A");
  QString color_ = QStringLiteral("#2ECF73");
  bool dragging_ = false;
  double zoom_ = 1.0;
  QPointF center_{0.5, 0.5};
  std::optional<QPointF> pan_start_;
  double reported_scale_ = -1.0;
};

}  // namespace reradade_rador_uva::hit_editor
