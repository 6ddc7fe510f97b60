// Screenshots of the timer page with a playing generated video, markers of every kind and a
// selected marker, in both themes, at the window's default and minimum size, each checked
// (screen_checks.hpp). Written into VZ_SCREENSHOT_DIR when set, else into the test's folder; under
// X (xcb) the screen is grabbed so that the video picture, drawn into a native child window, shows
// too:
//   VZ_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='TimingPageScreenshots*'

#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QScreen>

#include "reradade_rador_uva/ui/timing_page.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/screen_grab.hpp"
#include "../screen_checks.hpp"
#include "video_tools_app/theme.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using vz_test::grab_screen;

class TimingPageScreenshots : public testing::WindowTest {};

TEST_F(TimingPageScreenshots, PlayingVideoWithEveryMarkerKindInBothThemes) {
  const QString out = vz_test::screenshot_folder(path("shots"));
  const QString video = path("Match 12/stage 3 - Long walkthrough.mp4");
  // Creates the "Match 12" folder, which FFmpeg would not do itself. The spaces in the path and
  // the long file name also give the page a long text to fit in.
  QDir().mkpath(QFileInfo(video).absolutePath());
  // Both generated inputs are endless; -t 12 ends them at 12 seconds, the duration the manifest
  // below gives.
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i",
                       "sine=frequency=660:sample_rate=48000:beep_factor=4", "-t", "12", "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                       video.toStdString()});

  // 600 values at 50 a second cover the 12 seconds. The floor cycles through five levels from
  // 0.004 to 0.020, so that quiet parts are not a flat line.
  Json waveform = Json::array();
  for (int i = 0; i < 600; ++i) {
    double value = 0.004 + 0.004 * ((i * 7) % 5);
    // Besides the five hits below, the peaks include 5.3 and 9.0, the times of the two suggested
    // shots, so these markers also stand on a visible sound.
    for (const double shot : {2.0, 2.6, 3.1, 5.3, 6.8, 7.4, 9.0}) {
      const double d = i / 50.0 - shot;
      // A peak falls in a straight line over a quarter of a second: for the shot at 2.0, value 100
      // is 0.8 and value 106 (0.12 s later) is 0.8 × 0.52 = 0.416.
      if (d >= 0 && d < 0.25) value = std::max(value, 0.8 * (1 - d / 0.25));
    }
    waveform.push_back(value);
  }
  Json hits = Json::array();
  const double shots[] = {2.0, 2.6, 3.1, 6.8, 7.4};
  // The ids run from s1-h1 to s1-h5; s1-h3, the shot at 3.1 s, is selected further down.
  for (int i = 0; i < 5; ++i) {
    hits.push_back({{"id", "s1-h" + std::to_string(i + 1)}, {"string_index", 0},
                    {"shot_index", i}, {"timestamp", shots[i]}});
  }
  // The times have to agree with each other: from the timer at 1.0 the gaps 1.00, 0.60, 0.50, 3.70
  // and 0.60 lead to the hits at 2.0, 2.6, 3.1, 6.8 and 7.4. The reload, the two suggestions with
  // their evidence and the possible timer at 8.2 supply the other marker kinds.
  const Json manifest = {
      {"videos",
       {{{"source", video.toStdString()},
         {"strings", 1},
         {"shots", 5},
         {"timer_data", "S1: 1.00 0.60 0.50 3.70 0.60 (5) stage 3 - Long walkthrough.mp4"},
         {"string_starts", {1.0}},
         {"duration", 12.0},
         {"audio_waveform", waveform},
         {"hits", hits},
         {"reload_times", {4.4}},
         {"shot_suggestions", {5.3, 9.0}},
         {"candidate_evidence",
          {{{"timestamp", 5.3}, {"enhanced_probability", 0.6}},
           {{"timestamp", 9.0}, {"enhanced_probability", 0.5}}}},
         {"timer_review_candidates",
          {{{"timestamp", 8.2}, {"confidence", 0.71}, {"replaces_timestamp", nullptr}}}}}}}};
  QFile source(path("manifest.json"));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write(QByteArray::fromStdString(manifest.dump()));
  source.close();

  // Font and theme are set before the first window() call, which is what creates the window, so it
  // is built with them.
  QApplication::setFont(video_tools_app::application_font());
  auto* theme = video_tools_app::install_application_theme(
      qApp, QString::fromLatin1(video_tools_app::TIMER_THEME));
  TimerExtractorWindow& w = window();
  w.add_sources({video});
  stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("manifest.json")));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  ASSERT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  auto* editor = w.timing_page()->editor();
  ASSERT_TRUE(editor);

  editor->seek(3.0);  // while loading: the player catches up once it has loaded the video
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return editor->player->mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000));
  // The seek went to 3000 ms; the limit of 2900 allows for a player that lands a little before it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->player->position() >= 2900; }, 5000))
      << editor->player->position() << " playhead " << editor->timeline->playhead << " duration "
      << editor->player->duration() << " seekable " << editor->player->isSeekable() << " visible " << editor->isVisible()
      << " state " << editor->player->playbackState() << " status " << editor->player->mediaStatus();
  // Playing from 3.0 s past 3.4 s shows that the video really runs. The second toggle then stops
  // it, so the pictures are taken of a still frame.
  editor->toggle_playback();
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->player->position() >= 3400; }, 10000))
      << "status " << editor->player->mediaStatus() << " state " << editor->player->playbackState()
      << " error " << editor->player->errorString().toStdString() << " position "
      << editor->player->position() << " source " << editor->source.toStdString();
  editor->toggle_playback();
  // Found by id, because the index depends on how the markers of the different kinds are ordered.
  for (std::size_t i = 0; i < editor->markers->size(); ++i) {
    if ((*editor->markers)[i].marker_id == "s1-h3") editor->select_marker(static_cast<int>(i));
  }
  for (const auto& [scheme, name] : {std::pair{video_tools_app::ColorScheme::Light, "light"},
                                     std::pair{video_tools_app::ColorScheme::Dark, "dark"}}) {
    theme->apply(scheme);
    w.showNormal();
    const QSize normal = w.size();
    // With two themes this makes four pictures, from timer-page-light.png to
    // timer-page-dark-minimum.png.
    for (const auto& [size, suffix] : {std::pair{normal, ""}, std::pair{w.minimumSize(), "-minimum"}}) {
      w.resize(size);
      // Gives the layout and the video's own native window time to repaint after the resize; an
      // earlier grab could show the old size.
      QTest::qWait(400);
      const QImage picture = grab_screen(w);
      EXPECT_TRUE(picture.save(
          QDir(out).filePath(QStringLiteral("timer-page-%1%2.png").arg(name, suffix))));
      EXPECT_TRUE(vz_test::looks_rendered(picture));
      // Joined into one string so that a failure prints the cut texts themselves, not just their
      // number.
      EXPECT_EQ(vz_test::cut_texts(w, {"workflowStatus"}).join('\n').toStdString(), "")
          << name << suffix;
      // The editor keeps its marker strip and tools inside the page.
      EXPECT_LE(editor->mapTo(&w, QPoint(editor->width(), editor->height())).y(),
                w.centralWidget()->height());
    }
    // The next theme reads its normal size from the window; without this the dark pictures would
    // both be taken at the minimum size.
    w.resize(normal);
  }
  // The theme belongs to the application and outlives this test, so later tests get the light one
  // back.
  theme->apply(video_tools_app::ColorScheme::Light);
}

}  // namespace
}  // namespace reradade_rador_uva::ui
