// The analysis run: progress per video, loading the result manifest into result records, and one
// run of the real export command on a generated video.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "reradade_rador_uva/ui/analysis_list.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/desktop_app.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/result_record.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "support/process_runner.hpp"
#include "support/test_media.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using testing::WindowTest;
using video_tools_app::PATH_DETAIL_ROLE;

// QListWidget::item gives a null pointer for a row outside the list, so the row must exist. The
// text holds name and state on two lines, as in "a.mp4\nQueued".
QString row_text(const QListWidget& list, int row) { return list.item(row)->text(); }

// The child's lines name a video without folder or extension, so "a" fits three of these rows: two
// files a.mp4 and one a.mov. The test pins that the first of them is marked and the others stay as
// they were.
TEST(AnalysisListTest, ProgressLinesMarkTheFirstRowWithTheirName) {
  AnalysisList list;
  list.prepare({"/m/one/a.mp4", "/m/two/a.mp4", "/m/a.mov", "/m/b.mp4"});
  EXPECT_EQ(row_text(list, 0), "a.mp4\nReady to find shots");
  EXPECT_EQ(list.state_of("/m/b.mp4"), "Ready");
  list.set_all_states("Queued");

  // A line may carry several progress lines, or other text; the name has no extension.
  list.follow_output("Probing\nAnalyzing a…\n");
  EXPECT_EQ(row_text(list, 0), "a.mp4\nAnalyzing");
  EXPECT_EQ(row_text(list, 1), "a.mp4\nQueued");
  EXPECT_EQ(row_text(list, 2), "a.mov\nQueued");
  // This chunk ends a line with "\r\n" and leaves its last line without an end. Both lines must
  // still count: row 0 completes and b starts.
  list.follow_output("Detected 3 shot(s) in a.\r\nAnalyzing b…");
  EXPECT_EQ(row_text(list, 0), "a.mp4\nComplete");
  EXPECT_EQ(row_text(list, 3), "b.mp4\nAnalyzing");
  // A new "Analyzing" line ends the row that was running even when its own name fits no row, so b
  // is complete after it.
  list.follow_output("Analyzing nothing-like-it…\n");
  EXPECT_EQ(row_text(list, 3), "b.mp4\nComplete");

  list.set_all_states("Complete");
  for (int row = 0; row < list.count(); ++row) EXPECT_TRUE(row_text(list, row).endsWith("Complete"));

  // The name is what stands between "Analyzing " and the single character "…". Three full stops
  // are not that character, so the last case gives an empty name.
  EXPECT_EQ(analyzing_line_name("Analyzing stage 2…"), "stage 2");
  EXPECT_EQ(analyzing_line_name("Analyzing …"), "");
  EXPECT_EQ(analyzing_line_name("Analyzing stage 2..."), "");
}

TEST(CommandLineSourcesTest, KeepsExistingFilesAndFoldersAsAbsolutePaths) {
  QTemporaryDir dir;
  // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
  // the statement, so the path exists when the arguments are checked.
  QFile(dir.filePath("run.mp4")).open(QIODevice::WriteOnly);
  const QStringList sources = command_line_sources(
      {dir.filePath("run.mp4"), dir.path(), dir.filePath("missing.mp4"), "--verbose", ""});
  // The order of the arguments is kept, and a folder stays one entry. The missing file, the option
  // and the empty argument are dropped without an error.
  EXPECT_EQ(sources, (QStringList{QFileInfo(dir.filePath("run.mp4")).absoluteFilePath(),
                                  QFileInfo(dir.path()).absoluteFilePath()}));
}

// Runs the window against a manifest prepared by the test. write_manifest_source has to come
// first, because the script of run_stand_in copies that file to the place the window chose;
// written_manifest then tells where that place was, so that a test can check that the window
// cleaned it up.
class AnalysisRunTest : public WindowTest {
 protected:
  // Returns void because ASSERT_TRUE leaves the function with a plain return. The QFile closes
  // when it goes out of scope, so the child later reads the whole text.
  void write_manifest_source(const QString& text) {
    QFile out(path("manifest.json"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
  }
  // The script copies the manifest before it prints and exits, so the window finds results even
  // with a failing exit status. The paths and last_line stand between single quotes in the shell
  // text and must not contain one. run_stand_in(1, "x") writes x to the error output and exits
  // with 1.
  void run_stand_in(int exit_status = 0, const QString& last_line = QString()) {
    stand_in(QStringLiteral("cp '%1' \"$manifest\"\necho \"$manifest\" > '%2'\n"
                            "echo '%3' >&2\nexit %4")
                 .arg(path("manifest.json"), path("manifest-path"), last_line)
                 .arg(exit_status));
    // The script has to be in place before this click, which starts the run. A failed assertion
    // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    QTest::mouseClick(window().export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
  }
  // The path comes from the side file the script wrote, since the window picks a place the test
  // does not know beforehand. trimmed() takes off the newline of echo. A function that returns a
  // value cannot use ASSERT, so a missing side file is reported and an empty path returned.
  QString written_manifest() {
    QFile in(path("manifest-path"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QString::fromUtf8(in.readAll()).trimmed();
  }
};

TEST_F(AnalysisRunTest, LoadsRecordsWithHitsThresholdsAndDetailLines) {
  const QString a = touch("a.mp4");
  const QString b = touch("b.mp4");
  const QString combined = touch("out/vuzudera-timer-data.txt");
  // b's timer data has two strings but one start: it cannot carry hits.
  write_manifest_source(QStringLiteral(R"({
    "combined": "%3", "combined_timer_data": "S1: 1.00 (1) a.mp4",
    "videos": [
      {"source": "%1", "output": "%3", "strings": 1, "shots": 1,
       "timer_data": "S1: 1.00 (1) a.mp4", "string_starts": [2.0], "video_flip": "horizontal",
       "hits": [{"timestamp": 3.0, "value": "D", "reviewed": true}]},
      {"source": "%2", "output": "%3", "strings": 2, "shots": 2, "shot_recovery_threshold": 0.4,
       "timer_data": "S1: 1.00 (1) b.mp4\nS2: 1.00 (1) b.mp4", "string_starts": [1.0],
       "hits": [{"timestamp": 2.0}]}
    ]})")
                            .arg(a, b, combined));
  TimerExtractorWindow& w = window();
  w.add_sources({a, b});
  ASSERT_NO_FATAL_FAILURE(run_stand_in());

  // Timing that cannot be used does not cost a video its record: b is loaded too, only without
  // hits.
  ASSERT_EQ(w.results().size(), 2u);
  const ResultRecord& first = w.results()[0];
  const ResultRecord& second = w.results()[1];
  // The manifest gives a no threshold, yet its record has the key after loading; b keeps the 0.4
  // it came with.
  EXPECT_TRUE(first.contains("shot_recovery_threshold"));
  EXPECT_EQ(second["shot_recovery_threshold"], 0.4);
  // One string starting at 2.0 with a shot after 1.00 puts the hit at 3.0, which is the timestamp
  // of the reviewed hit in the manifest.
  ASSERT_EQ(first["hits"].size(), 1u);
  EXPECT_EQ(first["hits"][0]["value"], "D");  // reviewed hits keep their value
  // The manifest has a hit for b, but it is dropped, because two strings need two starts and b has
  // one.
  EXPECT_TRUE(second["hits"].empty());
  EXPECT_EQ(w.status_label()->text(), "Finished · 2 videos · saved one file");
  EXPECT_EQ(w.combined_output(), combined);
  EXPECT_TRUE(w.export_page()->reveal_button()->isEnabled());
  EXPECT_EQ(w.export_page()->reveal_button()->text(), "Reveal results");
  EXPECT_FALSE(w.generate_videos_button()->isEnabled());  // b's timing is not usable

  // The detail line gets its mirror and hit parts only where the record has them, so the line of b
  // ends after the file name.
  auto* sources = w.sources_page()->source_list();
  EXPECT_EQ(sources->item(0)->data(PATH_DETAIL_ROLE).toString(),
            "1 timer string · 1 shot · vuzudera-timer-data.txt · mirror left/right · 1/1 hits "
            "reviewed");
  EXPECT_EQ(sources->item(1)->data(PATH_DETAIL_ROLE).toString(),
            "2 timer strings · 2 shots · vuzudera-timer-data.txt");
  EXPECT_EQ(w.sources_page()->summary(), "2 videos analyzed");
  EXPECT_EQ(w.analysis_panel()->summary(), "2 videos analyzed. Confirm the timers next.");
  EXPECT_EQ(sources->currentRow(), 0);
  // The window deletes the manifest once it has read it.
  EXPECT_FALSE(QFile::exists(written_manifest()));

  // A video added later needs Analyze; the analysed ones keep their results and rows.
  w.add_sources({touch("c.mp4")});
  // The results outlive the step back: the workflow returns to the videos page and counts the
  // analysis as open, while both records stay.
  EXPECT_EQ(w.results().size(), 2u);
  EXPECT_EQ(w.workflow().current, WorkflowStep::VIDEOS);
  EXPECT_FALSE(w.workflow().analysis_complete);
  EXPECT_FALSE(sources->item(0)->data(PATH_DETAIL_ROLE).toString().isEmpty());
  EXPECT_EQ(w.export_button()->text(), "Analyze New Video");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(0)->text(), "a.mp4\nComplete");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(2)->text(), "c.mp4\nReady to find shots");
}

TEST_F(AnalysisRunTest, AFailedVideoShowsItsReasonAndTheOthersGoOn) {
  const QString a = touch("a.mp4");
  const QString b = touch("b.mp4");
  const QString evidence = touch("manifest-evidence.f32le");
  write_manifest_source(QStringLiteral(R"({"candidate_evidence_file": "%3", "videos": [
      {"source": "%1", "strings": 1, "shots": 1, "timer_data": "S1: 1.00 (1) a.mp4",
       "string_starts": [2.0]},
      {"source": "%2", "strings": 0, "shots": 0, "timer_data": "", "string_starts": [],
       "failed": true, "failure": "b.mp4 is empty (0 bytes)."}]})")
                            .arg(a, b, evidence));
  TimerExtractorWindow& w = window();
  w.add_sources({a, b});
  // The exit status is 1, but the manifest is there and holds one good video, so its result must
  // be loaded all the same.
  ASSERT_NO_FATAL_FAILURE(run_stand_in(1, "1 of 2 videos could not be analyzed."));

  // A failed video gets no record. Its reason is shown in the analysis row and in the source row
  // instead.
  ASSERT_EQ(w.results().size(), 1u);
  EXPECT_EQ(result_source(w.results()[0]), a);
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  AnalysisList* list = w.analysis_panel()->analysis_list();
  EXPECT_EQ(list->state_of(a), "Complete");
  EXPECT_EQ(list->state_of(b), "Failed");
  EXPECT_EQ(row_text(*list, 1), "b.mp4\nFailed: b.mp4 is empty (0 bytes).");
  auto* sources = w.sources_page()->source_list();
  EXPECT_EQ(sources->item(1)->data(PATH_DETAIL_ROLE).toString(),
            "Failed: b.mp4 is empty (0 bytes).");
  // The first number counts the videos with a result and the failed ones are counted apart.
  // Without "combined" in the manifest the text says "kept in app".
  EXPECT_EQ(w.status_label()->text(), "Finished · 1 video · 1 failed · kept in app");
  EXPECT_TRUE(w.log_view()->isVisible());
  EXPECT_FALSE(QFile::exists(written_manifest()));

  // The evidence side file lives as long as the results: adding a video keeps them, closing the
  // window ends them.
  EXPECT_TRUE(QFile::exists(evidence));
  w.add_sources({touch("c.mp4")});
  EXPECT_TRUE(QFile::exists(evidence));
  reopen_window();
  EXPECT_FALSE(QFile::exists(evidence));
}

TEST_F(AnalysisRunTest, WhenEveryVideoFailedTheRunStaysOnTheFirstPage) {
  const QString a = touch("a.mp4");
  write_manifest_source(QStringLiteral(R"({"videos": [
      {"source": "%1", "failed": true, "failure": "a.mp4 has no sound track."}]})")
                            .arg(a));
  TimerExtractorWindow& w = window();
  w.add_sources({a});
  ASSERT_NO_FATAL_FAILURE(run_stand_in(1, "1 of 1 video could not be analyzed."));
  EXPECT_TRUE(w.results().empty());
  // Here no video gave a result, so the workflow does not move on to the timers as it does when at
  // least one succeeded.
  EXPECT_EQ(w.workflow().current, WorkflowStep::ANALYZE);
  EXPECT_FALSE(w.workflow().analysis_complete);
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(a), "Failed");
  // The reason is the child's last error line without its closing full stop.
  EXPECT_EQ(w.status_label()->text(), "Analysis failed · 1 of 1 video could not be analyzed");
  EXPECT_EQ(w.analysis_panel()->summary(), "No video could be analyzed. Each row says why.");
}

TEST_F(AnalysisRunTest, DefaultHitMarkerFromTheProfileGoesIntoNewHits) {
  const QString a = touch("a.mp4");
  write_manifest_source(QStringLiteral(R"({"videos": [
      {"source": "%1", "strings": 1, "shots": 2, "timer_data": "S1: 1.00 0.50 (2) a.mp4",
       "string_starts": [2.0]}]})")
                            .arg(a));
  TimerExtractorWindow& w = window();
  // The marker is picked before the run, because it is applied when the loaded records get their
  // hits. The manifest has none, so both shots get a new hit with the value "0".
  select_item_data(w.export_page()->default_hit_marker(), "0");
  w.add_sources({a});
  ASSERT_NO_FATAL_FAILURE(run_stand_in());
  ASSERT_EQ(w.results().size(), 1u);
  ASSERT_EQ(w.results()[0]["hits"].size(), 2u);
  for (const auto& hit : w.results()[0]["hits"]) EXPECT_EQ(hit["value"], "0");
  EXPECT_EQ(w.status_label()->text(), "Finished · 1 video · kept in app");
  EXPECT_FALSE(w.export_page()->reveal_button()->isEnabled());  // no "combined"
}

TEST_F(AnalysisRunTest, AnUnreadableManifestLeavesNoResultsButCompletesTheRun) {
  write_manifest_source(QStringLiteral("{ not json"));
  TimerExtractorWindow& w = window();
  w.add_sources({touch("a.mp4")});
  // The answer is arranged before the run, because the box opens while run_stand_in is still
  // waiting and somebody has to close it.
  const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("OK"));
  ASSERT_NO_FATAL_FAILURE(run_stand_in());
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->title, "Vuzudera Zodezo");
  EXPECT_TRUE(box->text.startsWith("Could not read export results: ")) << box->text.toStdString();
  // The manifest is deleted even when it could not be parsed.
  EXPECT_FALSE(QFile::exists(written_manifest()));
  EXPECT_TRUE(w.results().empty());
  // The child ended with 0, so the run counts as complete and moves on, though there are no
  // records.
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  EXPECT_EQ(w.status_label()->text(), "Finished · 0 videos · kept in app");
}

TEST_F(AnalysisRunTest, WarningsBeforeARunStartNothing) {
  TimerExtractorWindow& w = window();
  w.add_sources({touch("a.mp4")});
  const QString marker = path("ran");
  stand_in(QStringLiteral("touch '%1'").arg(marker));
  // Saving to a file with no path chosen is the input that must stop the run.
  w.analysis_panel()->save_file_box()->setChecked(true);
  w.analysis_panel()->output_picker()->set_path(QString());
  const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("OK"));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->shown; }, 5000));
  EXPECT_EQ(box->text, "Choose an output text file.");
  // A child started by mistake would need a moment to leave its mark, so the checks that nothing
  // happened wait a little.
  QTest::qWait(100);
  EXPECT_FALSE(w.run_in_progress());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(w.workflow().current, WorkflowStep::VIDEOS);
}

// The real export command on a generated video, started by the window as a child.
TEST_F(AnalysisRunTest, TheRealExportCommandBringsTheVideoToTheTimerStage) {
  // The space in the name checks that the path reaches the child as one argument and that the
  // progress line is matched on the full "stage 1".
  const QString video = path("stage 1.mp4");
  ASSERT_TRUE(vz_test::make_lavfi_video(video, 4.5, vz_test::beep_and_three_shots_expression()));
  // A copy from the card that never finished, beside the good video: it fails alone.
  const QString broken = touch("stage 2.mp4");
  TimerExtractorWindow& w = window();
  w.set_child_program(vz_test::binary_path());
  w.add_sources({video, broken});
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  // The limit of 240 s is for a real analysis. When it runs out or the stage is wrong, the log is
  // printed, as it holds the child's output.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.run_in_progress(); }, 240000))
      << w.log_view()->toPlainText().toStdString();
  ASSERT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS)
      << w.log_view()->toPlainText().toStdString();
  ASSERT_EQ(w.results().size(), 1u);
  EXPECT_TRUE(w.log_view()->toPlainText().contains("Analyzing stage 1…"));
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(video), "Complete");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(broken), "Failed");
  EXPECT_TRUE(w.results()[0].contains("timer_data"));
  EXPECT_EQ(w.status_label()->text(), "Finished · 1 video · 1 failed · kept in app");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
