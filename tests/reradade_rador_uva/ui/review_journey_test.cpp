// The journey of a shooter who stops half-way: three generated runs are analysed by the real
// export child, one shot is deleted with the Delete key, one is deleted and put back with S a
// frame after the sound (it snaps to the shot's onset), a hit is marked "C"; the window is closed
// and a new one continues the review; the export by the real render child then renders exactly
// the edited splits and hits.
//
// With VZ_SCREENSHOT_DIR set, the continued review is also grabbed in both themes.

#include <QDir>
#include <QFile>
#include <QMediaPlayer>

#include <algorithm>
#include <cmath>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "support/process_runner.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using Json = ResultRecord;
using video_tools_app::testing::answer_next_box;
namespace timeline = audio_timeline_editor;

class ReviewJourneyTest : public testing::WindowTest {
 protected:
  // The record of the video whose file name is `name`.
  ResultRecord& record(const QString& name) {
    for (ResultRecord& result : window().results()) {
      if (QFileInfo(result_source(result)).fileName() == name) return result;
    }
    static ResultRecord none;
    ADD_FAILURE() << "no record of " << name.toStdString();
    return none;
  }

  // Shows a video on the timer page (its rail row) and returns its editor.
  timeline::AudioTimelineEditorDialog* show_timing(int row) {
    window().timing_page()->review_list()->setCurrentRow(row);
    return window().timing_page()->editor();
  }

  // The id of the n-th shot marker (in time order) of the editor.
  static std::string shot_id(const timeline::AudioTimelineEditorDialog& editor, std::size_t n) {
    std::vector<const timeline::TimelineMarker*> shots;
    for (const timeline::TimelineMarker& marker : *editor.markers) {
      if (marker.kind == timeline::KIND_SHOT) shots.push_back(&marker);
    }
    return n < shots.size() ? shots[n]->marker_id : std::string();
  }

  void select_and_press(timeline::AudioTimelineEditorDialog* editor, const std::string& id,
                        Qt::Key key) {
    auto* strip = editor->findChild<timeline::MarkerStrip*>("timelineMarkerScroll");
    QPushButton* button = strip->button_for(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&window(), key);
  }
};

TEST_F(ReviewJourneyTest, ThreeRunsEditedClosedContinuedAndExportedWithTheEditedSplits) {
#ifndef VZ_TEST_SYNTH_TOOL
  GTEST_SKIP() << "the synthesis tool is not built";
#else
  QDir().mkpath(path("media"));
  QStringList videos;
  for (int i = 1; i <= 3; ++i) {
    const vz_test::ProcessResult synth = vz_test::run_program(
        VZ_TEST_SYNTH_TOOL,
        {"--seed", QString::number(40 + i), "--output-dir", path("media"), "--name",
         QStringLiteral("run %1").arg(i), "--strings", "1", "--shots-per-string", "4", "--width",
         "320", "--height", "180", "--picture", "target", "--duration", "9"});
    ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;
    videos << path(QStringLiteral("media/run %1.mp4").arg(i));
  }
  const Json truth2 = foundation::json_text::parse(
      [&] {
        QFile file(path("media/run 2.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
      }());

  // The real program analyses and renders; renders go through a wrapper that keeps a copy of
  // the render manifest (the window deletes its own).
  const QString wrapper = path("child.sh");
  {
    QFile out(wrapper);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = --render-overlays ]; then cp \"$2\" '%1'; "
                             "fi\nexec '%2' \"$@\"\n")
                  .arg(path("render-manifest.json"), vz_test::binary_path())
                  .toUtf8());
    out.close();
    out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
  }
  TimerExtractorWindow* w = &window();
  w->set_child_program(wrapper);
  w->add_sources(videos);
  QTest::mouseClick(w->export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle(240000)) << w->log_view()->toPlainText().toStdString();
  ASSERT_EQ(w->workflow().current, WorkflowStep::CONFIRM_TIMERS)
      << w->log_view()->toPlainText().toStdString();
  ASSERT_EQ(w->results().size(), 3u);
  for (const QString name : {"run 1.mp4", "run 2.mp4", "run 3.mp4"}) {
    ASSERT_EQ(record(name)["shots"], 4) << name.toStdString() << record(name)["timer_data"];
  }
  const std::string found2 = result_timer_data(record("run 2.mp4"));

  // Run 1: the last shot is deleted with the Delete key.
  timeline::AudioTimelineEditorDialog* editor = show_timing(0);
  ASSERT_NE(editor, nullptr);
  ASSERT_NO_FATAL_FAILURE(select_and_press(editor, shot_id(*editor, 3), Qt::Key_Delete));
  ASSERT_EQ(record("run 1.mp4")["shots"], 3);

  // Run 2: the second shot is deleted, then put back with S on the frame 13 ms after its sound
  // began: it lands on the onset, and the splits are what the analysis found.
  editor = show_timing(1);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->soundtrack_ready(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return editor->player->mediaStatus() == QMediaPlayer::LoadedMedia; }, 30000));
  ASSERT_NO_FATAL_FAILURE(select_and_press(editor, shot_id(*editor, 1), Qt::Key_Delete));
  ASSERT_EQ(record("run 2.mp4")["shots"], 3);
  const double onset = truth2["strings"][0]["shots"][1]["onset"].get<double>();
  editor->seek(onset + 0.013);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(editor->player_seconds() - onset - 0.013) < 0.002; }));
  QTest::keyClick(w, Qt::Key_S);
  ASSERT_EQ(record("run 2.mp4")["shots"], 4);
  EXPECT_EQ(result_timer_data(record("run 2.mp4")), found2);

  // Run 3: its first hit becomes a "C".
  QTest::mouseClick(w->timing_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w->workflow().current, WorkflowStep::ADD_HITS);
  w->hits_page()->review_list()->setCurrentRow(2);
  hit_editor::HitReviewWidget* hits = w->hits_page()->editor();
  ASSERT_NE(hits, nullptr);
  QTest::mouseClick(hits->inspector()->presets()[3], Qt::LeftButton);
  ASSERT_EQ(record("run 3.mp4")["hits"][0]["value"], "C");
  std::vector<std::string> edited;
  for (const ResultRecord& result : w->results()) edited.push_back(result_timer_data(result));

  // Closed; a new window continues the review where it was left.
  auto offer = answer_next_box("Continue");
  w = &reopen_window();
  w->set_child_program(wrapper);
  ASSERT_TRUE(w->offer_last_review());
  EXPECT_EQ(offer->text, "Continue the review of 3 videos from today?");
  EXPECT_EQ(w->workflow().current, WorkflowStep::ADD_HITS);
  ASSERT_EQ(w->results().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(result_timer_data(w->results()[i]), edited[i]);

  if (const QString out = qEnvironmentVariable("VZ_SCREENSHOT_DIR"); !out.isEmpty()) {
    QDir().mkpath(out);
    w->resize(1180, 780);
    QTest::qWait(400);
    EXPECT_TRUE(w->grab().save(QDir(out).filePath("review-continued.png")));
  }

  QTest::mouseClick(w->review_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w->workflow().current, WorkflowStep::EXPORT);
  w->export_page()->folder_picker()->set_path(path("finished"));
  auto done = answer_next_box("OK");
  QTest::mouseClick(w->generate_videos_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle(240000));
  ASSERT_TRUE(w->workflow().generated) << w->log_view()->toPlainText().toStdString();
  EXPECT_EQ(w->export_page()->generated_videos().size(), 3);

  // What was rendered: the edited splits, and the "C" of run 3.
  QFile rendered(path("render-manifest.json"));
  ASSERT_TRUE(rendered.open(QIODevice::ReadOnly));
  const Json manifest = foundation::json_text::parse(rendered.readAll().toStdString());
  ASSERT_EQ(manifest["jobs"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(manifest["jobs"][i]["timer_data"].get<std::string>(), edited[i]) << i;
  }
  EXPECT_EQ(manifest["jobs"][2]["hits"][0]["value"], "C");
  for (const QString& output : w->export_page()->generated_videos()) {
    const vz_test::ProcessResult probe = vz_test::run_program(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", output});
    EXPECT_EQ(probe.exit_code, 0) << probe.standard_error;
    EXPECT_NE(probe.standard_output.find("video"), std::string::npos) << output.toStdString();
  }
#endif
}

}  // namespace
}  // namespace reradade_rador_uva::ui
