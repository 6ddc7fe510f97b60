// Screenshots of the audio timeline editor playing a generated video, with markers of every kind
// and a selected marker, in the light and the dark theme, each checked (screen_checks.hpp).
// Written into VZ_SCREENSHOT_DIR when it names a folder, else into a temporary one.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>
#include <QScreen>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/screen_grab.hpp"
#include "../screen_checks.hpp"
#include "video_tools_app/theme.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

using vz_test::grab_screen;

// The dialog is built anew inside the loop, after the theme is applied, so both themes start from
// the same input and neither picture carries over playback or selection from the other.
TEST(TimelineScreenshots, EditorPlayingAVideoInBothThemes) {
  QTemporaryDir folder;
  const QString out = vz_test::screenshot_folder(folder.filePath("shots"));
  const std::string video = folder.filePath("stage.mp4").toStdString();
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i",
                       "sine=frequency=660:sample_rate=48000:beep_factor=4", "-t", "12", "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video});

  // 600 values for 12 s make 50 per second, which is why the loop below divides the index by 50 to
  // get a time.
  std::vector<double> waveform(600);
  for (std::size_t i = 0; i < waveform.size(); ++i) {
    // A low uneven floor: (i * 7) % 5 runs through 0, 2, 4, 1, 3, so the values stay between 0.02
    // and 0.05.
    waveform[i] = 0.02 + 0.03 * ((i * 7) % 5) / 4.0;
    for (const double shot : {2.0, 2.6, 3.1, 5.3, 6.8, 7.4, 9.0}) {
      const double d = static_cast<double>(i) / 50.0 - shot;
      // A shot jumps to 0.9 and falls in a straight line to nothing over 0.2 s. For the shot at
      // 2.0, sample 100 gets 0.9 and sample 105, 0.1 s later, about 0.45. The maximum keeps the
      // floor where the tail drops below it.
      if (d >= 0 && d < 0.2) waveform[i] = std::max(waveform[i], 0.9 * (1 - d / 0.2));
    }
  }
  TimelineEditorInput input;
  input.source = QString::fromStdString(video);
  input.duration = 12.0;
  input.waveform = waveform;
  input.timer_starts = {1.0};
  input.hits = {Json{{"id", "s1-h1"}, {"timestamp", 2.0}}, Json{{"id", "s1-h2"}, {"timestamp", 2.6}},
                Json{{"id", "s1-h3"}, {"timestamp", 3.1}}, Json{{"id", "s1-h4"}, {"timestamp", 6.8}},
                Json{{"id", "s1-h5"}, {"timestamp", 7.4}}};
  input.reload_times = {4.4};
  // With the five hits these two cover the seven peaks of the waveform, so a marker stands at each
  // peak.
  input.shot_candidates = {5.3, 9.0};
  input.timer_candidates = {Json{{"timestamp", 8.2}, {"confidence", 0.71}}};

  auto* theme = video_tools_app::install_application_theme(qApp, video_tools_app::TIMER_THEME);
  for (const auto& [scheme, name] : {std::pair{video_tools_app::ColorScheme::Light, "light"},
                                     std::pair{video_tools_app::ColorScheme::Dark, "dark"}}) {
    theme->apply(scheme);
    AudioTimelineEditorDialog editor(input);
    editor.resize(1180, 680);
    editor.move(20, 20);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.timeline->zoom_in();
    editor.seek(3.0);
    editor.toggle_playback();
    // Playback has to get from 3.0 s to 3.4 s. The clock ends the wait after 10 s, so a player
    // that does not advance cannot hang the test.
    QElapsedTimer timer;
    timer.start();
    while (editor.player->position() < 3400 && timer.elapsed() < 10000) QTest::qWait(20);
    editor.toggle_playback();
    // select_marker takes a position in the list, so the hit is looked up by its id and the test
    // does not depend on the order of the markers.
    for (std::size_t i = 0; i < editor.markers->size(); ++i) {
      if ((*editor.markers)[i].marker_id == "s1-h3") editor.select_marker(static_cast<int>(i));
    }
    QTest::qWait(300);

    // A failed ASSERT in here leaves the lambda, not the test, so the later pictures are still
    // taken.
    const auto check = [&](const QString& file) {
      const QImage picture = grab_screen(editor);
      ASSERT_TRUE(picture.save(QDir(out).filePath(file)));
      EXPECT_TRUE(vz_test::looks_rendered(picture));
      EXPECT_EQ(vz_test::cut_texts(editor).join('\n').toStdString(), "") << file.toStdString();
    };
    check(QStringLiteral("timeline-editor-%1.png").arg(name));
    // The confirm button of a possible shot has its full size inside its frame.
    for (QWidget* confirm : editor.findChildren<QWidget*>("possibleShotConfirmButton")) {
      EXPECT_EQ(confirm->size(), QSize(28, 28));
      EXPECT_TRUE(confirm->parentWidget()->rect().contains(confirm->geometry()));
    }
    editor.resize(620, 360);
    QTest::qWait(200);
    check(QStringLiteral("timeline-editor-%1-minimum.png").arg(name));
  }
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor
