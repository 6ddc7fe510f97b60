// Screenshots of the main window, each checked (screen_checks.hpp): every stage of page 0 in both
// themes at the default and the minimum size, and the tutorial. Written into VZ_SCREENSHOT_DIR
// when it names a folder (else into the test's folder), for example
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='ScreenshotTour*'

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/start_page.hpp"
#include "video_tools_app/theme.hpp"
#include "screenshot_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Both tests walk the same tour and differ only in the theme. The variant starts each picture's
// name, so "dark-0-empty" and "light-0-empty" stand side by side in one folder.
class ScreenshotTour : public testing::ScreenshotWindowTest {
 protected:
  // One continuous walk: each picture shows the state the earlier steps left, so moving a step
  // changes the pictures after it. The function returns void because the ASSERT macros inside it
  // leave by a plain return.
  void tour(const QString& variant) {
    TimerExtractorWindow& w = window();
    shoot(variant + "-0-empty");
    const QStringList videos = {touch("Match 12/stage 1 - Plate rack.mp4"),
                                touch("Match 12/stage 2 - El Presidente.mov"),
                                touch("Match 12/stage 3 - Long walkthrough with moving targets.mp4")};
    // A text file named like a video: marked and left out of the analysis.
    w.set_source_check([](const QString& path) {
      // The verdict rests on the name alone, so the touched files need no real video content. It
      // is set before the sources are added, so that they are judged by it.
      return path.endsWith("squad notes.mp4")
                 ? SourceVerdict{false, QStringLiteral("this is not a video file FFmpeg can read")}
                 : SourceVerdict{};
    });
    w.add_sources(videos + QStringList{touch("Match 12/squad notes.mp4")});
    // The check runs on while the event loop turns. Without this wait the usable list and the
    // picture could show a half-checked batch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.source_checker()->checking(); }, 5000));
    EXPECT_EQ(w.usable_sources(), videos);
    shoot(variant + "-1-three-videos");
    w.analysis_panel()->tabs()->setCurrentIndex(1);
    shoot(variant + "-2-advanced-detection");
    w.analysis_panel()->tabs()->setCurrentIndex(0);

    QString manifest = QStringLiteral("{\"videos\": [");
    for (int i = 0; i < videos.size(); ++i) {
      // Three shots in S1 and two in S2 make the 5 in "shots". The doubled backslash leaves the
      // escape \n in the JSON text, where a raw line break inside a string would be invalid.
      manifest += QStringLiteral(
                      "%1{\"source\": \"%2\", \"strings\": 2, \"shots\": %3, \"timer_data\": "
                      "\"S1: 1.52 0.31 0.29 (3) v\\nS2: 1.40 0.35 (2) v\", \"string_starts\": "
                      "[3.0, 21.0]}")
                      .arg(i ? "," : "", videos[i])
                      .arg(5);
    }
    manifest += "]}";
    QFile out(path("tour-manifest.json"));
    out.open(QIODevice::WriteOnly);
    out.write(manifest.toUtf8());
    out.close();
    // The loop holds the run between two videos until the go file exists, so the picture of a
    // running analysis doesn't depend on timing. The manifest is copied only after that.
    stand_in(QStringLiteral("echo 'Analyzing stage 1 - Plate rack…' >&2\n"
                            "echo 'Detected 5 shot(s) and 2 timer string(s) in stage 1 - Plate rack.' >&2\n"
                            "echo 'Analyzing stage 2 - El Presidente…' >&2\n"
                            "while [ ! -f '%1' ]; do sleep 0.05; done\n"
                            "cp '%2' \"$manifest\"")
                 .arg(path("go-" + variant), path("tour-manifest.json")));
    QTest::mouseClick(w.export_button(), Qt::LeftButton);
    // This text comes from the script's last echo before its loop, so once it shows, the run is
    // held there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.status_label()->text().startsWith("Analyzing stage 2"); }, 10000));
    shoot(variant + "-3-analysing");
    // An empty file is enough, as the script tests only that it exists. Creating it earlier would
    // let the run finish before its picture.
    QFile go(path("go-" + variant));
    go.open(QIODevice::WriteOnly);
    go.close();
    EXPECT_TRUE(wait_idle());
    shoot(variant + "-4-timer-stage");
    QTest::mouseClick(w.back_button(), Qt::LeftButton);
    shoot(variant + "-5-analysed-sources");
    // The window keeps this size for the pictures that follow.
    w.resize(w.minimumSize());
    shoot(variant + "-6-analysed-sources-minimum-size");
    // Too narrow for both halves: the analysis panel is under the sources.
    auto* start = w.findChild<StartPage*>();
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->is_stacked());
    auto* scroll = qobject_cast<QScrollArea*>(w.page_stack()->widget(0));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(variant + "-6b-analysis-panel-minimum-size");
    // Back to the top, so that the log picture doesn't start from the scrolled position.
    scroll->verticalScrollBar()->setValue(0);
    w.log_button()->click();
    shoot(variant + "-7-log-open-minimum-size");

    // The tutorial, with its cards in plain words.
    HowToTutorialDialog tutorial(&w);
    // Shown without exec(), which would block here until the dialog closed.
    tutorial.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tutorial));
    QTest::qWait(100);
    // The dialog is a window of its own and shoot() grabs only the main window, so its saving and
    // checks are repeated here, with no label excused from the cut-text check.
    const QImage picture = tutorial.grab().toImage();
    EXPECT_TRUE(picture.save(QDir(output_).filePath(variant + "-8-tutorial.png")));
    EXPECT_TRUE(vz_test::looks_rendered(picture));
    EXPECT_EQ(vz_test::cut_texts(tutorial).join('\n').toStdString(), "");
    tutorial.accept();
  }

};

// The theme object is shared by the whole test program, so each test sets its own scheme and
// doesn't rely on which test ran before.
TEST_F(ScreenshotTour, Dark) {
  theme_->apply(video_tools_app::ColorScheme::Dark);
  tour("dark");
}

TEST_F(ScreenshotTour, Light) {
  theme_->apply(video_tools_app::ColorScheme::Light);
  tour("light");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
