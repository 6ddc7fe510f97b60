#pragma once
// The hit review editor for one video: the shot frame of each hit with its marker, the marker's
// text, colour and presets, the reset to the detector's suggestion, the video's mirror correction
// and stepping from hit to hit. Moving between hits never changes one: a hit changes only by an
// edit made while it is the current one.
//
// It works on copies: the owner reads edited_hits() and edited_flip_mode() after `changed` and
// stores them itself. Stored hit positions are in the unmirrored picture; the frame view shows
// the picture mirrored by the flip mode, so positions are mirrored on the way in and out.
// GUI thread only; frames are extracted in the background by the editor's own
// ReviewFrameProvider, which closing the widget (or destroying it) shuts down.

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <stdexcept>

#include "reradade_rador_uva/hit_editor/hit_frame_view.hpp"
#include "reradade_rador_uva/hit_editor/hit_inspector.hpp"
#include "reradade_rador_uva/hit_editor/hit_strip.hpp"
#include "reradade_rador_uva/hit_editor/hit_view_controls.hpp"
#include "reradade_rador_uva/hit_editor/review_frame_provider.hpp"
#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::hit_editor {

// "This video does not contain any hits to review."
class HitReviewError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class HitReviewWidget : public QWidget {
  Q_OBJECT

 public:
  // Throws HitReviewError when `hits` is empty. An unknown flip mode is taken as "auto".
  HitReviewWidget(const QString& source, const HitEventList& hits,
                  const QString& flip_mode = QStringLiteral("auto"), bool show_heading = true,
                  bool compact = false, QWidget* parent = nullptr);
  ~HitReviewWidget() override;

  HitEventList edited_hits() const { return hits_; }
  QString edited_flip_mode() const { return flip_mode_; }
  int current_hit_index() const { return index_; }
  // Goes to a hit (clamped to the list); nothing happens for the current one.
  void select_hit(int index);
  // Shows other hits (an undo or redo by the owner) in place of the current ones, staying on the
  // same hit; the mirror mode too. Emits nothing. The hits' times must be the ones the editor
  // was built with (the frames are not extracted again).
  void replace_hits(const HitEventList& hits, const QString& flip_mode);

  // What the last edit did, for the owner's undo history ("Move Hit 2", "Set Hit 2 to C", ...),
  // and a key shared by the edits of one gesture (one drag of the marker, the letters typed into
  // the value box at one go); empty for an edit that stands alone.
  const QString& last_edit_name() const { return last_edit_name_; }
  const QString& last_edit_merge_key() const { return last_edit_merge_key_; }

  const QString& source() const { return source_; }
  HitFrameView* frame_view() const { return view_; }
  HitInspector* inspector() const { return inspector_; }
  HitStrip* hit_strip() const { return strip_; }
  HitViewControls* view_controls() const { return controls_; }
  QPushButton* previous_button() const { return previous_; }
  QPushButton* next_button() const { return next_; }
  ReviewFrameProvider* frame_provider() const { return provider_; }

 signals:
  // After every edit of a hit or of the mirror mode.
  void changed();
  // After a move to another hit.
  void selection_changed(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build_layout(bool show_heading, bool compact);
  void connect_editing();
  void show_current();
  void refresh_current();  // marker, inspector and strip button of the current hit
  void refresh_strip_button(int index);
  Json& current() { return hits_[static_cast<std::size_t>(index_)]; }
  const Json& current() const { return hits_[static_cast<std::size_t>(index_)]; }
  double hit_seconds(int index) const;
  // Marks the current hit reviewed, shows it and emits `changed` under this name; `merge`
  // ("move", "text") joins it to the same gesture's edits before it.
  void mark_edited(const QString& name, const QString& merge = {});

  void move_marker(double shown_x, double shown_y);
  void type_value(const QString& text);
  void choose_color(const QString& color);
  void choose_preset(const QString& value, const QString& color);
  void reset_position();
  void change_flip_mode(const QString& mode);

  QString source_;
  HitEventList hits_;
  QString flip_mode_;
  int index_ = 0;
  QString last_edit_name_;
  QString last_edit_merge_key_;
  // Counts gestures: a new one starts with every press on the frame, every entry into the value
  // box and every move to another hit.
  int gesture_ = 0;
  ReviewFrameProvider* provider_;
  HitViewControls* controls_ = nullptr;
  HitFrameView* view_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  HitInspector* inspector_ = nullptr;
  HitStrip* strip_ = nullptr;
};

}  // namespace reradade_rador_uva::hit_editor
