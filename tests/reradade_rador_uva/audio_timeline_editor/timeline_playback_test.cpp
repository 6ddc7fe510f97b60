// Playback through the real media player (GStreamer) on a small generated video: the editor's
// one clock is the player's position.

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>

#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "support/ffmpeg_media.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// QTest::qWait runs the event loop between checks, so the player's signals reach the editor while
// the test waits. The condition is tested before the clock, so a result that already holds returns
// at once whatever the timeout.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(20);
  }
  return true;
}

TEST(TimelinePlayback, TheDurationComesFromThePlayerAndThePlayheadFollowsItsPosition) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string video = folder.filePath("stage.mp4").toStdString();
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i",
                       "sine=frequency=880:sample_rate=48000", "-t", "4", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video});

  TimelineEditorInput input;
  input.source = QString::fromStdString(video);
  input.duration = 0.0;  // unknown: taken from the player
  input.timer_starts = {0.5};
  // With the timer start at 0.5 s, the markers in time order are 0 for the timer, 1 for the hit at
  // 1 s and 2 for the hit at 2 s.
  input.hits = {Json{{"id", "s1-h1"}, {"timestamp", 1.0}}, Json{{"id", "s1-h2"}, {"timestamp", 2.0}}};
  AudioTimelineEditorDialog editor(input);
  editor.resize(1000, 620);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

  // Loading is asynchronous, so the checks below mean nothing until the player has reported a
  // length.
  ASSERT_TRUE(wait_until([&] { return editor.duration > 0.0; }))
      << "media status " << editor.player->mediaStatus();
  // The encoded length may differ a little from 4 s, hence the wide tolerance; the timeline, spin
  // box and view must then agree with the editor's own value almost exactly.
  EXPECT_NEAR(editor.duration, 4.0, 0.1);
  EXPECT_NEAR(editor.timeline->duration, editor.duration, 1e-9);
  EXPECT_NEAR(editor.findChild<QDoubleSpinBox*>("timelineSelectedTime")->maximum(),
              editor.duration, 1e-9);
  EXPECT_NEAR(editor.timeline->view_end, editor.duration, 1e-9);

  // Selecting a marker seeks the player; the playhead follows through the position signal.
  editor.select_marker(2);  // the shot at 2 s
  // The player counts in milliseconds and the playhead in seconds, so 40 here and 0.04 below are
  // the same tolerance.
  ASSERT_TRUE(wait_until([&] { return std::abs(editor.player->position() - 2000) <= 40; }));
  ASSERT_TRUE(wait_until([&] { return std::abs(editor.timeline->playhead - 2.0) <= 0.04; }));

  editor.toggle_playback();
  // Stopping at 3 s leaves about a second of the 4 s clip, so the second toggle acts on a player
  // that is still running.
  ASSERT_TRUE(wait_until([&] { return editor.player->position() >= 3000; }))
      << "position " << editor.player->position();
  editor.toggle_playback();
  ASSERT_TRUE(wait_until(
      [&] { return editor.player->playbackState() != QMediaPlayer::PlayingState; }));
  // Gives late position updates time to arrive before the playhead is compared with the player.
  QTest::qWait(100);
  EXPECT_NEAR(editor.timeline->playhead, editor.player->position() / 1000.0, 0.05);
  // The stopping point varies from run to run, so the expected text is built from the current
  // playhead.
  const QString shown = editor.findChild<QLabel*>("timelineTimeDisplay")->text();
  EXPECT_EQ(shown, QString::fromStdString(format_time(editor.timeline->playhead) + " / " +
                                          format_time(editor.duration)));
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor
