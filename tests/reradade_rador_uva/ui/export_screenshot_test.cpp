// Screenshots of the export stage for looking at it, in both themes: ready to export, generating,
// and finished, at the default and the minimum window size. Runs only when VZ_SCREENSHOT_DIR names
// a folder, for example
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='ExportScreenshots*'

#include <QDir>
#include <QFile>

#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "video_tools_app/theme.hpp"
#include "screenshot_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Walks the window from two analysed videos to a finished export and takes a picture at each
// stage. Scripts stand in for both child programs, and the render script holds still until a go
// file appears, so the picture of a running export does not depend on timing. The theme is applied
// before the tour, and its name goes into the pictures, the script and the go file. Few results
// are checked, as the pictures are meant for the eye.
class ExportScreenshots : public testing::ScreenshotWindowTest {
 protected:
  // The file is flushed and closed when the function returns, so a script can read it right after
  // the call.
  void write(const QString& name, const QString& text) {
    QFile out(path(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
  }

  void tour(const QString& variant) {
    TimerExtractorWindow& w = window();
    const QStringList videos = {touch("Match 12/stage 1 - Plate rack.mp4"),
                                touch("Match 13/stage 1 - Plate rack.mp4")};
    QString manifest = QStringLiteral("{\"videos\": [");
    // Each record has two strings with 3 + 2 = 5 shots. Only the first carries its own mirror, and
    // the comma goes before the second record alone.
    for (int i = 0; i < videos.size(); ++i) {
      manifest += QStringLiteral(
                      "%1{\"source\": \"%2\", \"strings\": 2, \"shots\": 5, \"timer_data\": "
                      "\"S1: 1.52 0.31 0.29 (3) v\\nS2: 1.40 0.35 (2) v\", \"string_starts\": "
                      "[3.0, 21.0]%3}")
                      .arg(i ? "," : "", videos[i],
                           i ? QString() : QStringLiteral(", \"video_flip\": \"horizontal\""));
    }
    write("analysis.json", manifest + "]}");
    w.add_sources(videos);
    stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("analysis.json")));
    QTest::mouseClick(w.export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    w.workflow().complete_timer_confirmation();
    w.workflow().complete_review();
    w.workflow().visit(WorkflowStep::EXPORT);
    w.refresh_workflow_ui();
    // Taken before a folder is picked, so it shows the page with its starting choices.
    shoot(variant + "-export-0-ready");

    const QString folder = path("Finished videos");
    w.export_page()->folder_picker()->set_path(folder);
    select_item_data(w.export_page()->video_format(), "vertical");
    w.export_page()->default_correction()->horizontal_button()->click();
    // A render child that reports progress, waits for the test, then reports its outputs.
    const QString script = path("render-" + variant + ".sh");
    // Prints one progress line, then waits for the go file. After that it lists the job outputs as
    // generated without creating any video.
    write("render-" + variant + ".sh",
          QStringLiteral("#!/bin/sh\nmanifest=$2\n"
                         "echo 'Generating 1/2 · stage 1 - Plate rack.mp4 · vertical 9:16 center "
                         "crop · mirror left/right' >&2\n"
                         "while [ ! -f '%1' ]; do sleep 0.05; done\n"
                         "python3 -c 'import json,sys; p=sys.argv[1]; m=json.load(open(p)); "
                         "m[\"generated\"]=[j[\"output\"] for j in m[\"jobs\"]]; "
                         "json.dump(m, open(p, \"w\"))' \"$manifest\"\n")
              .arg(path("go-" + variant)));
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    w.set_child_program(script);
    QTest::mouseClick(w.generate_videos_button(), Qt::LeftButton);
    // An expectation and not an assertion, so that after a timeout the tour still writes the go
    // file that lets the script end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.status_label()->text().startsWith("Generating 1/2"); }, 10000));
    shoot(variant + "-export-1-generating");
    // Must be armed before the go file exists, since the closing message box can open as soon as
    // the script ends.
    const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("OK"));
    // The file is empty because the script tests only whether it exists.
    write("go-" + variant, QString());
    wait_idle();
    shoot(variant + "-export-2-generated");
    // Shrunk last, so that the earlier pictures keep the default size.
    w.resize(w.minimumSize());
    shoot(variant + "-export-3-generated-minimum-size");
  }

};

TEST_F(ExportScreenshots, Dark) {
  theme_->apply(video_tools_app::ColorScheme::Dark);
  tour("dark");
}

TEST_F(ExportScreenshots, Light) {
  theme_->apply(video_tools_app::ColorScheme::Light);
  tour("light");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
