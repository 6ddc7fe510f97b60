// The window frame, navigation and the reactions to child runs, driven like a user would.

#include "reradade_rador_uva/ui/main_window.hpp"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>

#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "video_tools_app/theme.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using testing::WindowTest;

// Two videos, each with one string of two shots; the second has no hits yet.
constexpr char kTwoVideoManifest[] = R"JSON({
  "combined": null,
  "combined_timer_data": "S1: 1.00 0.50 (2) a.mp4\nS2: 0.80 0.40 (2) b.mp4",
  "videos": [
    {"source": "%1", "output": null, "strings": 1, "shots": 2,
     "timer_data": "S1: 1.00 0.50 (2) a.mp4", "string_starts": [2.0], "shot_times": [3.0, 3.5],
     "hits": [{"timestamp": 3.0, "x": 0.2, "y": 0.3, "value": "C", "reviewed": true}]},
    {"source": "%2", "output": null, "strings": 1, "shots": 2,
     "timer_data": "S1: 0.80 0.40 (2) b.mp4", "string_starts": [1.0], "shot_times": [1.8, 2.2]}
  ]
})JSON";

// Gives tests that need results a common starting point: a finished analysis of two videos, with
// the window already moved on from the video stage. Callers wrap analyse_two_videos() in
// ASSERT_NO_FATAL_FAILURE, because an ASSERT that fails in a helper returns from the helper alone;
// without the wrapper the test would run on with no results.
class MainWindowTest : public WindowTest {
 protected:
  // Adds a.mp4 and b.mp4 and runs a stand-in analysis that reports both and succeeds.
  void analyse_two_videos() {
    const QString a = touch("videos/a.mp4");
    const QString b = touch("videos/b.mp4");
    QFile manifest_text(path("manifest.json"));
    ASSERT_TRUE(manifest_text.open(QIODevice::WriteOnly));
    // The two-argument arg() fills %1 and %2 in one pass, so a path that itself held "%2" would
    // not be replaced a second time, as it would with two chained calls.
    manifest_text.write(QString::fromUtf8(kTwoVideoManifest).arg(a, b).toUtf8());
    // Closed before the child starts, so that buffered bytes are on disk when the script copies
    // the file.
    manifest_text.close();
    // The shell expands $manifest itself, so the script can copy the prepared answer to wherever
    // the manifest is expected. The single quotes keep a path with spaces in one piece.
    stand_in(QStringLiteral("echo 'Analyzing a…' >&2\necho 'Analyzing b…' >&2\n"
                            "cp '%1' \"$manifest\"")
                 .arg(path("manifest.json")));
    // The sources come first: without them the Analyze button is disabled and the click would do
    // nothing.
    window().add_sources({a, b});
    QTest::mouseClick(window().export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
  }
};

TEST_F(MainWindowTest, StartsOnTheVideoStageWithOnlyTheFirstStageOpen) {
  TimerExtractorWindow& w = window();
  EXPECT_EQ(w.windowTitle(), "Vuzudera Zodezo");
  EXPECT_EQ(w.minimumSize(), QSize(1180, 680));
  EXPECT_EQ(w.page_stack()->currentIndex(), 0);
  EXPECT_EQ(w.status_label()->text(), "Add videos to begin");
  EXPECT_FALSE(w.back_button()->isEnabled());
  EXPECT_FALSE(w.export_button()->isEnabled());
  EXPECT_EQ(w.export_button()->text(), "Analyze");
  EXPECT_TRUE(w.stage_button(0)->isEnabled());
  // Printing i names the stage that was wrongly open, which the bare condition would not tell.
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(w.stage_button(i)->isEnabled()) << i;
  EXPECT_EQ(w.stage_button(0)->text(), "1  Select && Analyze");  // shown as one "&"
  EXPECT_TRUE(w.stage_button(0)->property("current").toBool());
  // isHidden() asks about the log view's own state; !isVisible() would also hold if merely a
  // parent were hidden.
  EXPECT_TRUE(w.log_view()->isHidden());

  // Help: "How to Use…", a separator, then the licences.
  QMenu* help = w.menuBar()->findChild<QMenu*>();
  ASSERT_TRUE(help);
  const QList<QAction*> actions = help->actions();
  // Stops the test before the indexing below could run past the end of the list. Separators are
  // actions too, so they count in the positions.
  ASSERT_GE(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "How to Use…");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Open Source Licenses…");
}

TEST_F(MainWindowTest, StatusAndSummaryCountVideosWithTheRightNoun) {
  TimerExtractorWindow& w = window();
  w.add_sources({touch("one/a.mp4")});
  EXPECT_EQ(w.status_label()->text(), "1 video selected");
  EXPECT_EQ(w.sources_page()->summary(), "1 video selected");
  EXPECT_TRUE(w.sources_page()->remove_all_button()->isEnabled());
  // The upper-case extension is accepted and the text file is passed over: 1 + 1 gives 2 videos,
  // not 3.
  w.add_sources({touch("one/b.MOV"), touch("one/notes.txt")});
  EXPECT_EQ(w.status_label()->text(), "2 videos selected");
  EXPECT_EQ(w.sources_page()->summary(), "2 videos selected");
  EXPECT_TRUE(w.export_button()->isEnabled());

  // "Remove" needs a selection; it then asks before it removes.
  auto* remove = w.findChild<QPushButton*>("removeSourcesButton");
  ASSERT_TRUE(remove);
  EXPECT_FALSE(remove->isEnabled());
  w.sources_page()->source_list()->setCurrentRow(1);
  EXPECT_TRUE(remove->isEnabled());
  // The answer is prepared before the click, because a modal box runs its own event loop and the
  // click returns only after the box has closed.
  const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("Yes"));
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_TRUE(box->shown);
  EXPECT_EQ(w.status_label()->text(), "1 video selected");
}

TEST_F(MainWindowTest, ControlsAreDisabledWhileAChildRuns) {
  TimerExtractorWindow& w = window();
  const QString marker = path("started");
  // The marker file shows that a child has started. The sleep of 30 s outlasts the 10 s wait
  // below, so the child is still there when the controls are examined.
  stand_in(QStringLiteral("touch '%1'\necho 'Analyzing a…' >&2\nsleep 30").arg(marker));
  w.add_sources({touch("a.mp4"), touch("b.mp4")});
  QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
  // Waiting for the child's own line, not just for the run to begin, makes sure that its output
  // has been read before the states of the videos are compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.status_label()->text() == "Analyzing a…"; }, 10000));
  EXPECT_TRUE(w.run_in_progress());
  // One progress line has arrived, so the first video is being worked on and the second still
  // waits its turn.
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(path("a.mp4")), "Analyzing");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(path("b.mp4")), "Queued");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(w.stage_button(i)->isEnabled()) << i;
  EXPECT_FALSE(w.back_button()->isEnabled());
  EXPECT_FALSE(w.export_button()->isEnabled());
  EXPECT_TRUE(w.cancel_button()->isVisible());

  // A second Ctrl+Return starts nothing: the same child keeps running.
  QFile::remove(marker);
  // The marker was removed just before, so a second child would give itself away by creating it
  // again.
  QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
  // That nothing happens cannot be waited for as a condition, hence a fixed pause in which a new
  // child would have time to touch the marker.
  QTest::qWait(300);
  EXPECT_FALSE(QFile::exists(marker));

  QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle(10000));
  // sh ends on the termination signal with a non-zero status, which counts as a failure; its
  // last line is a progress line, not a reason.
  EXPECT_EQ(w.status_label()->text(), "Analysis failed · see the log");
  EXPECT_FALSE(w.cancel_button()->isVisible());
  // A failed run stays at ANALYZE with no results, and the button is enabled again so that the
  // user can retry at once.
  EXPECT_EQ(w.workflow().current, WorkflowStep::ANALYZE);
  EXPECT_TRUE(w.results().empty());
  EXPECT_TRUE(w.export_button()->isEnabled());
}

TEST_F(MainWindowTest, EndOfAFailedOrCancelledRun) {
  TimerExtractorWindow& w = window();
  w.add_sources({touch("a.mp4")});

  // The last line on standard error becomes the reason shown after "Analysis failed · ".
  stand_in(QStringLiteral("echo 'The analysis failed on purpose.' >&2\nexit 2"));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(w.status_label()->text(), "Analysis failed · The analysis failed on purpose.");
  // A failure opens the log without a click, and the button's text follows, so the first click on
  // it hides the log.
  EXPECT_TRUE(w.log_view()->isVisible());
  EXPECT_EQ(w.log_button()->text(), "Hide log");
  EXPECT_TRUE(w.log_view()->toPlainText().contains("The analysis failed on purpose."));
  EXPECT_TRUE(w.log_view()->toPlainText().startsWith("Starting shared timer and shot analysis…"));
  QTest::mouseClick(w.log_button(), Qt::LeftButton);
  EXPECT_TRUE(w.log_view()->isHidden());
  EXPECT_EQ(w.log_button()->text(), "Show log");

  // A child that ends cleanly on the termination request was cancelled, not failed.
  stand_in(QStringLiteral("trap 'exit 0' TERM\necho 'Analyzing a…' >&2\n"
                          "while true; do sleep 0.05; done"));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  // This line is printed after the trap is set, so seeing it proves that the handler is in place.
  // A cancel sent earlier could end the shell with a failure status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.status_label()->text() == "Analyzing a…"; }, 10000));
  QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(w.status_label()->text(), "Cancelled");
}

// The status keeps at most 120 characters of a line; what does not fit the bar is elided, and the
// tooltip carries what was kept.
TEST_F(MainWindowTest, LongOutputLinesAreCutTo120CharactersAndElidedInTheStatus) {
  TimerExtractorWindow& w = window();
  w.resize(900, w.height());
  w.add_sources({touch("a.mp4")});
  const QString long_line = QString(200, u'x');
  // The blank line and the line of spaces come last but must not replace the x's in the status.
  // The sleep leaves time to examine the status before the failure message takes its place.
  stand_in(QStringLiteral("printf 'first\\n%1\\n\\n   \\n' >&2\nsleep 0.3\nexit 3").arg(long_line));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  // Waits on full_text(), since text() holds the elided form that depends on the width of the bar.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.status_label()->full_text().startsWith("xxx"); }, 10000));
  EXPECT_EQ(w.status_label()->full_text(), QString(120, u'x'));
  EXPECT_EQ(w.status_label()->toolTip(), QString(120, u'x'));
  // 0x2026 is the ellipsis character. The shown text is shorter than the 120 characters kept, so
  // it was cut twice: first by length, then by width.
  EXPECT_TRUE(w.status_label()->text().endsWith(QChar(0x2026))) << w.status_label()->text().toStdString();
  EXPECT_LT(w.status_label()->text().size(), 120);
  EXPECT_EQ(w.status_label()->objectName(), "workflowStatus");
  ASSERT_TRUE(wait_idle());
  // The limit applies to the status alone: the log has all 200 characters.
  EXPECT_TRUE(w.log_view()->toPlainText().contains(long_line));
}

TEST_F(MainWindowTest, AnalysisLeadsToTheTimerStageAndBackGoesWhereTheStagesSay) {
  ASSERT_NO_FATAL_FAILURE(analyse_two_videos());
  TimerExtractorWindow& w = window();
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  EXPECT_EQ(w.page_stack()->currentIndex(), 1);
  EXPECT_EQ(w.status_label()->text(), "Finished · 2 videos · kept in app");
  EXPECT_EQ(w.stage_button(0)->text(), "✓  Select && Analyze");
  EXPECT_TRUE(w.stage_button(1)->property("current").toBool());
  EXPECT_TRUE(w.stage_button(2)->isEnabled());  // timers need not be confirmed to enter
  EXPECT_FALSE(w.stage_button(3)->isEnabled());
  EXPECT_TRUE(w.timing_continue_button()->isDefault());

  // Stage button 3 confirms the timers on the way.
  QTest::mouseClick(w.stage_button(2), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::ADD_HITS);
  EXPECT_TRUE(w.workflow().timers_confirmed);
  EXPECT_EQ(w.stage_button(1)->text(), "✓  Confirm Timers");
  // The count follows the shots, not the hit entries of the manifest: 2 + 2 shots give 4 hits,
  // although the manifest lists a single hit, for a.mp4.
  EXPECT_EQ(w.status_label()->text(), "4 hits · timers ready");
  // Continuing does not wait for every hit to be reviewed; the manifest marks just one as such.
  EXPECT_TRUE(w.review_continue_button()->isEnabled());
  QTest::mouseClick(w.review_continue_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::EXPORT);
  EXPECT_EQ(w.status_label()->text(), "Timing and hits ready to export");
  EXPECT_TRUE(w.generate_videos_button()->isEnabled());
  EXPECT_EQ(w.generate_videos_button()->text(), "Export Videos");

  // Back walks one stage at a time: EXPORT, ADD_HITS, CONFIRM_TIMERS, then VIDEOS. It ends at
  // VIDEOS, not at ANALYZE, and has nowhere further to go from there.
  QTest::mouseClick(w.back_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::ADD_HITS);
  EXPECT_EQ(w.status_label()->text(), "Ready to export");
  QTest::mouseClick(w.back_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  QTest::mouseClick(w.back_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::VIDEOS);
  EXPECT_EQ(w.page_stack()->currentIndex(), 0);
  EXPECT_FALSE(w.back_button()->isEnabled());
  // The results stay: the primary button now continues instead of analysing again.
  EXPECT_EQ(w.export_button()->text(), "Continue to Confirm Timers");
  // No wait follows this click: the stage changes at once because no child is started.
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
}

TEST_F(MainWindowTest, TheTutorialSettingHidesItAtStartButNotFromHelp) {
  // Written before the window is asked whether to show the tutorial. Both sides use the
  // application's default QSettings, so the value set here is the one that is read.
  QSettings().setValue(QString::fromLatin1(TUTORIAL_HIDDEN_SETTING), true);
  TimerExtractorWindow& w = window();
  EXPECT_FALSE(w.show_startup_tutorial_if_needed());

  // Help ▸ How to Use… shows it with the box ticked; clearing the box makes it show at start.
  bool seen_ticked = false;
  // Queued before the menu action is triggered, because trigger() blocks in the dialog's event
  // loop. The timer fires inside that loop; queued afterwards, it would never get to close the
  // dialog.
  QTimer::singleShot(0, [&] {
    // An ASSERT in a lambda leaves the lambda alone, so seen_ticked stays false in that case and
    // the check after trigger() fails as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return qobject_cast<HowToTutorialDialog*>(QApplication::activeModalWidget()); }));
    auto* dialog = qobject_cast<HowToTutorialDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    seen_ticked = dialog->do_not_show_again->isChecked();
    dialog->do_not_show_again->setChecked(false);
    dialog->accept();
  });
  // Returns after the dialog has closed, so the locals captured by reference are still alive and
  // seen_ticked is final.
  w.menuBar()->findChild<QMenu*>()->actions().front()->trigger();
  EXPECT_TRUE(seen_ticked);
  EXPECT_FALSE(QSettings().value(QString::fromLatin1(TUTORIAL_HIDDEN_SETTING)).toBool());

  QTimer::singleShot(0, [] {
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return qobject_cast<HowToTutorialDialog*>(QApplication::activeModalWidget()); }));
    if (auto* dialog = qobject_cast<HowToTutorialDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
    }
  });
  // The result says that the tutorial was shown, not how it was closed: this one is dismissed with
  // reject() and still counts.
  EXPECT_TRUE(w.show_startup_tutorial_if_needed());
}

TEST_F(MainWindowTest, ResizingChangesTheSourceListHeight) {
  TimerExtractorWindow& w = window();
  w.resize(1180, 700);
  // Lets the resize and the layout it causes be processed before the height is read.
  QTest::qWait(50);
  EXPECT_EQ(w.sources_page()->source_list()->minimumHeight(), 230);
  w.resize(1180, 900);
  QTest::qWait(50);
  if (w.height() >= 850) {  // the screen may be too small for this height
    EXPECT_EQ(w.sources_page()->source_list()->minimumHeight(), 330);
  }
}

TEST_F(MainWindowTest, AdvancedDetectionFitsItsColumnAtTheMinimumSize) {
  // The application's font and style sheet decide the widths; put back what other tests expect.
  const QString sheet = qApp->styleSheet();
  const QFont font = QApplication::font();
  QApplication::setFont(video_tools_app::application_font());
  // Applied before the widths are measured, so that they are those of the real look and not of the
  // plain test style.
  qApp->setStyleSheet(video_tools_app::application_stylesheet(
      QString::fromLatin1(video_tools_app::TIMER_THEME), false));
  TimerExtractorWindow& w = window();
  // The minimum size is the narrowest the window can get, so what fits here fits at larger sizes
  // too.
  w.resize(w.minimumSize());
  AnalysisPanel* panel = w.analysis_panel();
  DetectionSettings* detection = panel->detection();
  panel->tabs()->setCurrentIndex(1);
  QTest::qWait(100);
  auto* scroll = qobject_cast<QScrollArea*>(panel->tabs()->currentWidget());
  ASSERT_TRUE(scroll);
  // Nothing is cut off on the right: the tab scrolls up and down only.
  EXPECT_LE(detection->width(), scroll->viewport()->width());

  // The long switch wraps its text in a label; a click on the text toggles it, like a check
  // box's own text, and the box keeps the text for screen readers.
  QCheckBox* review = detection->timer_review_model;
  EXPECT_EQ(review->accessibleName(), "Suggest annotator-trained review candidates");
  // The label lies beside the check box under the same parent, not inside it, so the search starts
  // at the parent.
  auto* label = review->parentWidget()->findChild<QLabel*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Suggest annotator-trained review candidates");
  ASSERT_TRUE(review->isChecked());
  scroll->ensureWidgetVisible(label);
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_FALSE(review->isChecked());
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_TRUE(review->isChecked());

  qApp->setStyleSheet(sheet);
  QApplication::setFont(font);
}

TEST_F(MainWindowTest, WithoutFfmpegAnalysisStaysOffAndTheWarningNamesWhatIsMissing) {
  const QByteArray path_before = qgetenv("PATH");
  QDir().mkpath(path("empty-bin"));
  // An existing but empty directory makes every program lookup fail. PATH belongs to the whole
  // process, so the old value is saved above and put back below.
  qputenv("PATH", path("empty-bin").toUtf8());
  TimerExtractorWindow& w = window();
  w.add_sources({touch("a.mp4")});
  EXPECT_FALSE(w.export_button()->isEnabled());
  EXPECT_EQ(w.export_button()->toolTip(),
            "FFmpeg provides the video and audio decoding used by the shared detector.");
  const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("OK"));
  EXPECT_TRUE(w.show_missing_tools_warning());
  // Put back before the last call, which must look for the programs again instead of remembering
  // the earlier result.
  qputenv("PATH", path_before);
  EXPECT_EQ(box->title, "Missing video tools");
  EXPECT_EQ(box->text,
            "FFmpeg and FFprobe are required before you can analyze or generate videos.\n\n"
            "Install FFmpeg and make sure FFmpeg and FFprobe are on PATH.\n\n"
            "Missing: FFmpeg, FFprobe");
  EXPECT_FALSE(w.show_missing_tools_warning());  // both found again
}

TEST_F(MainWindowTest, ReorderingTheSourcesAfterAnAnalysisDiscardsTheResults) {
  ASSERT_NO_FATAL_FAILURE(analyse_two_videos());
  TimerExtractorWindow& w = window();
  ASSERT_FALSE(w.results().empty());
  auto* list = w.sources_page()->source_list();
  // Moves row 1 to before row 0, so the list becomes b, a. Going through the model gives the same
  // kind of change as a reorder in the list.
  list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
  // The same two videos are still listed, but a change of order alone is enough to drop the
  // results.
  EXPECT_TRUE(w.results().empty());
  EXPECT_EQ(w.workflow().current, WorkflowStep::VIDEOS);
  EXPECT_EQ(w.status_label()->text(), "2 videos selected");
  // The analysis panel follows the new order, and b.mp4 is back to waiting for an analysis.
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(0)->text(), "b.mp4\nReady to find shots");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
