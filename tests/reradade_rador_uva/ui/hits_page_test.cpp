// The hit review page: the embedded editor for the rail's video, saving its edits into the
// record, "Include hit markers", and detaching when another page replaces the hits.

#include "reradade_rador_uva/ui/hits_page.hpp"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "support/ffmpeg_media.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using video_tools_app::PATH_DETAIL_ROLE;

class HitsPageTest : public testing::WindowTest {
 protected:
  // Analyses a.mp4 (two hits, mirrored left to right), b.mp4 (one hit, no mirror chosen yet) and
  // c.mp4 (no hits, and no usable timing, so that the stage cannot be completed; left out unless
  // asked for) through a stand-in export child, then continues to the hit stage.
  void analyse_and_continue(const QString& a_source = QString(), bool with_c = true) {
    a = a_source.isEmpty() ? touch("a.mp4") : a_source;
    b = touch("b.mp4");
    c = touch("c.mp4");
    QFile manifest(path("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QStringLiteral(R"({"videos": [
      {"source": "%1", "strings": 1, "shots": 2, "timer_data": "S1: 1.00 0.50 (2) a.mp4",
       "string_starts": [0.5], "video_flip": "horizontal",
       "hits": [{"id": "s1-h1", "string_index": 0, "shot_index": 0, "timestamp": 1.5,
                 "x": 0.2, "y": 0.3, "value": "A", "color": "#2ECF73"},
                {"id": "s1-h2", "string_index": 0, "shot_index": 1, "timestamp": 2.0,
                 "x": 0.6, "y": 0.4, "value": "A", "color": "#2ECF73"}]},
      {"source": "%2", "strings": 1, "shots": 1, "timer_data": "S1: 1.00 (1) b.mp4",
       "string_starts": [1.0],
       "hits": [{"id": "s1-h1", "string_index": 0, "shot_index": 0, "timestamp": 2.0}]}%3]})")
                       .arg(a, b,
                            with_c ? QStringLiteral(R"(, {"source": "%1", "strings": 0, "shots": 0,
                                       "timer_data": "", "string_starts": [], "hits": []})")
                                         .arg(c)
                                   : QString())
                       .toUtf8());
    manifest.close();
    TimerExtractorWindow& w = window();
    w.export_page()->default_correction()->set_mode("vertical");
    w.add_sources(with_c ? QStringList{a, b, c} : QStringList{a, b});
    stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("manifest.json")));
    QTest::mouseClick(w.export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(w.results().size(), with_c ? 3u : 2u);
    QTest::mouseClick(w.timing_continue_button(), Qt::LeftButton);
    ASSERT_EQ(w.workflow().current, WorkflowStep::ADD_HITS);
  }

  HitsPage* page() { return window().findChild<HitsPage*>(); }
  ResultRecord& record(int index) { return window().results()[static_cast<std::size_t>(index)]; }

  QString a, b, c;
};

TEST_F(HitsPageTest, ShowsTheEditorOfTheRailsVideoWithItsOwnOrTheDefaultMirror) {
  ASSERT_NO_FATAL_FAILURE(analyse_and_continue());
  HitsPage* hits = page();
  ASSERT_NE(hits, nullptr);
  EXPECT_EQ(hits->review_list()->item(0)->text(), "a.mp4\n2 hits · timer ready");
  EXPECT_EQ(hits->review_list()->item(2)->text(), "c.mp4\n0 hits · timer ready");
  ASSERT_NE(hits->editor(), nullptr);
  EXPECT_EQ(hits->editor_source(), a);
  EXPECT_EQ(hits->editor()->edited_flip_mode(), "horizontal");
  EXPECT_EQ(hits->editor()->edited_hits().size(), 2u);
  EXPECT_TRUE(hits->placeholder()->isHidden());
  EXPECT_DOUBLE_EQ(hits->editor()->frame_view()->position().x(), 0.8);  // shown mirrored

  hits->review_list()->setCurrentRow(1);
  ASSERT_NE(hits->editor(), nullptr);
  EXPECT_EQ(hits->editor_source(), b);
  EXPECT_EQ(hits->editor()->edited_flip_mode(), "vertical");  // the export page's default
  EXPECT_EQ(record(0)["video_flip"], "horizontal");

  hits->review_list()->setCurrentRow(2);
  EXPECT_EQ(hits->editor(), nullptr);
  EXPECT_FALSE(hits->placeholder()->isHidden());
  EXPECT_EQ(hits->placeholder()->text(), "No hit markers were detected for this video.");
  // Leaving b saved its editor, but not the mirror it was only shown with: b still follows the
  // export page's default correction, which the shooter may change later.
  EXPECT_FALSE(record(1).contains("video_flip"));
  EXPECT_EQ(record(0)["video_flip"], "horizontal");

  // A mirror chosen in b's editor becomes b's own.
  hits->review_list()->setCurrentRow(1);
  ASSERT_NE(hits->editor(), nullptr);
  QTest::mouseClick(hits->editor()->view_controls()->flip_controls()->horizontal_button(),
                    Qt::LeftButton);
  EXPECT_EQ(record(1)["video_flip"], hits->editor()->edited_flip_mode().toStdString());
  EXPECT_NE(record(1)["video_flip"], "vertical");
}

TEST_F(HitsPageTest, EditsGoIntoTheRecordAndReopenTheHitStage) {
  ASSERT_NO_FATAL_FAILURE(analyse_and_continue({}, false));
  TimerExtractorWindow& w = window();
  QTest::mouseClick(w.review_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w.workflow().current, WorkflowStep::EXPORT);
  ASSERT_TRUE(w.workflow().hits_complete);
  QTest::mouseClick(w.back_button(), Qt::LeftButton);
  ASSERT_EQ(w.workflow().current, WorkflowStep::ADD_HITS);

  hit_editor::HitReviewWidget* editor = page()->editor();
  ASSERT_NE(editor, nullptr);
  auto* input = editor->inspector()->value_input();
  input->selectAll();
  QTest::keyClicks(input, "M");
  EXPECT_EQ(record(0)["hits"][0]["value"], "M");
  EXPECT_EQ(record(0)["hits"][0]["reviewed"], true);
  EXPECT_FALSE(w.workflow().hits_complete);
  EXPECT_TRUE(w.review_continue_button()->isEnabled());
  EXPECT_TRUE(w.sources_page()
                  ->source_list()
                  ->item(0)
                  ->data(PATH_DETAIL_ROLE)
                  .toString()
                  .endsWith("1/2 hits reviewed"));
  EXPECT_EQ(page()->editor(), editor);  // the window's refresh keeps the editor

  QTest::mouseClick(editor->view_controls()->flip_controls()->horizontal_button(), Qt::LeftButton);
  EXPECT_EQ(record(0)["video_flip"], "auto");
  QTest::mouseClick(w.review_continue_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::EXPORT);
  EXPECT_TRUE(w.workflow().hits_complete);
}

TEST_F(HitsPageTest, IncludeHitMarkersSwitchesTheEditorAndInvalidatesOnlyOnClicks) {
  ASSERT_NO_FATAL_FAILURE(analyse_and_continue({}, false));
  TimerExtractorWindow& w = window();
  HitsPage* hits = page();
  QCheckBox* box = hits->include_hits_box();
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(w.review_continue_button(), Qt::LeftButton);
  QTest::mouseClick(w.back_button(), Qt::LeftButton);
  ASSERT_TRUE(w.workflow().hits_complete);

  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(hits->editor_host()->isEnabled());
  EXPECT_FALSE(hits->editor()->isEnabled());
  EXPECT_EQ(box->toolTip(), "Include the reviewed hit markers in generated videos.");
  EXPECT_EQ(w.status_label()->text(), "Timers ready · hit markers disabled");
  EXPECT_FALSE(w.workflow().hits_complete);

  w.workflow().complete_review();
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(hits->editor()->isEnabled());
  EXPECT_FALSE(w.workflow().hits_complete);

  // A profile switches without reopening the stage.
  w.workflow().complete_review();
  hits->set_hits_enabled(false, false);
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(w.workflow().hits_complete);
}

TEST_F(HitsPageTest, ATimingEditElsewhereDetachesTheEditorAndTheNextShowRebuildsIt) {
  ASSERT_NO_FATAL_FAILURE(analyse_and_continue());
  TimerExtractorWindow& w = window();
  HitsPage* hits = page();
  hit_editor::HitReviewWidget* old_editor = hits->editor();
  ASSERT_NE(old_editor, nullptr);
  const QString frames = old_editor->frame_provider()->frames_directory();

  // The timer page replaces a's hits and tells this page to forget its editor's video.
  record(0)["hits"][0]["value"] = "D";
  record(0)["hits"][0]["reviewed"] = true;
  w.forget_hit_editor_source(a);
  EXPECT_TRUE(hits->editor_source().isEmpty());
  EXPECT_EQ(hits->editor(), old_editor);  // stays on the page until it shows a video again
  auto* input = old_editor->inspector()->value_input();
  input->selectAll();
  QTest::keyClicks(input, "C");
  EXPECT_EQ(record(0)["hits"][0]["value"], "D");  // a detached editor saves nothing

  w.refresh_workflow_ui();
  ASSERT_NE(hits->editor(), nullptr);
  EXPECT_NE(hits->editor(), old_editor);
  EXPECT_EQ(hits->editor_source(), a);
  EXPECT_EQ(hits->editor()->edited_hits()[0]["value"], "D");
  EXPECT_FALSE(QFile::exists(frames));  // the old editor's frames are gone
}

TEST_F(HitsPageTest, ShowsTheShotFrameOfARealVideo) {
  const QString video = path("real/a.mp4");
  QDir().mkpath(path("real"));
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "3", "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", video.toStdString()});
  ASSERT_NO_FATAL_FAILURE(analyse_and_continue(video));
  ASSERT_NE(page()->editor(), nullptr);
  EXPECT_EQ(page()->editor()->frame_view()->frame().size(), QSize(1280, 720));
}

}  // namespace
}  // namespace reradade_rador_uva::ui
