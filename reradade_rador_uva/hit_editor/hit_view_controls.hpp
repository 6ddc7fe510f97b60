#pragma once
// The bar above the hit editor's frame: zoom out, the zoom percentage, zoom in, "Fit image", the
// mirror buttons and a line of help. The zoom group and the mirror group sit side by side and
// stack when the bar gets too narrow for both. GUI thread only.

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "reradade_rador_uva/hit_editor/flip_controls.hpp"

namespace reradade_rador_uva::hit_editor {

// Factor of one press of the zoom buttons.
inline constexpr double HIT_VIEW_BUTTON_ZOOM_STEP = 1.5;

class HitViewControls : public QFrame {
  Q_OBJECT

 public:
  explicit HitViewControls(const QString& flip_mode, QWidget* parent = nullptr);

  // Shows how large the frame is shown against its own pixels, as a whole percentage ("28%" for
  // a 1280-pixel frame shown 360 pixels wide); "–" without a frame.
  void show_scale(double scale);
  bool is_stacked() const { return row_->direction() == QBoxLayout::TopToBottom; }

  FlipControls* flip_controls() const { return flip_; }
  QPushButton* zoom_out_button() const { return zoom_out_; }
  QPushButton* zoom_in_button() const { return zoom_in_; }
  QPushButton* fit_button() const { return fit_; }
  QLabel* zoom_label() const { return zoom_label_; }
  QLabel* help_label() const { return help_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();

  QBoxLayout* row_;
  QWidget* zoom_group_;
  QPushButton* zoom_out_;
  QLabel* zoom_label_;
  QPushButton* zoom_in_;
  QPushButton* fit_;
  FlipControls* flip_;
  QLabel* help_;
};

}  // namespace reradade_rador_uva::hit_editor
