// A review is never lost: edits made with real keys and clicks survive closing and reopening the
// window, adding a video, and undo and redo; an unreadable review file is put aside, a video that
// moved is reported, and closing asks only while a run is under way.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <chrono>
#include <filesystem>
#include <functional>

#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"
#include "reradade_rador_uva/review_file.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using audio_timeline_editor::MarkerStrip;
using video_tools_app::testing::answer_next_box;
using video_tools_app::testing::ShownBox;

// Two videos of one string of two shots each (a: 3.0 and 3.5 s, b: 1.8 and 2.2 s), unreviewed
// hits, 10 s long.
constexpr char kManifest[] = R"JSON({"videos": [%1]})JSON";
// The numbers agree with each other: the timer starts at 2.0, so the shot at 3.0 gives 1.00 and
// the one at 3.5 gives a split of 0.50. The tests address the marker buttons by the ids "s1-h1"
// and "s1-h2".
constexpr char kVideoA[] = R"JSON(
    {"source": "%1", "output": null, "strings": 1, "shots": 2, "duration": 10.0,
     "timer_data": "S1: 1.00 0.50 (2) a.mp4", "string_starts": [2.0], "shot_times": [3.0, 3.5],
     "hits": [{"id": "s1-h1", "string_index": 0, "shot_index": 0, "timestamp": 3.0},
              {"id": "s1-h2", "string_index": 0, "shot_index": 1, "timestamp": 3.5}]})JSON";
// Has no hits of its own in the manifest. The times are 1.8 - 1.0 = 0.80 and 2.2 - 1.8 = 0.40.
constexpr char kVideoB[] = R"JSON(
    {"source": "%1", "output": null, "strings": 1, "shots": 2, "duration": 10.0,
     "timer_data": "S1: 0.80 0.40 (2) b.mp4", "string_starts": [1.0], "shot_times": [1.8, 2.2]})JSON";
// A single shot, 2.5 - 0.5 = 2.00 after the start.
constexpr char kVideoC[] = R"JSON(
    {"source": "%1", "output": null, "strings": 1, "shots": 1, "duration": 10.0,
     "timer_data": "S1: 2.00 (1) c.mp4", "string_starts": [0.5], "shot_times": [2.5]})JSON";

// Answers the message boxes that open one after another, in this order.
void answer_boxes(QStringList buttons, std::vector<std::shared_ptr<ShownBox>>* shown) {
  // Each call takes one button off its own copy of the list, so the recursion ends here when none
  // are left.
  if (buttons.isEmpty()) return;
  auto box = answer_next_box(buttons.takeFirst());
  // Added when the answer is prepared, not when a box opens. The size of the list therefore tells
  // how far the chain has got, and ShownBox::shown tells whether the last box really appeared.
  shown->push_back(box);
  // A timer, because the boxes block the test in their own event loops; it keeps firing inside
  // those loops.
  auto* wait = new QTimer(qApp);
  wait->setInterval(10);
  // The shared pointer keeps the box's record alive in the lambda, but `shown` is a plain pointer:
  // the caller's vector must outlive the whole chain.
  QObject::connect(wait, &QTimer::timeout, wait, [wait, box, buttons, shown] {
    // The next answer is prepared only after this box has appeared and gone. Prepared earlier, it
    // could be spent on the box that is still open.
    if (!box->shown || QApplication::activeModalWidget() != nullptr) return;
    wait->stop();
    // deleteLater(), because this code runs in the timer's own signal. Deleting the timer directly
    // would destroy the lambda, with the captures that the next line uses, while it is running.
    wait->deleteLater();
    answer_boxes(buttons, shown);
  });
  wait->start();
}

// Runs analyses with prepared results, then edits them through real keys and clicks. Tests look a
// record up by its source each time instead of keeping a reference, since undo, a new analysis and
// reopening may replace the window's records.
class ReviewKeepingTest : public testing::WindowTest {
 protected:
  // Runs a stand-in analysis that reports the given videos (manifest entries) and succeeds;
  // returns the stand-in's script.
  QString analyse(const QStringList& entries) {
    // Numbered so that a second analysis in the same test has a manifest of its own:
    // manifest-1.json, then manifest-2.json.
    QFile manifest(path(QStringLiteral("manifest-%1.json").arg(++runs_)));
    EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The callers have already filled the %1 of each entry with its source; this fills the %1 of
    // the outer list with the entries, joined by commas.
    manifest.write(QString::fromUtf8(kManifest).arg(entries.join(u',')).toUtf8());
    manifest.close();
    const QString script = stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(manifest.fileName()));
    QTest::mouseClick(window().export_button(), Qt::LeftButton);
    // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(wait_idle());
    return script;
  }

  void analyse_a_and_b() {
    a_ = touch("videos/a.mp4");
    b_ = touch("videos/b.mp4");
    window().add_sources({a_, b_});
    analyse({QString::fromUtf8(kVideoA).arg(a_), QString::fromUtf8(kVideoB).arg(b_)});
    // Fatal, so callers wrap this helper in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(window().workflow().current, WorkflowStep::CONFIRM_TIMERS);
  }

  ResultRecord& record(const QString& source) {
    for (ResultRecord& result : window().results()) {
      if (result_has_source(result, source)) return result;
    }
    // Static, so that the returned reference stays valid when nothing matches. The failure is
    // recorded and the test goes on with an empty record.
    static ResultRecord none;
    ADD_FAILURE() << "no record of " << source.toStdString();
    return none;
  }
  std::string timer_data(const QString& source) { return result_timer_data(record(source)); }

  // Clicks the marker button of a marker on the timer page, then presses a key on the window.
  void select_marker_and_press(const std::string& id, Qt::Key key) {
    auto* editor = window().timing_page()->editor();
    ASSERT_NE(editor, nullptr);
    auto* strip = editor->findChild<MarkerStrip*>("timelineMarkerScroll");
    QPushButton* button = strip->button_for(id);
    // An id that is not on the strip fails here with its name instead of crashing in the click.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    // The click selects the marker; the key goes to the window, not to the button, so the window's
    // own handling of the key is part of what is tested.
    QTest::keyClick(&window(), key);
  }
  QString undo_text() { return window().findChild<QAction*>("undoAction")->text(); }

  QString a_;
  QString b_;
  int runs_ = 0;
};

TEST_F(ReviewKeepingTest, EditsSurviveClosingAndReopeningTheWindow) {
  ASSERT_NO_FATAL_FAILURE(analyse_a_and_b());
  TimerExtractorWindow* w = &window();
  // Delete the second shot of a with the Delete key, then mark its first hit "C".
  ASSERT_NO_FATAL_FAILURE(select_marker_and_press("s1-h2", Qt::Key_Delete));
  // The shot at 3.5 is gone, so its 0.50 split goes too and the count falls from 2 to 1.
  ASSERT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  QTest::mouseClick(w->timing_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w->workflow().current, WorkflowStep::ADD_HITS);
  hit_editor::HitReviewWidget* hits = w->hits_page()->editor();
  ASSERT_NE(hits, nullptr);
  QTest::mouseClick(hits->inspector()->presets()[3], Qt::LeftButton);  // "C"
  // Copies, not references: the old window and its records are gone by the time they are compared.
  const ResultRecord edited_a = record(a_);
  const ResultRecord edited_b = record(b_);
  ASSERT_EQ(edited_a["hits"][0]["value"], "C");

  // Closed with the title-bar button: no question, and the review is written.
  std::vector<std::shared_ptr<ShownBox>> shown;
  // One answer for the whole way from closing to reopening. Had closing asked something, that box
  // would have used up the answer, and the text checked below would not be the offer's.
  answer_boxes({"Continue"}, &shown);
  // The pointer must be set anew, since the old one refers to the closed window.
  w = &reopen_window();
  EXPECT_TRUE(w->offer_last_review());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->text, "Continue the review of 2 videos from today?");
  EXPECT_EQ(shown[0]->informative_text, "a.mp4, b.mp4");

  EXPECT_EQ(w->sources_page()->source_list()->paths(), (QStringList{a_, b_}));
  ASSERT_EQ(w->results().size(), 2u);
  // Compares whole records, so a field lost on the way through the file would show here, not just
  // the two edits.
  EXPECT_EQ(w->results()[0], edited_a);
  EXPECT_EQ(w->results()[1], edited_b);
  EXPECT_EQ(w->workflow().current, WorkflowStep::ADD_HITS);
  EXPECT_TRUE(w->workflow().timers_confirmed);
  // Reads the value from the editor, to prove that the page was filled from the restored record.
  EXPECT_EQ(w->hits_page()->editor()->edited_hits()[0]["value"], "C");
  // The timer page shows the same markers: one timer and the one shot left.
  QTest::mouseClick(w->stage_button(1), Qt::LeftButton);
  auto* editor = w->timing_page()->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->edited_timer_starts(), (std::vector<double>{2.0}));
  ASSERT_EQ(editor->edited_hits().size(), 1u);
  EXPECT_EQ(editor->edited_hits()[0]["timestamp"], 3.0);

  // The start of a new batch is a file of its own: the continued one is not overwritten by it.
  const QString continued = w->review_path();
  EXPECT_FALSE(continued.isEmpty());
  // Emptying the list ends the continued review; the video added next starts a new one.
  w->sources_page()->source_list()->clear();
  w->add_sources({touch("other/d.mp4")});
  ASSERT_TRUE(w->save_review_now());
  EXPECT_NE(w->review_path(), continued);
  // Read back from disk: the earlier file still has both videos after the new batch was saved.
  EXPECT_EQ(read_review_file(continued).videos.size(), 2u);
}

TEST_F(ReviewKeepingTest, AddingAVideoKeepsTheReviewAndAnalysesOnlyTheNewOne) {
  ASSERT_NO_FATAL_FAILURE(analyse_a_and_b());
  TimerExtractorWindow& w = window();
  // Backspace deletes a marker just as Delete does in the other tests.
  ASSERT_NO_FATAL_FAILURE(select_marker_and_press("s1-h2", Qt::Key_Backspace));
  ASSERT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");

  QTest::mouseClick(w.stage_button(0), Qt::LeftButton);
  const QString c = touch("videos/c.mp4");
  w.add_sources({c});
  EXPECT_EQ(w.results().size(), 2u);
  EXPECT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  // The two reviewed videos keep their results, yet the analysis counts as incomplete while c.mp4
  // has none.
  EXPECT_FALSE(w.workflow().analysis_complete);
  EXPECT_EQ(w.export_button()->text(), "Analyze New Video");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(0)->text(), "a.mp4\nComplete");
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(2)->text(), "c.mp4\nReady to find shots");

  // The prepared manifest reports c.mp4 alone, so three results afterwards can only come from
  // merging it with the two that were kept.
  const QString script = analyse({QString::fromUtf8(kVideoC).arg(c)});
  // These are the arguments that the window started the child with; they show which videos were
  // really sent for analysis.
  const QStringList arguments = stand_in_arguments(script);
  EXPECT_TRUE(arguments.contains(c));
  EXPECT_FALSE(arguments.contains(a_));
  EXPECT_FALSE(arguments.contains(b_));
  ASSERT_EQ(w.results().size(), 3u);
  EXPECT_TRUE(result_has_source(w.results()[2], c));
  EXPECT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  EXPECT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS);
  // The strings are numbered anew across the videos: b's own S1 becomes S2 and c's becomes S3. The
  // deleted shot of a.mp4 stays deleted.
  EXPECT_EQ(w.combined_timer_data(),
            "S1: 1.00 (1) a.mp4\nS2: 0.80 0.40 (2) b.mp4\nS3: 2.00 (1) c.mp4");

  // Removing a video keeps the others' review too.
  QTest::mouseClick(w.stage_button(0), Qt::LeftButton);
  // Removing a video asks first, so the answer must be waiting before the removal below.
  answer_next_box("Yes");
  w.sources_page()->source_list()->remove_path_at(1);
  ASSERT_EQ(w.results().size(), 2u);
  EXPECT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  // Row 1 was b.mp4. Both videos left have results, so the analysis is complete again without
  // another run.
  EXPECT_TRUE(w.workflow().analysis_complete);
}

TEST_F(ReviewKeepingTest, UndoAndRedoWalkBackAndForthOverASequenceOfEdits) {
  ASSERT_NO_FATAL_FAILURE(analyse_a_and_b());
  TimerExtractorWindow& w = window();
  // The analysis itself is not a step that can be undone.
  EXPECT_FALSE(w.findChild<QAction*>("undoAction")->isEnabled());

  ASSERT_NO_FATAL_FAILURE(select_marker_and_press("s1-h2", Qt::Key_Delete));
  EXPECT_EQ(undo_text(), "Undo Delete Shot");
  // Nudge the first shot 0.10 s later with its button.
  auto* editor = w.timing_page()->editor();
  // Selected again with a click, because the nudge acts on the selected marker and the one
  // selected before was deleted.
  QTest::mouseClick(editor->findChild<MarkerStrip*>("timelineMarkerScroll")->button_for("s1-h1"),
                    Qt::LeftButton);
  QPushButton* later = nullptr;
  for (QPushButton* button : editor->findChildren<QPushButton*>()) {
    if (button->accessibleName() == "Nudge the marker 0.10 seconds later") later = button;
  }
  ASSERT_NE(later, nullptr);
  QTest::mouseClick(later, Qt::LeftButton);
  // The shot moves from 3.0 to 3.1 s while the timer start stays at 2.0, so 1.00 becomes 1.10.
  ASSERT_EQ(timer_data(a_), "S1: 1.10 (1) a.mp4");
  EXPECT_EQ(undo_text(), "Undo Nudge Shot");

  QTest::mouseClick(w.timing_continue_button(), Qt::LeftButton);
  hit_editor::HitReviewWidget* hits = w.hits_page()->editor();
  ASSERT_NE(hits, nullptr);
  QTest::mouseClick(hits->inspector()->presets()[4], Qt::LeftButton);  // "D"
  ASSERT_EQ(record(a_)["hits"][0]["value"], "D");
  // Timing and hit edits share one history. It now holds three steps: the deletion, the nudge and
  // the "D".
  EXPECT_EQ(undo_text(), "Undo Set Hit 1 to D");

  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&w, key, modifiers);
  };
  press(Qt::Key_Z, Qt::ControlModifier);
  // The manifest gives this hit no value, so undoing returns it to the "A" that it had by default.
  EXPECT_EQ(record(a_)["hits"][0]["value"], "A");
  EXPECT_EQ(w.hits_page()->editor()->edited_hits()[0]["value"], "A");  // the editor shows it
  EXPECT_EQ(w.status_label()->full_text(), "Undid “Set Hit 1 to D” · a.mp4");
  // Undoes an edit of the timer page while the hits page is showing: the history goes by order of
  // edits, not by page.
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  press(Qt::Key_Z, Qt::ControlModifier);
  // The third undo brings back the deleted shot with its 0.50 split, and its hit with it. Nothing
  // is left to undo.
  EXPECT_EQ(timer_data(a_), "S1: 1.00 0.50 (2) a.mp4");
  EXPECT_EQ(record(a_)["hits"].size(), 2u);
  EXPECT_FALSE(w.findChild<QAction*>("undoAction")->isEnabled());
  EXPECT_FALSE(w.workflow().timers_confirmed);  // the timing changed again: confirm it anew

  // Ctrl+Shift+Z and Ctrl+Y both redo, and the edits come back in the order they were made:
  // deletion, nudge, "D".
  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(timer_data(a_), "S1: 1.00 (1) a.mp4");
  press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(timer_data(a_), "S1: 1.10 (1) a.mp4");
  press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(record(a_)["hits"][0]["value"], "D");
  EXPECT_EQ(w.findChild<QAction*>("redoAction")->isEnabled(), false);

  // The timer page shows the timing of the record, not the editor's last markers.
  QTest::mouseClick(w.stage_button(1), Qt::LeftButton);
  // Two steps back: "D" to "A", then the nudge from 3.1 to 3.0. The deletion stays in force, so
  // one hit remains, at 3.0.
  press(Qt::Key_Z, Qt::ControlModifier);
  press(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_NE(w.timing_page()->editor(), nullptr);
  EXPECT_EQ(w.timing_page()->editor()->edited_hits().size(), 1u);
  EXPECT_EQ(w.timing_page()->editor()->edited_hits()[0]["timestamp"], 3.0);
}

TEST_F(ReviewKeepingTest, DraggingAHitMarkerIsOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(analyse_a_and_b());
  TimerExtractorWindow& w = window();
  QTest::mouseClick(w.timing_continue_button(), Qt::LeftButton);
  hit_editor::HitFrameView* view = w.hits_page()->editor()->frame_view();
  const QRect frame = view->frame_rect();
  // The press is at the centre of the picture, where the hit lies at first: its x is 0.5.
  QTest::mousePress(view, Qt::LeftButton, {}, frame.center());
  // Six moves, from 5 to 30 pixels. If each were recorded by itself, one undo would go back 5
  // pixels and leave five more steps.
  for (int dx = 5; dx <= 30; dx += 5) {
    // Built by hand to carry the left button as held down, which is what makes a move a drag;
    // QTest::mouseMove() takes no button.
    QMouseEvent move(QEvent::MouseMove, frame.center() + QPoint(dx, 0),
                     view->mapToGlobal(frame.center() + QPoint(dx, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
  QTest::mouseRelease(view, Qt::LeftButton, {}, frame.center() + QPoint(30, 0));
  EXPECT_EQ(undo_text(), "Undo Move Hit 1");
  // Only the direction is compared, since the exact value depends on how large the picture is
  // drawn.
  EXPECT_GT(record(a_)["hits"][0]["x"].get<double>(), 0.5);
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(record(a_)["hits"][0]["x"].get<double>(), 0.5);
  EXPECT_FALSE(record(a_)["hits"][0]["reviewed"].get<bool>());
  // A single undo returned the position to 0.5 and emptied the history, so the press, the moves
  // and the release were one step.
  EXPECT_FALSE(w.findChild<QAction*>("undoAction")->isEnabled());
}

TEST_F(ReviewKeepingTest, ADamagedReviewIsPutAsideAndReportedAndTheOneBeforeIsOffered) {
  const QString a = touch("videos/a.mp4");
  const QString directory = default_review_directory();
  Review older;
  // A video without a result: a review can be kept before anything has been analysed.
  older.videos = {{a.toStdString(), std::nullopt}};
  const QString good = QDir(directory).filePath("review-older.vzreview");
  write_review_file(good, older, false, QDateTime::currentDateTimeUtc().addDays(-1));
  // The modification time of the file is set back by a day as well as the time stored in it, so
  // the damaged file is the newer one by either measure.
  std::filesystem::last_write_time(good.toStdString(),
                                   std::filesystem::last_write_time(good.toStdString()) -
                                       std::chrono::hours(24));
  const QString damaged = QDir(directory).filePath("review-newer.vzreview");
  // The text breaks off in the middle of a key, as after an interrupted write, so it cannot be
  // parsed although its first fields are intact.
  const QByteArray cut = R"({"format": "vuzudera-zodezo-review", "version": 1, "vid)";
  QFile out(damaged);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(cut);
  out.close();

  std::vector<std::shared_ptr<ShownBox>> shown;
  // The order matters: the warning about the newer file comes first, then the offer of the older
  // one.
  answer_boxes({"OK", "Continue"}, &shown);
  TimerExtractorWindow& w = window();
  EXPECT_TRUE(w.offer_last_review());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->icon, QMessageBox::Warning);
  EXPECT_TRUE(shown[0]->text.contains("review-newer.vzreview")) << shown[0]->text.toStdString();
  EXPECT_TRUE(shown[0]->text.contains("put aside, not overwritten"));
  EXPECT_EQ(shown[1]->text, "Continue the review of 1 video from yesterday?");
  EXPECT_EQ(w.sources_page()->source_list()->paths(), QStringList{a});

  EXPECT_FALSE(QFile::exists(damaged));
  // The name given to the file that was put aside ends in a part that varies, hence the pattern.
  const QStringList aside = QDir(directory).entryList({"review-newer.vzreview.damaged-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(QDir(directory).filePath(aside.front()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The bytes are the same as before: the file was renamed, not repaired or cut.
  EXPECT_EQ(kept.readAll(), cut);
}

TEST_F(ReviewKeepingTest, AVideoThatMovedIsReportedKeptAndCanBeLocated) {
  ASSERT_NO_FATAL_FAILURE(analyse_a_and_b());
  ASSERT_TRUE(window().save_review_to(path("transfer/match.vzreview")));
  ASSERT_TRUE(QFile::rename(a_, path("elsewhere.mp4")));  // a.mp4 is gone from its folder
  QDir().mkpath(path("new place/sub"));
  // The copy has the old file name but lies one folder below the one searched later. The file
  // renamed above stays where it is, under a name that does not match.
  ASSERT_TRUE(QFile::copy(path("elsewhere.mp4"), path("new place/sub/a.mp4")));

  std::vector<std::shared_ptr<ShownBox>> shown;
  // "Later" leaves the video missing, so that the state in between can be examined before it is
  // located.
  answer_boxes({"Later"}, &shown);
  TimerExtractorWindow& w = reopen_window();
  ASSERT_TRUE(w.open_review_file(path("transfer/match.vzreview")));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->text, "The video “a.mp4” is no longer where the review found it.");
  EXPECT_EQ(shown[0]->buttons, (QStringList{"Locate…", "Later"}));
  ASSERT_EQ(w.results().size(), 2u);  // kept, with its review
  EXPECT_EQ(w.missing_sources(), QStringList{a_});
  EXPECT_TRUE(w.sources_page()
                  ->source_list()
                  ->item(0)
                  ->data(video_tools_app::PATH_DETAIL_ROLE)
                  .toString()
                  .startsWith("Video not found · "));
  EXPECT_TRUE(w.findChild<QAction*>("locateVideosAction")->isEnabled());

  // Returns how many videos were found. The search goes into subfolders, since a.mp4 lies in
  // "sub".
  EXPECT_EQ(w.locate_missing_videos_in(path("new place")), 1);
  const QString moved = QFileInfo(path("new place/sub/a.mp4")).absoluteFilePath();
  EXPECT_TRUE(w.missing_sources().isEmpty());
  EXPECT_EQ(w.sources_page()->source_list()->paths().front(), moved);
  // The record must get the new path together with the list, or the result would no longer belong
  // to the listed video.
  EXPECT_TRUE(result_has_source(w.results()[0], moved));
  EXPECT_EQ(result_timer_data(w.results()[0]), "S1: 1.00 0.50 (2) a.mp4");
  // The file that was opened is never written: the window keeps its own copy.
  EXPECT_NE(w.review_path(), path("transfer/match.vzreview"));
}

TEST_F(ReviewKeepingTest, ClosingAsksOnlyWhileARunIsUnderWayAndCtrlQQuits) {
  TimerExtractorWindow& w = window();
  w.add_sources({touch("a.mp4")});
  stand_in(QStringLiteral("echo 'Analyzing a…' >&2\nsleep 30"));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.run_in_progress(); }, 10000));

  auto kept = answer_next_box("Keep Running");
  // The key click returns only after the box has been answered, so the checks below can follow
  // without a wait.
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(kept->shown);
  EXPECT_EQ(kept->text, "The videos are still being analyzed.");
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.run_in_progress());

  w.activateWindow();  // back from the box
  // Shortcuts reach the active window only, so the second Ctrl+Q has to wait for this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto stopped = answer_next_box("Stop and Quit");
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(stopped->shown);
  EXPECT_FALSE(w.isVisible());
  // The window is hidden at once; the child may take a little longer to end.
  ASSERT_TRUE(wait_idle(10000));

  // With nothing running, closing asks nothing (a box would be turned away and counted).
  TimerExtractorWindow& again = reopen_window();
  again.add_sources({touch("b.mp4")});
  int boxes = 0;
  QTimer guard;
  guard.setInterval(10);
  QObject::connect(&guard, &QTimer::timeout, [&boxes] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      // Turned away so that close() cannot hang: an unexpected box then fails the count below
      // instead of blocking the test.
      box->reject();
    }
  });
  guard.start();
  EXPECT_TRUE(again.close());
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(again.review_path().isEmpty());
  // Nobody asked for a save here: closing alone wrote the review, even though its one video was
  // never analysed.
  EXPECT_EQ(read_review_file(again.review_path()).videos.size(), 1u);
}

}  // namespace
}  // namespace reradade_rador_uva::ui
