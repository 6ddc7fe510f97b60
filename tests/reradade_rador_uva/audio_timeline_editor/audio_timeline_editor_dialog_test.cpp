/*
 * Drives a real AudioTimelineEditorDialog through the keyboard, mouse and child widgets and checks
 * the marker list, the edited results and the number of confirmed signals. The shared fixture
 * opens the dialog on a small set of markers and then attaches a signal spy, so a test calls
 * open() before using any other helper. Tests without a source move the playhead with seek()
 * alone; those with a video wait for the media player and the decoded soundtrack, which finish at
 * their own pace. Widgets are found by object name or accessible name, so those strings are part
 * of what is tested.
 */
#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include "reradade_rador_uva/audio_timeline_editor/audio_notice.hpp"
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/shot_scenes.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// One timer at 1 s, shots at 2 and 3 s, possible shots at 4 and 5 s and a possible timer at 6 s
// that replaces a timer near 1.3 s. No video: the editor keeps the playhead itself.
TimelineEditorInput sample_input(double replaces = 1.3) {
  TimelineEditorInput input;
  input.duration = 10.0;
  input.waveform = std::vector<double>(500, 0.3);
  input.timer_starts = {1.0};
  input.hits = {Json{{"id", "s1-h1"}, {"timestamp", 2.0}, {"x", 0.25}, {"value", "C"}},
                Json{{"id", "s1-h2"}, {"timestamp", 3.0}}};
  input.shot_candidates = {4.0, 5.0};
  input.timer_candidates = {Json{{"timestamp", 6.0},
                                 {"confidence", 0.625},
                                 {"shot_group_start", 6.5},
                                 {"replaces_timestamp", replaces}}};
  return input;
}

// Owns one dialog and its spy per test. Marker positions in the list shift as edits add, remove or
// retime entries, so tests look markers up by id through index_of() right before they select one.
class TimelineEditor : public ::testing::Test {
 protected:
  void open(const TimelineEditorInput& input = sample_input()) {
    editor = std::make_unique<AudioTimelineEditorDialog>(input);
    editor->resize(1000, 620);
    editor->show();
    editor->activateWindow();
    // Key clicks need an active window to reach shortcuts, hence the wait. A failed ASSERT here
    // leaves only open(), not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // Attached after the dialog is shown, so signals sent while it is being built are not counted.
    // Calling open() again replaces both objects, and the count restarts at 0.
    confirmed = std::make_unique<QSignalSpy>(editor.get(), &AudioTimelineEditorDialog::confirmed);
  }
  int index_of(const std::string& id) const {
    for (std::size_t i = 0; i < editor->markers->size(); ++i) {
      if ((*editor->markers)[i].marker_id == id) return static_cast<int>(i);
    }
    // -1 means no marker has this id, which the tests also use as proof that a marker was removed.
    return -1;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const TimelineMarker& marker : *editor->markers) out.push_back(marker.kind);
    return out;
  }
  QString summary() const { return editor->findChild<QLabel*>("timelineSummary")->text(); }
  void key(Qt::Key k) { QTest::keyClick(editor.get(), k); }

  // The spy is declared after the dialog it watches, so it is destroyed first.
  std::unique_ptr<AudioTimelineEditorDialog> editor;
  std::unique_ptr<QSignalSpy> confirmed;
};

// Uses one timer, two shots and one possible shot, which covers both singular and plural wording
// in the summary. Candidate ids are built from the kind and the time with six decimals, so 4.0 s
// becomes "shot-candidate:4.000000".
TEST_F(TimelineEditor, ShowsTheSummaryMarkerButtonsAndIconTools) {
  TimelineEditorInput input = sample_input();
  input.shot_candidates = {4.0};
  input.timer_candidates.clear();
  open(input);
  EXPECT_EQ(summary(), "1 timer · 2 shots · 0 reloads · 1 possible");
  auto* strip = editor->findChild<MarkerStrip*>("timelineMarkerScroll");
  ASSERT_TRUE(strip);
  QPushButton* shot = strip->button_for("s1-h1");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->text(), "Shot  00:02.00");
  EXPECT_EQ(shot->toolTip(), "Editable. Click to move the video and audio to 00:02.00.");
  QPushButton* possible = strip->button_for("shot-candidate:4.000000");
  ASSERT_TRUE(possible);
  EXPECT_EQ(possible->text(), "Possible  00:04.00");
  EXPECT_EQ(possible->parentWidget()->objectName(), "possibleShotMarker");
  ASSERT_TRUE(strip->confirm_button_for("shot-candidate:4.000000"));

  for (const char* name : {"Zoom in", "Zoom out", "Fit the full timeline", "Add shot",
                           "Delete selected marker", "Play"}) {
    bool found = false;
    // The icon buttons carry no object name that the test relies on; the accessible name
    // identifies them, and the loop checks every button that has it.
    for (QPushButton* button : editor->findChildren<QPushButton*>()) {
      if (button->accessibleName() == name) {
        found = true;
        EXPECT_EQ(button->size(), QSize(36, 34)) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
      }
    }
    EXPECT_TRUE(found) << name;
  }
  // The nudges say by how much, so they do not read as "previous / next marker".
  QStringList nudges;
  for (QPushButton* button : editor->findChildren<QPushButton*>("timelineNudgeButton")) {
    nudges << button->text() + " " + button->toolTip();
  }
  // Comparing whole lists fixes the order of the buttons as well as their texts. The minus is
  // U+2212, not the ASCII hyphen, so a changed character fails here.
  EXPECT_EQ(nudges, (QStringList{"\u22120.10 s Nudge the marker 0.10 seconds earlier",
                                 "+0.10 s Nudge the marker 0.10 seconds later",
                                 "\u22120.01 s Nudge the marker 0.01 seconds earlier",
                                 "+0.01 s Nudge the marker 0.01 seconds later"}));
  auto* selector = editor->findChild<QComboBox*>("timelineMarkerType");
  // Choosing the third marker type has to rename the add button, which was found as "Add shot"
  // above.
  selector->setCurrentIndex(2);
  bool add_reload = false;
  for (QPushButton* button : editor->findChildren<QPushButton*>()) {
    add_reload |= button->accessibleName() == "Add reload";
  }
  EXPECT_TRUE(add_reload);
}

TEST_F(TimelineEditor, KeysAddOneMarkerPerKindAtThePlayerPosition) {
  open();
  editor->seek(7.5);
  key(Qt::Key_S);
  key(Qt::Key_S);  // a second shot within 0.005 s is ignored
  key(Qt::Key_T);  // a timer at the same time is a different kind
  // Three keys but two signals: the ignored duplicate must not count as an edit.
  EXPECT_EQ(confirmed->count(), 2);
  EXPECT_EQ(editor->edited_timer_starts(), (std::vector<double>{1.0, 7.5}));
  const HitEventList hits = editor->edited_hits();
  ASSERT_EQ(hits.size(), 3u);
  // The new shot comes last because edited hits are ordered by time and 7.5 s is later than 2 and
  // 3 s.
  EXPECT_EQ(hits[2]["timestamp"], 7.5);
  EXPECT_EQ(hits[2]["reviewed"], false);
  // rfind with position 0 tests for a prefix. The next check requires exactly 32 more characters
  // after it.
  EXPECT_EQ(hits[2]["id"].get<std::string>().rfind("manual:shot:", 0), 0u);
  EXPECT_EQ(hits[2]["id"].get<std::string>().size(), std::string("manual:shot:").size() + 32);
  EXPECT_EQ(editor->selected_kind(), "timer");

  key(Qt::Key_R);
  EXPECT_EQ(editor->edited_reload_times(), (std::vector<double>{7.5}));
  // The possible count adds both candidate kinds: two possible shots and one possible timer make
  // 3.
  EXPECT_EQ(summary(), "2 timers · 3 shots · 1 reload · 3 possible");
}

// Follows two ways out of the candidate state. Deleting a possible shot records its time as
// dismissed, while its confirm button records the time as accepted and turns it into an ordinary
// shot with a new manual id.
TEST_F(TimelineEditor, DismissedAndAcceptedPossibleShotsReportTheirOriginalTimes) {
  open();
  editor->select_marker(index_of("shot-candidate:4.000000"));
  EXPECT_EQ(confirmed->count(), 0);  // a mere selection emits nothing
  key(Qt::Key_Delete);
  auto* strip = editor->findChild<MarkerStrip*>("timelineMarkerScroll");
  QTest::mouseClick(strip->confirm_button_for("shot-candidate:5.000000"), Qt::LeftButton);
  EXPECT_EQ(confirmed->count(), 2);
  EXPECT_EQ(editor->dismissed_shot_candidate_times, (std::vector<double>{4.0}));
  EXPECT_EQ(editor->accepted_shot_candidate_times, (std::vector<double>{5.0}));
  // The possible shot at 4 s is gone and the one at 5 s now has kind "shot", so three shots stand
  // between the timer at 1 s and the possible timer at 6 s.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"timer", "shot", "shot", "shot", "timer_candidate"}));
  // The accepted shot is selected, keeps its time and can now be nudged.
  ASSERT_TRUE(editor->selected_marker_id);
  EXPECT_EQ(editor->selected_marker_id->rfind("manual:shot:", 0), 0u);
  // The nudge moves the shot to 5.1 s, after which the accepted list checked above would no longer
  // match the marker's time; it holds the time the candidate had.
  editor->nudge_selected(0.10);
  EXPECT_EQ(confirmed->count(), 3);
  EXPECT_NEAR(editor->edited_hits().back()["timestamp"].get<double>(), 5.1, 1e-12);
}

// The existing timer is at 1.0 s. With replaces_timestamp 1.3 the gap is 0.3 s, so that timer
// moves to 6.0 and one remains; with 1.6 the gap is 0.6 s, so the old timer stays and a second one
// is added.
TEST_F(TimelineEditor, APossibleTimerMovesATimerWithinHalfASecondElseAddsOne) {
  for (const auto& [replaces, timers] :
       {std::pair{1.3, std::vector<double>{6.0}}, std::pair{1.6, std::vector<double>{1.0, 6.0}}}) {
    SCOPED_TRACE(replaces);
    // Reopening gives both cases an untouched dialog and a spy at zero, so the single confirmation
    // expected below belongs to this case alone.
    open(sample_input(replaces));
    editor->select_marker(index_of("timer-candidate:6.000000"));
    const QList<QPushButton*> accept = editor->findChildren<QPushButton*>();
    bool accept_visible = false;
    for (QPushButton* button : accept) {
      if (button->accessibleName() == "Use possible timer") accept_visible = button->isVisible();
    }
    EXPECT_TRUE(accept_visible);
    key(Qt::Key_A);
    EXPECT_EQ(confirmed->count(), 1);
    EXPECT_EQ(editor->edited_timer_starts(), timers);
    ASSERT_EQ(editor->accepted_timer_candidates.size(), 1u);
    EXPECT_EQ(editor->accepted_timer_candidates[0]["original_timestamp"], 6.0);
    EXPECT_EQ(editor->accepted_timer_candidates[0]["timestamp"], 6.0);
    EXPECT_EQ(editor->accepted_timer_candidates[0]["shot_group_start"], 6.5);
    EXPECT_EQ(index_of("timer-candidate:6.000000"), -1);
    // The selection moves on to the resulting timer, since the candidate that was selected no
    // longer exists.
    EXPECT_EQ((*editor->markers)[static_cast<std::size_t>(editor->selected_index())].timestamp,
              6.0);
  }
}

// Navigation only moves the playhead and selection. The sample markers stand at 1, 2, 3, 4, 5 and
// 6 s, so stepping right from 6 wraps to index 0 and stepping left from there returns to the last.
TEST_F(TimelineEditor, BracketsJumpBetweenMarkersAndWrapAround) {
  open();
  editor->seek(6.0);  // on the last marker
  key(Qt::Key_BracketRight);
  EXPECT_EQ(editor->selected_index(), 0);
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 1.0);
  key(Qt::Key_BracketLeft);  // from the first to the last
  EXPECT_EQ(editor->selected_index(), static_cast<int>(editor->markers->size()) - 1);
  key(Qt::Key_BracketLeft);
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 5.0);
  // The arrow key moves by a fixed 0.25 s, from 5.0 to 4.75, and does not look for a marker.
  key(Qt::Key_Left);
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 4.75);
  EXPECT_EQ(confirmed->count(), 0);
}

// Walks one shot through a drag, a typed time and a removal, counting confirmations after each: 1,
// 2, then 3. The steps build on each other, because the drag leaves the shot selected for the time
// box and the box puts it at 3.75 s for the right-click.
TEST_F(TimelineEditor, EveryEditEmitsConfirmedOnceAndTheSelectionFollowsThePlayhead) {
  open();
  // Drag the shot at 3 s to 3.5 s on the timeline: one confirmation when the drag ends.
  AudioMarkerTimeline* timeline = editor->timeline;
  const TimeAxis axis = timeline->axis();
  // Converts seconds to a point on the widget. Rounding to whole pixels means a drop at 3.5 s can
  // land slightly off, which is why the dragged time is compared with a tolerance of 0.02.
  const auto at = [&](double t) { return QPoint(static_cast<int>(std::lround(axis.x_of(t))), 60); };
  QTest::mousePress(timeline, Qt::LeftButton, {}, at(3.0));
  QTest::mouseMove(timeline, at(3.25));
  QTest::mouseMove(timeline, at(3.5));
  EXPECT_EQ(confirmed->count(), 0);
  QTest::mouseRelease(timeline, Qt::LeftButton, {}, at(3.5));
  EXPECT_EQ(confirmed->count(), 1);
  EXPECT_NEAR(editor->edited_hits()[1]["timestamp"].get<double>(), 3.5, 0.02);
  EXPECT_EQ(editor->edited_hits()[1]["id"], "s1-h2");

  // A typed time moves the selected shot; a box that merely loses focus changes nothing.
  auto* box = editor->findChild<QDoubleSpinBox*>("timelineSelectedTime");
  ASSERT_TRUE(box->isEnabled());
  // setValue() alone does not emit editingFinished, so the signal is sent by hand to stand for
  // Enter or loss of focus.
  box->setValue(3.75);
  emit box->editingFinished();
  EXPECT_EQ(confirmed->count(), 2);
  emit box->editingFinished();
  EXPECT_EQ(confirmed->count(), 2);
  EXPECT_EQ(editor->edited_hits()[1]["timestamp"], 3.75);

  // Right-click removes (a shot leaves no trace in the candidate lists).
  QTest::mouseClick(timeline, Qt::RightButton, {}, at(3.75));
  EXPECT_EQ(confirmed->count(), 3);
  EXPECT_EQ(editor->edited_hits().size(), 1u);
  EXPECT_TRUE(editor->dismissed_shot_candidate_times.empty());
  EXPECT_FALSE(editor->selected_marker_id);

  // Position updates select the latest marker at or before the playhead + 0.05 s.
  editor->seek(4.97);
  // 4.97 + 0.05 = 5.02 reaches the possible shot at 5 s although the playhead is still before it.
  // Its time box is disabled because a candidate cannot be retimed until it is accepted.
  ASSERT_TRUE(editor->selected_marker_id);
  EXPECT_EQ(*editor->selected_marker_id, "shot-candidate:5.000000");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(confirmed->count(), 3);
}

TEST_F(TimelineEditor, SaysSoWhenTheVideoCannotBePlayed) {
  QTemporaryDir dir;
  QFile text(dir.filePath("stage.mp4"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a video\n");
  text.close();
  TimelineEditorInput input = sample_input();
  input.source = text.fileName();
  open(input);
  auto* notice = editor->findChild<AudioNotice*>("audioNotice");
  ASSERT_TRUE(notice);
  // The player reports a broken file asynchronously, so the notice is polled for up to 10 s and
  // its last text is printed on failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->text() == "⚠ Cannot play"; }, 10000))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->toolTip().endsWith(
      "Markers can still be edited on the waveform; the times are kept."));
  // Editing goes on.
  editor->seek(7.5);
  key(Qt::Key_S);
  EXPECT_EQ(confirmed->count(), 1);
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// The two shots are 0.01 s apart, closer than a 1/30 s frame. Picking the marker from the playhead
// alone would fail: at 2.0 s the 0.05 s reach already includes the one at 2.01 s, so s1-h1 would
// be passed over. The visited ids prove that both are reached in either direction.
TEST_F(TimelineEditor, BracketsVisitTwoMarkersWithinOneFrameOnceEach) {
  TimelineEditorInput input = sample_input();
  input.hits = {Json{{"id", "s1-h1"}, {"timestamp", 2.0}}, Json{{"id", "s1-h2"}, {"timestamp", 2.01}},
                Json{{"id", "s1-h3"}, {"timestamp", 3.0}}};
  input.shot_candidates.clear();
  input.timer_candidates.clear();
  open(input);
  std::vector<std::string> visited;
  const auto step = [&](Qt::Key k) {
    key(k);
    ASSERT_TRUE(editor->selected_marker_id);
    visited.push_back(*editor->selected_marker_id);
  };
  // Four steps right reach the last shot and three left return to the timer, so no wrap-around is
  // involved.
  for (int i = 0; i < 4; ++i) step(Qt::Key_BracketRight);
  for (int i = 0; i < 3; ++i) step(Qt::Key_BracketLeft);
  const std::string timer = "timer:0:1.000000";
  EXPECT_EQ(visited, (std::vector<std::string>{timer, "s1-h1", "s1-h2", "s1-h3", "s1-h2", "s1-h1",
                                               timer}));
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 1.0);
}

TEST_F(TimelineEditor, FrameStepsHomeEndAndPlaybackSpeedKeys) {
  open();
  editor->seek(5.0);
  key(Qt::Key_Period);
  // The tolerance accepts both the exact 5.0333 and a value rounded to whole milliseconds.
  EXPECT_NEAR(editor->timeline->playhead, 5.033, 0.0011);  // 1/30 s without a known frame rate
  key(Qt::Key_Comma);
  key(Qt::Key_Comma);
  EXPECT_NEAR(editor->timeline->playhead, 4.967, 0.0011);
  key(Qt::Key_End);
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 10.0);
  key(Qt::Key_Home);
  EXPECT_DOUBLE_EQ(editor->timeline->playhead, 0.0);

  auto* speed = editor->findChild<QComboBox*>("timelineSpeed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->currentText(), "1×");
  // Each speed change is checked twice, in the dialog's own value and in the player's rate,
  // because the two must stay equal.
  key(Qt::Key_L);
  EXPECT_DOUBLE_EQ(editor->playback_speed(), 1.5);
  EXPECT_DOUBLE_EQ(editor->player->playbackRate(), 1.5);
  for (int i = 0; i < 5; ++i) key(Qt::Key_J);  // stops at the slowest
  EXPECT_DOUBLE_EQ(editor->playback_speed(), 0.25);
  EXPECT_DOUBLE_EQ(editor->player->playbackRate(), 0.25);
  EXPECT_EQ(confirmed->count(), 0);  // none of these is an edit
}

// Both keys remove the selection, but the edit name depends on the marker: a real shot is deleted,
// a possible one is dismissed.
TEST_F(TimelineEditor, DeleteAndBackspaceRemoveTheSelectedMarkerAndNameTheEdit) {
  open();
  editor->select_marker(index_of("s1-h1"));
  key(Qt::Key_Delete);
  EXPECT_EQ(index_of("s1-h1"), -1);
  EXPECT_EQ(editor->last_edit_name(), "Delete Shot");
  editor->select_marker(index_of("shot-candidate:4.000000"));
  key(Qt::Key_Backspace);
  EXPECT_EQ(index_of("shot-candidate:4.000000"), -1);
  EXPECT_EQ(editor->last_edit_name(), "Dismiss Possible Shot");
  EXPECT_EQ(confirmed->count(), 2);
}

// A video whose soundtrack holds one shot that began at 0.520 s.
QString video_with_a_shot(const QTemporaryDir& folder) {
  vz_test::ShotScene scene(2.0);
  // The position is a sample index: 24960 / 48000 samples per second = 0.520 s. Changing it means
  // changing the expected onset in the snapping test.
  scene.blast(24960, 0.8);
  const QString video = folder.filePath("shot.mkv");
  vz_test::write_video_with_samples(video.toStdString(), scene.samples());
  return video;
}

TEST_F(TimelineEditor, AShotAddedByKeySnapsToTheOnsetHeardNearThePlayhead) {
  QTemporaryDir folder;
  TimelineEditorInput input = sample_input();
  input.source = video_with_a_shot(folder);
  input.duration = 2.0;
  // The existing hits and candidates are cleared so that the shots counted later are just those
  // added by key.
  input.timer_starts = {0.1};
  input.hits.clear();
  input.shot_candidates.clear();
  input.timer_candidates.clear();
  open(input);
  // Snapping needs the decoded soundtrack and seeking needs loaded media. They become ready
  // independently, so both are awaited before the first seek.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->soundtrack_ready(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return editor->player->mediaStatus() == QMediaPlayer::LoadedMedia; }, 20000));

  editor->seek(0.533);  // the frame after the shot, as a shooter stops the video
  // Seeking in a loaded video takes effect later; pressing S before the player arrives would add
  // the shot at the old position.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(editor->player_seconds() - 0.533) < 0.002; }));
  key(Qt::Key_S);
  ASSERT_EQ(editor->edited_hits().size(), 1u);
  // The marker lands 13 ms before the playhead, on the onset rather than on the frame shown.
  EXPECT_NEAR(editor->edited_hits()[0]["timestamp"].get<double>(), 0.520, 0.002);

  // In the quiet after it, the shot goes where the playhead is.
  editor->seek(1.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(editor->player_seconds() - 1.5) < 0.002; }));
  key(Qt::Key_S);
  ASSERT_EQ(editor->edited_hits().size(), 2u);
  EXPECT_NEAR(editor->edited_hits()[1]["timestamp"].get<double>(), 1.5, 0.002);
}

// Waits for a valid frame in the video sink, then checks that getting it neither left the player
// running nor moved it from position 0. Paused and stopped are both accepted.
TEST_F(TimelineEditor, TheVideoShowsItsFirstFrameBeforeAnythingPlays) {
  QTemporaryDir folder;
  TimelineEditorInput input = sample_input();
  input.source = video_with_a_shot(folder);
  input.duration = 2.0;
  open(input);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->video_widget->videoSink()->videoFrame().isValid(); },
                              20000));
  EXPECT_NE(editor->player->playbackState(), QMediaPlayer::PlayingState);
  EXPECT_EQ(editor->player->position(), 0);
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor
