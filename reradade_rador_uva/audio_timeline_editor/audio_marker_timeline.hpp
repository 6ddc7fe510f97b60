#pragma once
// The painted waveform timeline: the soundtrack's envelope, time ticks, coloured markers and the
// playhead. It reports gestures through signals only; its owner changes the markers and tells it
// to repaint. User-interface thread only.
//
// The waveform shows, per pixel column, the loudest peak the column covers (mirrored about the
// centre line) over the quietest one, so single shots stand out from a steady or clipped sound.
//
// Painting is split into layers: a cached base layer (background, centre line, waveform, ticks),
// rebuilt only when a dirty flag says the view, size, palette or waveform changed; a cached marker
// layer (the base with the markers over it), rebuilt when the base was or when the markers'
// signature (times, kinds, selection) changed, so that an owner that edits the shared list in
// place only needs to call update(); and the playhead and frame, drawn on every paint. Playback
// therefore moves the playhead without redrawing the waveform or the markers.

#include <QImage>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "reradade_rador_uva/audio_timeline_editor/timeline_markers.hpp"
#include "reradade_rador_uva/audio_timeline_editor/waveform_summary.hpp"

class QPainter;

namespace reradade_rador_uva::audio_timeline_editor {

// Pointer tolerances, in pixels, for finding a marker.
inline constexpr double LEFT_PRESS_TOLERANCE_PX = 9.0;
inline constexpr double RIGHT_PRESS_TOLERANCE_PX = 11.0;
inline constexpr double CONFIRM_DOUBLE_CLICK_TOLERANCE_PX = 24.0;

class AudioMarkerTimeline : public QWidget {
  Q_OBJECT

 public:
  explicit AudioMarkerTimeline(QWidget* parent = nullptr);

  // Public state, read and written by the owner. After writing view_start/view_end directly,
  // call refresh_view() so that the cached waveform layer is rebuilt.
  double duration = 0.0;          // seconds
  std::vector<double> waveform;   // values in 0..1, evenly spaced over the duration
  std::shared_ptr<MarkerList> markers;  // the owner's list itself, kept sorted by the owner
  double playhead = 0.0;
  double view_start = 0.0;
  double view_end = 1.0;
  int selected_index = -1;
  int dragging_index = -1;
  bool drag_moved = false;

  void set_content(double duration_seconds, const std::vector<double>& values,
                   std::shared_ptr<MarkerList> marker_list);
  void set_markers(std::shared_ptr<MarkerList> marker_list);
  void set_playhead(double seconds);
  void zoom_to_fit();
  void zoom_in();
  void zoom_out();
  // Marks the cached layer dirty and repaints (after view_start/view_end were set directly).
  void refresh_view();
  void set_waveform_scale(WaveformScale scale);
  WaveformScale waveform_scale() const { return waveform_scale_; }

  // The time <-> pixel mapping of the current view and size.
  TimeAxis axis() const;
  QRectF plot_rect() const;
  // The index of the nearest visible marker within the tolerance (earlier one on a tie), or -1.
  // With only_shot_candidates, other kinds are not considered.
  int marker_at(double x, double tolerance_px, bool only_shot_candidates = false) const;

 signals:
  void seek_requested(double seconds);
  void add_requested(double seconds);
  void marker_selected(int index);
  void marker_confirm_requested(int index);
  void marker_moved(int index, double seconds);
  void marker_move_finished();
  void remove_requested(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void zoom_by(double factor);
  void set_view(double start, double end);
  void rebuild_base_layer();
  std::size_t marker_signature() const;
  const QImage& triangle_sprite(QRgb color, bool hollow) const;
  void paint_waveform(QPainter& painter, const QRectF& plot) const;
  void paint_ticks(QPainter& painter, const QRectF& plot) const;
  void paint_markers(QPainter& painter, const QRectF& plot) const;
  void paint_playhead(QPainter& painter, const QRectF& plot) const;

  WaveformSummary summary_;
  WaveformScale waveform_scale_ = WaveformScale::linear;
  QImage base_layer_;
  bool base_dirty_ = true;
  QImage marker_layer_;  // base_layer_ with the markers painted over it
  std::size_t marker_layer_signature_ = 0;
  bool marker_layer_valid_ = false;
  mutable std::map<std::pair<QRgb, bool>, QImage> triangle_sprites_;  // by colour and hollowness
  mutable qreal sprite_ratio_ = 0.0;  // the device pixel ratio the sprites were drawn at
};

}  // namespace reradade_rador_uva::audio_timeline_editor
