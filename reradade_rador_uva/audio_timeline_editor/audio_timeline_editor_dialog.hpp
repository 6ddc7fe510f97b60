#pragma once
// The audio timeline editor: one video's timer starts, shots and reloads edited against the
// playing video. The video picture sits above the waveform timeline, a strip of marker buttons
// below it and a tools column on the right. The player's position is the one clock: the playhead
// and the selection follow its position signal.
//
// The editor changes nothing outside itself. It keeps its marker list and four lists of resolved
// review candidates and emits `confirmed` after every change; its owner reads edited_*() and the
// lists and empties the lists once it has applied them. User-interface thread only.

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reradade_rador_uva/audio_timeline_editor/audio_marker_timeline.hpp"
#include "reradade_rador_uva/audio_timeline_editor/soundtrack_onsets.hpp"
#include "reradade_rador_uva/audio_timeline_editor/timeline_markers.hpp"

class QAudioOutput;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSplitter;
class QVideoWidget;

namespace reradade_rador_uva::audio_timeline_editor {

class AudioNotice;
class MarkerStrip;

struct TimelineEditorInput {
  QString source;               // the video file
  double duration = 0.0;        // seconds; 0 when unknown (the player's duration is taken then)
  std::vector<double> waveform;  // values in 0..1 evenly spread over the duration
  std::vector<double> timer_starts;
  HitEventList hits;
  std::vector<double> shot_candidates;  // the visible shot suggestions, seconds
  std::vector<Json> timer_candidates;   // timer review candidate objects
  std::vector<double> reload_times;
  bool embedded = true;  // a plain child widget of a page rather than a window of its own
};

// Playback speeds of the speed selector and the J and L keys.
inline constexpr double PLAYBACK_SPEEDS[] = {0.25, 0.5, 1.0, 1.5, 2.0};

class AudioTimelineEditorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AudioTimelineEditorDialog(const TimelineEditorInput& input, QWidget* parent = nullptr);
  ~AudioTimelineEditorDialog() override;

  QString source;
  double duration = 0.0;
  HitEventList original_hits;
  std::shared_ptr<MarkerList> markers;  // sorted by time, then id; shared with the timeline
  std::optional<std::string> selected_marker_id;
  std::vector<double> accepted_shot_candidate_times;
  std::vector<double> dismissed_shot_candidate_times;
  std::vector<Json> accepted_timer_candidates;  // each with "original_timestamp" and "timestamp"
  std::vector<double> dismissed_timer_candidate_times;

  QMediaPlayer* player = nullptr;
  QAudioOutput* audio_output = nullptr;
  QVideoWidget* video_widget = nullptr;
  AudioMarkerTimeline* timeline = nullptr;

  std::vector<double> edited_timer_starts() const;
  std::vector<double> edited_reload_times() const;
  HitEventList edited_hits() const;
  // What the last change that emitted `confirmed` did, for the window's undo history
  // ("Move Shot", "Delete Possible Shot", "Add Timer", ...).
  const QString& last_edit_name() const { return last_edit_name_; }

  // Shows new content (an undo or redo of the owner's record) in place of the markers, keeping
  // the player, the zoom and the selection when that marker is still there. The candidate lists
  // are emptied; nothing is emitted.
  void replace_content(const TimelineEditorInput& input);

  // --- Operations (also reached through the widgets, buttons and keys) -----------------------
  void toggle_playback();
  void seek(double seconds);
  // The player's position in seconds (the playhead while the player cannot play the video).
  double player_seconds() const;
  void add_marker(const std::string& kind, double seconds);
  void add_selected_kind_at_player();
  void select_marker(int index);
  void remove_marker(int index);
  void remove_selected_marker();
  void accept_selected_candidate();
  void nudge_selected(double offset_seconds);
  void jump_to_marker(int direction);  // +1 next, -1 previous
  // One video frame back (-1) or forward (+1) from the player's position.
  void step_frame(int direction);
  // The playback speed: one of PLAYBACK_SPEEDS.
  double playback_speed() const;
  void set_playback_speed(double speed);
  // One step slower (-1) or faster (+1) along PLAYBACK_SPEEDS.
  void step_playback_speed(int direction);
  // The time a shot added by key goes to: the onset of the sound heard within a frame of the
  // player's position, else that position.
  double shot_time_near_player() const;
  // Whether the background decode of the soundtrack (for shot_time_near_player) has ended.
  bool soundtrack_ready() const { return onsets_.finished(); }
  // The marker type selector's kind: "shot", "timer" or "reload".
  std::string selected_kind() const;
  void set_selected_kind(const std::string& kind);
  // The index of the selected marker in `markers`, or -1.
  int selected_index() const;

 signals:
  void confirmed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* build_timeline_panel(const TimelineEditorInput& input);
  QWidget* build_tools_column();
  QPushButton* make_icon_button(const QString& icon_name, const QString& text);
  // "dB": the waveform on a decibel scale; remembered across videos and sessions.
  QPushButton* build_decibel_toggle(QWidget* parent);
  void install_shortcuts();
  void refresh_icons();
  void on_position_changed(qint64 milliseconds);
  void on_duration_changed(qint64 milliseconds);
  void move_marker(int index, double seconds);
  void finish_move();
  void apply_typed_time();
  void accept_candidate_by_id(const QString& marker_id);
  void reorder_and_refresh();
  void update_controls();
  void update_time_display();
  void update_add_button_title();
  void emit_confirmed(const QString& edit_name);
  double frame_seconds() const;
  int index_of(const std::string& marker_id) const;
  double clamp_time(double seconds) const;
  bool media_usable() const;

  AudioNotice* audio_notice_ = nullptr;
  QComboBox* speed_selector_ = nullptr;
  QPushButton* play_button_ = nullptr;
  QLabel* time_display_ = nullptr;
  MarkerStrip* strip_ = nullptr;
  QComboBox* kind_selector_ = nullptr;
  QPushButton* add_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QPushButton* accept_button_ = nullptr;
  QDoubleSpinBox* time_box_ = nullptr;
  double time_box_shown_ = 0.0;  // the value last put into the box by the editor
  QLabel* summary_ = nullptr;
  QSplitter* media_splitter_ = nullptr;
  // Icon buttons and their icon names, recoloured when the palette changes.
  std::vector<std::pair<QPushButton*, QString>> icon_buttons_;
  bool playing_ = false;
  QString last_edit_name_;
  SoundtrackOnsets onsets_;
};

}  // namespace reradade_rador_uva::audio_timeline_editor
