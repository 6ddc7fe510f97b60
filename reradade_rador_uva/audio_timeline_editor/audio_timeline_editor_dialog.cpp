/*
 * Edits a sorted list of time markers against a playing video. Gestures on the timeline and the
 * strip, like the buttons, end in methods that change the list, re-sort it through
 * reorder_and_refresh(), seek where the edit has a time to show, and emit confirmed() last. Seeks
 * go to the player, whose position reports move the playhead and the selection; without usable
 * media seek() makes that report itself. The selection is held as a marker id, because indices
 * change with each sort, and the list is shared with the timeline by pointer.
 */
#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"

#include <QAudioOutput>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <algorithm>
#include <cmath>

#include "reradade_rador_uva/audio_timeline_editor/audio_notice.hpp"
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"
#include "video_tools_app/icons.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// The random part keeps ids apart even for markers of one kind at one time. Id128 leaves out
// braces and hyphens, so a shot's id is "manual:shot:" followed by 32 lower-case hex digits.
std::string manual_marker_id(const std::string& kind) {
  return "manual:" + kind + ":" + QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
}

// A marker the user places: a fresh id, and its own time as the original one.
TimelineMarker manual_marker(const std::string& kind, double seconds) {
  TimelineMarker marker;
  marker.marker_id = manual_marker_id(kind);
  marker.kind = kind;
  marker.timestamp = seconds;
  marker.original_timestamp = seconds;
  return marker;
}

// Only a count of exactly 1 takes no "s": 1 gives "1 shot", while 0 gives "0 shots".
QString plural(int count, const char* noun) {
  return QStringLiteral("%1 %2%3").arg(count).arg(noun).arg(count == 1 ? "" : "s");
}

// A marker counts as the one the playhead stands on within this distance, seconds: the position a
// seek to it reports is rounded to milliseconds, or to the frame shown.
constexpr double kAtMarkerSeconds = 0.05;
// Without a known frame rate, frame steps are 1/30 s.
constexpr double kDefaultFrameSeconds = 1.0 / 30.0;

// "Shot", "Possible Shot", ...: a marker's label as an action's object.
QString title_of(const TimelineMarker& marker) {
  QString label = QString::fromStdString(marker.label());
  const qsizetype space = label.indexOf(u' ');
  // Only the letter after the first space is raised, so "Possible shot" becomes "Possible Shot";
  // the size check keeps a label that ends in a space from being indexed past its end.
  if (space >= 0 && space + 1 < label.size()) label[space + 1] = label[space + 1].toUpper();
  return label;
}

// Sorts for itself instead of relying on the list's order, which does not hold during a drag:
// move_marker() leaves the list unsorted until finish_move().
std::vector<double> sorted_times_of(const MarkerList& markers, const char* kind) {
  std::vector<double> times;
  for (const TimelineMarker& marker : markers) {
    if (marker.kind == kind) times.push_back(marker.timestamp);
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

// The order matters: the panels come first, because the player's connections use the widgets they
// create, and the source is set only after those connections. A duration that is negative,
// infinite or not a number becomes 0, which on_duration_changed() takes as unknown.
AudioTimelineEditorDialog::AudioTimelineEditorDialog(const TimelineEditorInput& input,
                                                     QWidget* parent)
    : QDialog(parent),
      source(input.source),
      duration(std::isfinite(input.duration) ? std::max(0.0, input.duration) : 0.0),
      original_hits(input.hits),
      markers(std::make_shared<MarkerList>(build_timeline_markers(
          input.timer_starts, input.hits, input.shot_candidates, input.timer_candidates,
          input.reload_times))),
      onsets_(input.source) {
  if (input.embedded) {
    setWindowFlags(Qt::Widget);
  } else {
    setWindowTitle(QStringLiteral("Audio timeline · %1").arg(QFileInfo(source).fileName()));
  }
  // Low enough for the timer page of a 600-pixel-high window.
  setMinimumSize(620, 300);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(input.embedded ? 0 : 12, input.embedded ? 0 : 12,
                            input.embedded ? 0 : 12, input.embedded ? 0 : 12);
  auto* body = new QHBoxLayout();
  body->setSpacing(12);
  outer->addLayout(body, 1);

  media_splitter_ = new QSplitter(Qt::Vertical, this);
  media_splitter_->setChildrenCollapsible(false);
  video_widget = new QVideoWidget(media_splitter_);
  video_widget->setMinimumHeight(96);
  video_widget->setStyleSheet("background: palette(window);");
  media_splitter_->addWidget(video_widget);
  media_splitter_->addWidget(build_timeline_panel(input));
  media_splitter_->setSizes({280, 170});
  body->addWidget(media_splitter_, 1);
  body->addWidget(build_tools_column());

  if (!input.embedded) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
  }

  player = new QMediaPlayer(this);
  audio_output = new QAudioOutput(this);
  player->setAudioOutput(audio_output);
  player->setVideoOutput(video_widget);
  audio_notice_->watch(player);
  connect(player, &QMediaPlayer::playbackStateChanged, this,
          [this](QMediaPlayer::PlaybackState state) {
            playing_ = state == QMediaPlayer::PlayingState;
            const QString text = playing_ ? "Pause" : "Play";
            // The stored icon name is changed, not just the button's picture, so that a later
            // refresh after a palette change still draws the icon of the current state.
            for (auto& [button, icon_name] : icon_buttons_) {
              if (button == play_button_) icon_name = playing_ ? "pause" : "play";
            }
            play_button_->setToolTip(text);
            play_button_->setAccessibleName(text);
            refresh_icons();
          });
  connect(player, &QMediaPlayer::positionChanged, this,
          &AudioTimelineEditorDialog::on_position_changed);
  connect(player, &QMediaPlayer::durationChanged, this,
          &AudioTimelineEditorDialog::on_duration_changed);
  // Once the video has loaded, the player goes to the playhead, paused: the picture shows that
  // frame (the first one at 0:00) before anything plays, and seeks made while the video was still
  // loading, which moved only the playhead, are caught up with, so that the clock stays one.
  // (Deferred: a seek made inside the player's own status report is lost.)
  connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status != QMediaPlayer::LoadedMedia) return;
    QTimer::singleShot(0, this, [this] {
      // Playback that has begun by the time the deferred call runs is left alone; a jump back to
      // the playhead would interrupt it.
      if (player->playbackState() == QMediaPlayer::StoppedState) seek(timeline->playhead);
    });
  });
  // Set after the connections above, so that no status, duration or error report of the loading is
  // missed.
  player->setSource(QUrl::fromLocalFile(source));

  connect(timeline, &AudioMarkerTimeline::seek_requested, this, [this](double t) { seek(t); });
  connect(timeline, &AudioMarkerTimeline::add_requested, this,
          [this](double t) { add_marker(selected_kind(), t); });
  connect(timeline, &AudioMarkerTimeline::marker_selected, this,
          [this](int index) { select_marker(index); });
  // Selecting comes first because accept_selected_candidate() works on the selection and takes no
  // index.
  connect(timeline, &AudioMarkerTimeline::marker_confirm_requested, this, [this](int index) {
    select_marker(index);
    accept_selected_candidate();
  });
  connect(timeline, &AudioMarkerTimeline::marker_moved, this,
          [this](int index, double t) { move_marker(index, t); });
  connect(timeline, &AudioMarkerTimeline::marker_move_finished, this,
          [this] { finish_move(); });
  connect(timeline, &AudioMarkerTimeline::remove_requested, this,
          [this](int index) { remove_marker(index); });
  // The strip reports ids, which outlast a re-sort. An id no longer in the list gives -1, which
  // select_marker() ignores.
  connect(strip_, &MarkerStrip::marker_clicked, this,
          [this](const QString& id) { select_marker(index_of(id.toStdString())); });
  connect(strip_, &MarkerStrip::confirm_clicked, this,
          [this](const QString& id) { accept_candidate_by_id(id); });
  install_shortcuts();

  // The first sort and fill of the timeline, strip and controls; it needs the widgets built above.
  reorder_and_refresh();
  update_add_button_title();
  update_time_display();
}

AudioTimelineEditorDialog::~AudioTimelineEditorDialog() {
  // The child widgets (the video output among them) are deleted in creation order, before the
  // player: stop it and let it go first, so that no pipeline thread still renders into them.
  if (player) {
    // stop() can still report a state change to the lambda of the constructor. That works here
    // because the child widgets live until the base class destructor runs.
    player->stop();
    player->setVideoOutput(nullptr);
    // Deleting the player also takes it off the dialog's list of children, so the base class does
    // not delete it a second time.
    delete player;
    player = nullptr;
  }
}

// --- Results ---------------------------------------------------------------------------------

std::vector<double> AudioTimelineEditorDialog::edited_timer_starts() const {
  return sorted_times_of(*markers, KIND_TIMER);
}

std::vector<double> AudioTimelineEditorDialog::edited_reload_times() const {
  return sorted_times_of(*markers, KIND_RELOAD);
}

HitEventList AudioTimelineEditorDialog::edited_hits() const {
  return edited_hits_from_markers(original_hits, *markers);
}

// --- Player ----------------------------------------------------------------------------------

bool AudioTimelineEditorDialog::media_usable() const {
  // Loaded means the player reports its position; while loading, or without a playable video,
  // the editor keeps the playhead itself.
  switch (player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
      // An error counts even when the status still says loaded; the editor then keeps its own
      // playhead.
      return player->error() == QMediaPlayer::NoError;
    default:
      return false;
  }
}

double AudioTimelineEditorDialog::player_seconds() const {
  return media_usable() ? static_cast<double>(player->position()) / 1000.0 : timeline->playhead;
}

void AudioTimelineEditorDialog::toggle_playback() {
  if (player->playbackState() == QMediaPlayer::PlayingState) {
    player->pause();
  } else {
    player->play();
  }
}

void AudioTimelineEditorDialog::seek(double seconds) {
  // Clamped first, then rounded to the player's whole milliseconds: 1.2346 s becomes 1235.
  const auto milliseconds = static_cast<qint64>(std::nearbyint(clamp_time(seconds) * 1000.0));
  // A stopped player drops seeks and starts again from 0; paused, it seeks and shows the frame.
  if (media_usable() && player->playbackState() == QMediaPlayer::StoppedState) player->pause();
  // With usable media the playhead is not moved here; it follows when the player reports the new
  // position.
  player->setPosition(milliseconds);
  // Without a playable video the player reports no position; the playhead still follows the
  // seek so that editing works on the given duration.
  if (!media_usable()) on_position_changed(milliseconds);
}

void AudioTimelineEditorDialog::on_position_changed(qint64 milliseconds) {
  const double now = static_cast<double>(milliseconds) / 1000.0;
  timeline->set_playhead(now);
  update_time_display();
  // The selection follows the playhead: the latest marker at or before it (first on ties). While
  // the video stands still, a selected marker that the playhead stands on stays selected: of two
  // markers within one frame, the one the shooter stepped to or clicked is the one shown.
  const int current = selected_index();
  if (!playing_ && current >= 0 &&
      std::abs((*markers)[static_cast<std::size_t>(current)].timestamp - now) <= kAtMarkerSeconds) {
    return;
  }
  // The search looks at the whole list, as a drag may have left it unsorted. With the playhead at
  // 2.00 and markers at 1.20, 2.04 and 2.10, the limit is 2.05 and the marker at 2.04 is chosen.
  // The strict comparison keeps the first of equal times.
  int follow = -1;
  for (std::size_t i = 0; i < markers->size(); ++i) {
    const double t = (*markers)[i].timestamp;
    if (t <= now + 0.05 && (follow < 0 || t > (*markers)[static_cast<std::size_t>(follow)].timestamp)) {
      follow = static_cast<int>(i);
    }
  }
  // Before the first marker there is nothing to follow, and the selection stays as it was.
  if (follow < 0) return;
  const std::string& id = (*markers)[static_cast<std::size_t>(follow)].marker_id;
  // Position reports arrive steadily during playback; leaving here spares the strip and the
  // controls a refresh for each one.
  if (selected_marker_id == id) return;
  // The selection is set directly and not through select_marker(), which would seek to the marker
  // and pull the playing video back.
  selected_marker_id = id;
  timeline->selected_index = follow;
  timeline->update();
  strip_->check(selected_marker_id);
  update_controls();
}

void AudioTimelineEditorDialog::on_duration_changed(qint64 milliseconds) {
  // A duration that was given, or taken from an earlier report, wins over the player's. Reports of
  // 0 or less carry no length.
  if (duration > 0.0 || milliseconds <= 0) return;
  duration = static_cast<double>(milliseconds) / 1000.0;
  timeline->duration = duration;
  timeline->set_content(duration, timeline->waveform, markers);
  // The lower bound keeps the box's range from shrinking to nothing for a very short video.
  time_box_->setMaximum(std::max(duration, 0.01));
  reorder_and_refresh();
  // A duration report moves no position, so the current one is replayed by hand; this also redraws
  // the time display with the new total.
  on_position_changed(player->position());
}

void AudioTimelineEditorDialog::update_time_display() {
  time_display_->setText(QStringLiteral("%1 / %2").arg(
      QString::fromStdString(format_time(timeline->playhead)),
      QString::fromStdString(format_time(duration))));
}

// --- Selection and editing -------------------------------------------------------------------

int AudioTimelineEditorDialog::index_of(const std::string& marker_id) const {
  // The index found is good only until the next sort, insertion or removal; keep the id to find
  // the marker again later.
  for (std::size_t i = 0; i < markers->size(); ++i) {
    if ((*markers)[i].marker_id == marker_id) return static_cast<int>(i);
  }
  return -1;
}

// Looked up from the id at each call, so it stays right after a sort and gives -1 once the marker
// has been removed.
int AudioTimelineEditorDialog::selected_index() const {
  return selected_marker_id ? index_of(*selected_marker_id) : -1;
}

// A time that is not finite becomes 0. While the duration is unknown the range is 0 to 0, so each
// time lands on 0.
double AudioTimelineEditorDialog::clamp_time(double seconds) const {
  if (!std::isfinite(seconds)) seconds = 0.0;
  return std::clamp(seconds, 0.0, duration);
}

std::string AudioTimelineEditorDialog::selected_kind() const {
  return kind_selector_->currentData().toString().toStdString();
}

void AudioTimelineEditorDialog::set_selected_kind(const std::string& kind) {
  // A kind the selector does not offer gives -1 and leaves the choice unchanged.
  const int index = kind_selector_->findData(QString::fromStdString(kind));
  if (index >= 0) kind_selector_->setCurrentIndex(index);
}

void AudioTimelineEditorDialog::update_add_button_title() {
  const QString text = QStringLiteral("Add %1").arg(QString::fromStdString(selected_kind()));
  add_button_->setToolTip(text);
  add_button_->setAccessibleName(text);
}

void AudioTimelineEditorDialog::select_marker(int index) {
  // Callers may pass the -1 of a failed lookup; it changes nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= markers->size()) return;
  const TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  selected_marker_id = marker.marker_id;
  timeline->selected_index = index;
  timeline->update();
  strip_->check(selected_marker_id);
  update_controls();
  // The seek comes after the selection: when the position report arrives, on_position_changed()
  // finds the selected marker under the playhead and, while paused, keeps it even if another lies
  // within the same frame.
  seek(marker.timestamp);
}

void AudioTimelineEditorDialog::add_marker(const std::string& kind, double seconds) {
  const double t = clamp_time(seconds);
  // A second marker of the same kind within 5 ms is dropped without a signal: with a shot at
  // 3.000, one at 3.004 is ignored and one at 3.006 is added. Markers of different kinds may share
  // a time.
  for (const TimelineMarker& marker : *markers) {
    if (marker.kind == kind && std::abs(marker.timestamp - t) <= 0.005) return;
  }
  TimelineMarker marker = manual_marker(kind, t);
  // The name and the id are read before the marker is moved into the list, which leaves the local
  // one without dependable contents.
  const QString name = QStringLiteral("Add ") + title_of(marker);
  selected_marker_id = marker.marker_id;
  markers->push_back(std::move(marker));
  reorder_and_refresh();
  seek(t);
  // Emitted last, so that a slot reading the results or calling replace_content() meets a sorted
  // list with its selection in place.
  emit_confirmed(name);
}

void AudioTimelineEditorDialog::add_selected_kind_at_player() {
  const std::string kind = selected_kind();
  // Only shots are drawn to a sound; timers and reloads go exactly where the player stands. Shots
  // added by a gesture on the timeline keep the time the gesture gave.
  add_marker(kind, kind == KIND_SHOT ? shot_time_near_player() : player_seconds());
}

double AudioTimelineEditorDialog::shot_time_near_player() const {
  const double now = player_seconds();
  // When no onset is found near the position, the position itself is used.
  return onsets_.shot_onset_near(now).value_or(now);
}

void AudioTimelineEditorDialog::emit_confirmed(const QString& edit_name) {
  // Stored before the signal, because directly connected slots run inside the emit and may ask for
  // last_edit_name().
  last_edit_name_ = edit_name;
  emit confirmed();
}

// One step of a drag. It emits no confirmed(), so that a whole drag counts as a single edit,
// reported by finish_move().
void AudioTimelineEditorDialog::move_marker(int index, double seconds) {
  if (index < 0 || static_cast<std::size_t>(index) >= markers->size()) return;
  TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  if (!marker.editable()) return;
  marker.timestamp = clamp_time(seconds);
  selected_marker_id = marker.marker_id;
  timeline->selected_index = index;
  // Not re-sorted while dragging: the widget keeps dragging the same index.
  strip_->refresh(*markers, selected_marker_id);
  update_controls();
  timeline->update();
  seek(marker.timestamp);
}

void AudioTimelineEditorDialog::finish_move() {
  // move_marker() made the dragged marker the selected one, so the selection tells which marker
  // the edit name is for. The name is built before the sort, which can change the index.
  const int index = selected_index();
  const QString name =
      index >= 0 ? QStringLiteral("Move ") + title_of((*markers)[static_cast<std::size_t>(index)])
                 : QStringLiteral("Move Marker");
  reorder_and_refresh();
  emit_confirmed(name);
}

void AudioTimelineEditorDialog::nudge_selected(double offset_seconds) {
  const int index = selected_index();
  if (index < 0) return;
  TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  if (!marker.editable()) return;
  marker.timestamp = clamp_time(marker.timestamp + offset_seconds);
  // Time and name are copied before the sort, after which the reference may stand for a different
  // marker.
  const double t = marker.timestamp;
  const QString name = QStringLiteral("Nudge ") + title_of(marker);
  reorder_and_refresh();
  seek(t);
  emit_confirmed(name);
}

void AudioTimelineEditorDialog::apply_typed_time() {
  const int index = selected_index();
  if (index < 0) return;
  TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  // editingFinished also fires when the box merely loses focus: only a value the user changed
  // moves the marker (else a time like 1.2345 s would snap to the box's 1.23).
  if (!marker.editable() || time_box_->value() == time_box_shown_) return;
  // A typed time beyond the video is brought to its end; reorder_and_refresh() then shows the
  // clamped value in the box.
  marker.timestamp = clamp_time(time_box_->value());
  const double t = marker.timestamp;
  const QString name = QStringLiteral("Set %1 Time").arg(title_of(marker));
  reorder_and_refresh();
  seek(t);
  emit_confirmed(name);
}

void AudioTimelineEditorDialog::remove_marker(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= markers->size()) return;
  const TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  // Dismissed suggestions are listed under their original time, by which the owner can tell which
  // one was turned down. Other kinds need no list: they are simply absent from the edited results.
  if (marker.kind == KIND_SHOT_CANDIDATE) {
    dismissed_shot_candidate_times.push_back(marker.original_timestamp);
  } else if (marker.kind == KIND_TIMER_CANDIDATE) {
    dismissed_timer_candidate_times.push_back(marker.original_timestamp);
  }
  // Built before the erase, which ends the life of the marker behind the reference.
  const QString name =
      (marker.is_candidate() ? QStringLiteral("Dismiss ") : QStringLiteral("Delete ")) +
      title_of(marker);
  markers->erase(markers->begin() + index);
  // Cleared whichever marker was removed. No seek follows, so nothing is selected until the next
  // position report or choice of a marker.
  selected_marker_id.reset();
  reorder_and_refresh();
  emit_confirmed(name);
}

// Without a selection this passes -1, which remove_marker() ignores.
void AudioTimelineEditorDialog::remove_selected_marker() { remove_marker(selected_index()); }

void AudioTimelineEditorDialog::accept_candidate_by_id(const QString& marker_id) {
  const int index = index_of(marker_id.toStdString());
  if (index < 0) return;
  select_marker(index);
  accept_selected_candidate();
}

// Turns the selected suggestion into a real marker. A shot suggestion is converted in place; a
// timer suggestion either moves an existing timer or adds a new one, and is then removed. Other
// kinds are left alone and nothing is emitted.
void AudioTimelineEditorDialog::accept_selected_candidate() {
  const int index = selected_index();
  if (index < 0) return;
  TimelineMarker& marker = (*markers)[static_cast<std::size_t>(index)];
  const QString name = QStringLiteral("Accept ") + title_of(marker);
  if (marker.kind == KIND_SHOT_CANDIDATE) {
    accepted_shot_candidate_times.push_back(marker.original_timestamp);
    marker.kind = KIND_SHOT;
    // The marker becomes like one placed by hand: it gets a new id and loses the suggestion's
    // payload and confidence. The selection has to take over the new id, as the old one no longer
    // finds anything.
    marker.marker_id = manual_marker_id(KIND_SHOT);
    marker.payload = Json::object();
    marker.confidence.reset();
    selected_marker_id = marker.marker_id;
  } else if (marker.kind == KIND_TIMER_CANDIDATE) {
    const double t = marker.timestamp;
    // The record handed to the owner starts from the suggestion's own data, or from an empty
    // object when there is none, so the two times below can be written in either case.
    Json accepted = marker.payload.is_object() ? marker.payload : Json::object();
    accepted["original_timestamp"] = marker.original_timestamp;
    accepted["timestamp"] = t;
    const Json* replaces = member(accepted, "replaces_timestamp");
    int moved = -1;
    if (replaces != nullptr && !replaces->is_null()) {
      const double replaced_time = lenient_number(replaces, 0.0);
      // Finds the timer nearest to the time the suggestion wants to replace; on equal distances
      // the earlier in the list stays.
      double best_distance = 0.0;
      for (std::size_t i = 0; i < markers->size(); ++i) {
        if ((*markers)[i].kind != KIND_TIMER) continue;
        const double distance = std::abs((*markers)[i].timestamp - replaced_time);
        if (moved < 0 || distance < best_distance) {
          moved = static_cast<int>(i);
          best_distance = distance;
        }
      }
      // Only a timer within half a second is moved. To replace 12.0 with timers at 11.7 and 12.6,
      // the one at 11.7 is 0.3 away and moves; with 11.2 and 12.6 the nearest is 0.6 away, so a
      // new timer is added. Written as a negation so that a distance that is not a number is
      // refused too.
      if (moved >= 0 && !(best_distance <= 0.5)) moved = -1;
    }
    // Copied because adding a timer below can reallocate the list and leave the reference to the
    // suggestion dangling.
    const std::string candidate_id = marker.marker_id;
    if (moved >= 0) {
      TimelineMarker& timer = (*markers)[static_cast<std::size_t>(moved)];
      // The existing timer keeps its id and original time; only its current time changes.
      timer.timestamp = t;
      selected_marker_id = timer.marker_id;
    } else {
      TimelineMarker timer = manual_marker(KIND_TIMER, t);
      selected_marker_id = timer.marker_id;
      markers->push_back(std::move(timer));
    }
    accepted_timer_candidates.push_back(std::move(accepted));
    // Looked up again by id, the one handle on the suggestion that holds in both branches.
    markers->erase(markers->begin() + index_of(candidate_id));
  } else {
    return;
  }
  reorder_and_refresh();
  emit_confirmed(name);
}

void AudioTimelineEditorDialog::jump_to_marker(int direction) {
  if (markers->empty()) return;
  const auto count = static_cast<int>(markers->size());
  const double now = timeline->playhead;
  // From the marker the playhead stands on, the step goes along the marker order, so that two
  // markers within one frame (or at one time) are each visited once.
  const int current = selected_index();
  if (current >= 0 &&
      std::abs((*markers)[static_cast<std::size_t>(current)].timestamp - now) <= kAtMarkerSeconds) {
    // Adding the count keeps the remainder from going negative and wraps at both ends: of 4
    // markers, a step on from index 3 gives 8 % 4 = 0, and a step back from 0 gives 3 % 4 = 3.
    select_marker((current + (direction > 0 ? 1 : -1) + count) % count);
    return;
  }
  // Elsewhere, the nearest marker beyond the playhead (half a millisecond of rounding aside).
  constexpr double kBeyond = 0.0005;
  // With the playhead at 5.0 and markers at 2.0, 4.0 and 7.0, a step forward finds 7.0 and a step
  // back finds 4.0. From 8.0 a step forward finds none and wraps to the first marker.
  int target = -1;
  for (int i = 0; i < count; ++i) {
    const double t = (*markers)[static_cast<std::size_t>(i)].timestamp;
    const double best = target < 0 ? 0.0 : (*markers)[static_cast<std::size_t>(target)].timestamp;
    if (direction > 0 && t > now + kBeyond && (target < 0 || t < best)) target = i;
    if (direction < 0 && t < now - kBeyond && (target < 0 || t > best)) target = i;
  }
  if (target < 0) target = direction > 0 ? 0 : count - 1;  // wrap around
  select_marker(target);
}

void AudioTimelineEditorDialog::step_frame(int direction) {
  // Starts from the player's position and goes through seek(), so a step at either end of the
  // video is clamped.
  seek(player_seconds() + (direction > 0 ? 1.0 : -1.0) * frame_seconds());
}

double AudioTimelineEditorDialog::frame_seconds() const {
  // A missing rate reads as 0 and so takes the default step, as does a rate below 1. At 25 frames
  // a second a step is 0.04 s.
  const double rate = player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
  return std::isfinite(rate) && rate >= 1.0 ? 1.0 / rate : kDefaultFrameSeconds;
}

double AudioTimelineEditorDialog::playback_speed() const {
  return speed_selector_->currentData().toDouble();
}

void AudioTimelineEditorDialog::set_playback_speed(double speed) {
  // With 1.0 and 1.5 offered, 1.2 picks 1.0. A tie such as 1.25 also picks 1.0, because a later
  // entry has to be strictly nearer.
  int nearest = 0;
  for (int i = 0; i < speed_selector_->count(); ++i) {
    if (std::abs(speed_selector_->itemData(i).toDouble() - speed) <
        std::abs(speed_selector_->itemData(nearest).toDouble() - speed)) {
      nearest = i;
    }
  }
  speed_selector_->setCurrentIndex(nearest);  // the selector sets the player's rate
}

void AudioTimelineEditorDialog::step_playback_speed(int direction) {
  // Clamped, not wrapped: a step slower from the slowest speed stays there and does not jump to
  // the fastest.
  const int index = std::clamp(speed_selector_->currentIndex() + (direction > 0 ? 1 : -1), 0,
                               speed_selector_->count() - 1);
  speed_selector_->setCurrentIndex(index);
}

void AudioTimelineEditorDialog::replace_content(const TimelineEditorInput& input) {
  // The new markers are assigned into the existing list object, so the timeline's shared pointer
  // stays valid. Source, duration and waveform of the input are not taken over here.
  original_hits = input.hits;
  *markers = build_timeline_markers(input.timer_starts, input.hits, input.shot_candidates,
                                    input.timer_candidates, input.reload_times);
  // These records belong to the markers just replaced; left in place, they would be applied to the
  // new content.
  accepted_shot_candidate_times.clear();
  dismissed_shot_candidate_times.clear();
  accepted_timer_candidates.clear();
  dismissed_timer_candidate_times.clear();
  // Checked against the new list, so a selection survives only if its id is still there. Without a
  // confirmed() signal, an undo by the owner does not come back to it as a fresh edit.
  if (selected_marker_id && index_of(*selected_marker_id) < 0) selected_marker_id.reset();
  reorder_and_refresh();
}

void AudioTimelineEditorDialog::reorder_and_refresh() {
  // Sorting comes first, because the timeline is given an index: a marker moved from first to
  // third place has index 2 only afterwards. Pointers, references and indices into the list held
  // by a caller no longer stand for the same markers.
  sort_markers(*markers);
  timeline->set_markers(markers);
  timeline->selected_index = selected_index();
  strip_->refresh(*markers, selected_marker_id);
  update_controls();
  timeline->update();
}

void AudioTimelineEditorDialog::update_controls() {
  const int index = selected_index();
  const TimelineMarker* selected =
      index >= 0 ? &(*markers)[static_cast<std::size_t>(index)] : nullptr;
  delete_button_->setEnabled(selected != nullptr);
  const bool timer_candidate = selected && selected->kind == KIND_TIMER_CANDIDATE;
  // The button serves timer suggestions only; shot suggestions are accepted through the confirm
  // signals of the timeline and the strip.
  accept_button_->setVisible(timer_candidate);
  accept_button_->setEnabled(timer_candidate);
  time_box_->setEnabled(selected && selected->editable());
  if (selected) {
    // Showing a marker's time must not reach the box's listeners as if the user had entered it.
    const QSignalBlocker blocker(time_box_);
    time_box_->setValue(selected->timestamp);
    // Read back from the box and not copied from the marker, because the box rounds to its
    // decimals. Only its own value compares equal in apply_typed_time() while the user has not
    // touched it.
    time_box_shown_ = time_box_->value();
  }
  int timers = 0, shots = 0, reloads = 0, possible = 0;
  for (const TimelineMarker& marker : *markers) {
    if (marker.kind == KIND_TIMER) ++timers;
    if (marker.kind == KIND_SHOT) ++shots;
    if (marker.kind == KIND_RELOAD) ++reloads;
    if (marker.is_candidate()) ++possible;
  }
  // The first call fills the three worded counts together and the second fills the number left
  // over, giving for example "1 timer · 6 shots · 0 reloads · 2 possible".
  summary_->setText(QStringLiteral("%1 · %2 · %3 · %4 possible")
                        .arg(plural(timers, "timer"), plural(shots, "shot"),
                             plural(reloads, "reload"))
                        .arg(possible));
}

void AudioTimelineEditorDialog::changeEvent(QEvent* event) {
  // The icons are coloured for the palette, so a switch between light and dark has to redraw them.
  // The event still goes on to the base class for its own handling.
  if (event->type() == QEvent::PaletteChange) refresh_icons();
  QDialog::changeEvent(event);
}

}  // namespace reradade_rador_uva::audio_timeline_editor
