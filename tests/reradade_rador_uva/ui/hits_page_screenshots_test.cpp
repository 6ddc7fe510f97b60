// Screenshots of the hit stage on a generated target video, for looking at: both themes, mirrored
// and not, zoomed and not, at the default and the minimum window size. Runs only when
// VZ_SCREENSHOT_DIR names a folder, for example
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb
//   build/tests/reradade_rador_uva_tests --gtest_filter='HitsPageScreenshots*'

#include <QDir>
#include <QFile>

#include "../hit_editor/hit_editor_support.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "video_tools_app/theme.hpp"
#include "screenshot_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Builds an analysis manifest around a generated target video, loads it through a script and
// photographs the hit editor in a fixed series of states. The hits are placed from the hole
// positions that the video generator hands back, so the markers can be compared with the holes in
// the picture. Each step builds on the one before, so moving a step changes what the later
// pictures show.
class HitsPageScreenshots : public testing::ScreenshotWindowTest {
 protected:
  HitsPageScreenshots() { prefix_ = QStringLiteral("hits-"); }

  void tour(const QString& variant) {
    std::vector<QPointF> holes;
    QDir().mkpath(path("Match 12"));
    const QString video = path("Match 12/stage 4 - Target.mp4");
    // The generator also fills `holes`, which the loop below needs, so this has to come first.
    QFile::copy(hit_editor::testing::target_video(dir_, &holes), video);
    const QString other = touch("Match 12/stage 5 - No shots.mp4");
    QString hits;
    // Hit i sits on shot i: the string starts at 0.0 and the shots follow at 0.50, 1.50, 2.50 s,
    // which is 0.5 + i. The third marker is moved by 0.05 and -0.04 to be visibly off its hole,
    // the others by a hair. Values, colours and the reviewed flag vary too.
    for (std::size_t i = 0; i < holes.size(); ++i) {
      hits += QStringLiteral(R"(%1{"id": "s1-h%2", "string_index": 0, "shot_index": %3,
                                "timestamp": %4, "x": %5, "y": %6, "value": "%7",
                                "color": "%8", "reviewed": %9})")
                  .arg(i ? "," : "")
                  .arg(i + 1)
                  .arg(i)
                  .arg(0.5 + i)
                  .arg(holes[i].x() + (i == 2 ? 0.05 : 0.002))
                  .arg(holes[i].y() + (i == 2 ? -0.04 : 0.001))
                  .arg(i == 0 ? "M" : i == 1 ? "+1" : "A")
                  .arg(i == 0 ? "#EF4444" : i == 1 ? "#FACC15" : "#2ECF73")
                  .arg(i < 2 ? "true" : "false");
    }
    QFile manifest(path("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QStringLiteral(R"({"videos": [
      {"source": "%1", "strings": 1, "shots": 6, "string_starts": [0.0],
       "timer_data": "S1: 0.50 1.00 1.00 1.00 1.00 1.00 (6) stage 4 - Target.mp4",
       "timer_review_candidates": [{"timestamp": 9.0, "confidence": 0.4}],
       "hits": [%2]},
      {"source": "%3", "strings": 0, "shots": 0, "timer_data": "", "string_starts": [],
       "hits": []}]})")
                       .arg(video, hits, other)
                       .toUtf8());
    // Flushes the manifest before the script copies it.
    manifest.close();

    TimerExtractorWindow& w = window();
    w.add_sources({video, other});
    stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("manifest.json")));
    QTest::mouseClick(w.export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    QTest::mouseClick(w.timing_continue_button(), Qt::LeftButton);
    HitsPage* page = w.findChild<HitsPage*>();
    // Ends the tour here if no editor was built, as the steps below all use it.
    ASSERT_NE(page->editor(), nullptr);
    page->editor()->select_hit(2);
    shoot(variant + "-1-editor");
    page->editor()->frame_view()->set_zoom(4.0);
    shoot(variant + "-2-zoom4");
    // Mirrored while still zoomed in, so this picture shows both together; the fit button then
    // leaves the mirror alone on show.
    page->editor()->view_controls()->flip_controls()->horizontal_button()->click();
    shoot(variant + "-3-mirrored-zoom4");
    page->editor()->view_controls()->fit_button()->click();
    shoot(variant + "-4-mirrored");
    w.resize(w.minimumSize());
    shoot(variant + "-5-minimum-size");
    // The markers stay switched off for the last picture as well.
    page->include_hits_box()->click();
    shoot(variant + "-6-markers-off-minimum-size");
    // Row 1 is the second video, which has no shots and no hits.
    page->review_list()->setCurrentRow(1);
    shoot(variant + "-7-no-hits-minimum-size");
  }

};

TEST_F(HitsPageScreenshots, Light) {
  theme_->apply(video_tools_app::ColorScheme::Light);
  tour("light");
}

TEST_F(HitsPageScreenshots, Dark) {
  theme_->apply(video_tools_app::ColorScheme::Dark);
  tour("dark");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
