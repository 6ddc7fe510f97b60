/*
 * Checks how edits on the audio timeline reach the result record, the combined text, the saved
 * text file and the correction records on disk. A fake window holds one prepared result; the page
 * builds its editor from it, and the tests act on the editor and then read back what the page
 * wrote. The window and the page refer to each other, so the fixture links them before it fills
 * the list. Correction records go to a data folder inside the test's temporary directory, where
 * the tests collect their actions. The last tests call the matching and labelling functions
 * directly, without a page.
 */
#include "reradade_rador_uva/ui/timing_page.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "../../video_tools_app/modal_answer.hpp"
#include "reradade_rador_uva/ui/timing_corrections.hpp"

namespace reradade_rador_uva::ui {
namespace {

using audio_timeline_editor::AudioMarkerTimeline;
using audio_timeline_editor::AudioTimelineEditorDialog;

// The window as the page sees it: records, stage model, status line and the combined text.
class FakeWindow : public WindowContext {
 public:
  ResultList records;
  WorkflowState state;
  QString status;
  QString combined;
  QString output;
  // Not owned, and null until the fixture has built the page, because the page's constructor
  // already needs this window.
  TimingPage* page = nullptr;
  int hit_editor_forgotten = 0;

  ResultList& results() override { return records; }
  WorkflowState& workflow() override { return state; }
  bool run_in_progress() const override { return false; }
  void set_workflow_step(WorkflowStep step) override { state.current = step; }
  void refresh_workflow_ui() override {}
  // The selection is the page's current path, looked up in the records. Gives null without a page,
  // with an empty path or when no record has that source; the pointer refers into records.
  ResultRecord* selected_result() override {
    const QString path = page ? page->current_path() : QString();
    for (ResultRecord& record : records) {
      if (!path.isEmpty() && result_has_source(record, path)) return &record;
    }
    return nullptr;
  }
  void set_status(const QString& text) override { status = text; }
  void update_result_detail(const ResultRecord&) override {}
  QString combined_timer_data() const override { return combined; }
  void set_combined_timer_data(const QString& text) override { combined = text; }
  QString combined_output() const override { return output; }
  bool timing_result_ready(const ResultRecord& result) const override {
    // Readiness is found by trying: the timer text is parsed against the string starts, and the
    // std::invalid_argument thrown when they do not fit counts as not ready. Text that parses
    // still needs string starts in the record.
    try {
      hit_times_from_timer_data(result_timer_data(result), result_string_starts(result));
      return result_has_string_starts(result);
    } catch (const std::invalid_argument&) {
      return false;
    }
  }
  bool timing_is_complete() const override { return true; }
  bool video_generation_ready() const override { return false; }
  bool review_is_complete() const override { return false; }
  std::pair<int, int> review_counts() const override { return {0, 0}; }
  QString default_hit_value() const override { return "A"; }
  QString default_flip_mode() const override { return "auto"; }
  bool hits_enabled() const override { return true; }
  void refresh_timing_list() override {}
  void refresh_review_list() override {}
  void forget_timing_editor_source(const QString&) override {}
  void forget_hit_editor_source(const QString&) override { ++hit_editor_forgotten; }
};

// Classifier evidence at a time; `seed` makes its spectrum, and so its record, distinct.
Json evidence(double time, int seed) {
  QByteArray spectrum(15996, '\0');
  // The bytes repeat every 251 places and the seed shifts them, so seeds 1 to 4 give four
  // different spectra.
  for (int i = 0; i < spectrum.size(); ++i) spectrum[i] = static_cast<char>((i + seed) % 251);
  return Json{{"timestamp", time},
              {"original_probability", 0.4},
              {"enhanced_probability", 0.6},
              {"enhanced_gain_db", 3.0},
              {"level", 0.25 + seed / 100.0},
              {"spectrum_f32le", spectrum.toBase64().toStdString()},
              {"accepted", false}};
}

// The value "C" differs from the window's default "A", and the hit is marked reviewed, so a test
// can tell a hit that was kept through an edit from one made anew with defaults.
Json hit(const char* id, int shot, double time, double x) {
  return Json{{"id", id},           {"string_index", 0}, {"shot_index", shot},
              {"timestamp", time},  {"frame_timestamp", time},
              {"x", x},             {"y", 0.25},          {"suggested_x", x},
              {"suggested_y", 0.25}, {"value", "C"},      {"color", "#FF0000"},
              {"reviewed", true}};
}

class TimingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    saved_data_home = qgetenv("XDG_DATA_HOME");
    // Set before the page exists, so that correction records land in the test's folder, where
    // correction_actions() looks for them.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    window.state.analysis_complete = true;
    // Starts as confirmed so that a test can see an edit withdraw the confirmation.
    window.state.timers_confirmed = true;
    window.state.current = WorkflowStep::CONFIRM_TIMERS;
    // One string: timer at 1 s, shots at 2, 2.5 and 3 s; possible shots at 5 and 6 s; evidence
    // just before and after the second shot and at the possible shots.
    window.records.push_back(Json{
        {"source", dir.filePath("Stage 1.mp4").toStdString()},
        {"timer_data", "S1: 1.00 0.50 0.50 (3) Stage 1.mp4"},
        {"string_starts", {1.0}},
        {"strings", 1},
        {"shots", 3},
        {"shot_times", {2.0, 2.5, 3.0}},
        {"duration", 10.0},
        {"audio_waveform", Json::array()},
        {"hits", {hit("s1-h1", 0, 2.0, 0.1), hit("s1-h2", 1, 2.5, 0.2), hit("s1-h3", 2, 3.0, 0.3)}},
        {"shot_suggestions", {5.0, 6.0}},
        {"shot_recovery_threshold", 0.0},
        {"timer_review_candidates", Json::array()},
        {"candidate_evidence",
         {evidence(2.49, 1), evidence(2.56, 2), evidence(5.0, 3), evidence(6.0, 4)}}});
    // The order matters: the page needs the window, selected_result() needs window.page, and
    // refresh_list() is what leads to an editor for the first record.
    page = std::make_unique<TimingPage>(window);
    window.page = page.get();
    page->resize(1200, 700);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->refresh_list();
    ASSERT_TRUE(page->editor());
  }
  void TearDown() override {
    // The page goes before the data folder is restored, so nothing it does while closing can reach
    // the user's own folder.
    page.reset();
    qputenv("XDG_DATA_HOME", saved_data_home);
  }

  ResultRecord& record() { return window.records[0]; }
  // Looked up on each call, since the page can replace its editor; a reference kept by a test
  // could outlive it. The page must have an editor.
  AudioTimelineEditorDialog& editor() { return *page->editor(); }
  // Gives -1 for an unknown id. Indices can shift when markers are added, removed or moved, so
  // tests look them up again before use.
  int marker_index(const std::string& id) {
    for (std::size_t i = 0; i < editor().markers->size(); ++i) {
      if ((*editor().markers)[i].marker_id == id) return static_cast<int>(i);
    }
    return -1;
  }
  // Drags a marker on the timeline to a time (what the widget reports for a mouse drag).
  void drag(const std::string& id, double seconds) {
    const int index = marker_index(id);
    ASSERT_GE(index, 0) << id;
    // The three signals follow the order of a real drag: the marker is selected, gets its new
    // time, and then the move is reported as finished.
    emit editor().timeline->marker_selected(index);
    emit editor().timeline->marker_moved(index, seconds);
    emit editor().timeline->marker_move_finished();
  }
  // Action of every correction record written, sorted.
  QStringList correction_actions() {
    QStringList actions;
    // If no correction was written the folder may not exist; the iterator then finds nothing and
    // the list is empty, which is what the tests for "no correction" rely on.
    QDirIterator files(dir.filePath("data/Vuzudera Zodezo/Corrections"), {"*.json"}, QDir::Files);
    while (files.hasNext()) {
      QFile file(files.next());
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      const Json record = Json::parse(file.readAll().toStdString());
      // A record without an action adds an empty string instead of being skipped, so an unexpected
      // file still makes the comparison fail.
      actions.append(QString::fromStdString(record.value("action", std::string())));
    }
    // The order of files in a folder is not fixed, so the actions are sorted before they are
    // compared.
    actions.sort();
    return actions;
  }

  // Members are destroyed in reverse order: the page goes before the window it refers to, and the
  // folder goes last.
  QTemporaryDir dir;
  QByteArray saved_data_home;
  FakeWindow window;
  std::unique_ptr<TimingPage> page;
};

// Possible shots are optional: the two of them are counted in the row, yet the video is already
// ready.
TEST_F(TimingPageTest, TheRailShowsReadinessAndOptionalMarkers) {
  EXPECT_EQ(page->review_list()->count(), 1);
  EXPECT_EQ(page->review_list()->item(0)->text(), "Stage 1.mp4\n✓ Ready · 2 possible");
  EXPECT_EQ(editor().markers->size(), 6u);  // timer, three shots, two possible shots
}

TEST_F(TimingPageTest, AShotMovedBy5MsIsTheSameShotAndBy50MsARemovedAndAnAddedOne) {
  // From 2.5 to 2.505 s is 5 ms, inside the 11 ms within which two times count as the same shot.
  // No correction is written, but the edit still updates the status and withdraws the
  // confirmation.
  drag("s1-h2", 2.505);
  EXPECT_TRUE(correction_actions().isEmpty());
  EXPECT_EQ(window.status, "Updated audio timeline · 1 timer · 3 shots");
  EXPECT_FALSE(window.state.timers_confirmed);
  EXPECT_EQ(record()["hits"][1]["x"], 0.2);  // the hit kept its position, value and colour
  EXPECT_EQ(record()["hits"][1]["value"], "C");

  // Now 50 ms from the last accepted time, so the old and the new time no longer match. There is
  // classifier evidence near both, at 2.49 and 2.56 s, and one correction is written for each.
  drag("s1-h2", 2.555);
  EXPECT_EQ(correction_actions(), (QStringList{"timeline_shot_added", "timeline_shot_removed"}));
  // The gaps are 0.555 and 0.445 s; written as 0.56 and 0.44 they still add up to the 1.00 s
  // between the first and the third shot.
  EXPECT_EQ(record()["timer_data"], "S1: 1.00 0.56 0.44 (3) Stage 1.mp4");
  // Although the corrections speak of a removed and an added shot, the hit stays one and the same:
  // position, colour and review go with it to the new time.
  EXPECT_EQ(record()["hits"][1]["x"], 0.2);
  EXPECT_EQ(record()["hits"][1]["color"], "#FF0000");
  EXPECT_EQ(record()["hits"][1]["reviewed"], true);
  EXPECT_EQ(record()["strings"], 1);
  EXPECT_EQ(record()["shots"], 3);
}

TEST_F(TimingPageTest, ADismissedPossibleShotLeavesTheSuggestionsAndIsRecordedOnce) {
  // Possible shots have no hit id; their marker id is built from the time with six decimals.
  editor().select_marker(marker_index("shot-candidate:5.000000"));
  editor().remove_selected_marker();
  EXPECT_EQ(record()["shot_suggestions"], Json({6.0}));
  EXPECT_EQ(correction_actions(), QStringList{"timeline_candidate_rejected"});
  // The page empties the editor's list once it has dealt with it. Left in place, the dismissal
  // would be reported again with the next edit.
  EXPECT_TRUE(editor().dismissed_shot_candidate_times.empty());  // reported once
  EXPECT_EQ(page->review_list()->item(0)->text(), "Stage 1.mp4\n✓ Ready · 1 possible");

  // Clears the first record so that what follows is counted alone. The nudge moves the third shot
  // from 3.0 to 3.1 s, where the result has no evidence near either time, and the earlier
  // dismissal must not come back, so the list stays empty.
  QDir(dir.filePath("data/Vuzudera Zodezo/Corrections")).removeRecursively();
  editor().select_marker(marker_index("s1-h3"));
  editor().nudge_selected(0.10);
  EXPECT_TRUE(correction_actions().isEmpty());
}

TEST_F(TimingPageTest, AnAcceptedPossibleTimerLeavesTheReviewCandidates) {
  // A possible timer at 8 s that replaces no timer: accepting it adds a timer without shots
  // after it, which the timer data leaves out.
  record()["timer_review_candidates"] = Json::array(
      {Json{{"timestamp", 8.0}, {"confidence", 0.7}, {"replaces_timestamp", nullptr}},
       Json{{"timestamp", 8.5}, {"confidence", 0.4}, {"replaces_timestamp", nullptr}}});
  // The open editor still has the markers of the old record. Forgetting it makes show_selected()
  // build one that includes the new candidates.
  page->forget_editor_source(QString::fromStdString(record()["source"].get<std::string>()));
  page->show_selected();
  editor().select_marker(marker_index("timer-candidate:8.000000"));
  editor().accept_selected_candidate();
  // The accepted candidate at 8.0 s leaves the list; the one at 8.5 s was not touched and has to
  // remain.
  ASSERT_EQ(record()["timer_review_candidates"].size(), 1u);
  EXPECT_EQ(record()["timer_review_candidates"][0]["timestamp"], 8.5);
  // The last shot is at 3.0 s, so no string can begin at 8.0 and the starts keep their single
  // entry.
  EXPECT_EQ(record()["string_starts"], Json({1.0}));
  EXPECT_TRUE(editor().accepted_timer_candidates.empty());
}

TEST_F(TimingPageTest, AnEditWithoutATimerIsRefusedAndTheRecordKeepsItsTiming) {
  // A copy of the whole record, so that the later comparison notices a change in any field, not
  // just in the timing.
  const Json before = record();
  // Prepared before the edit, because the modal box appears inside remove_selected_marker() and
  // would hold the test there.
  const auto shown = video_tools_app::testing::answer_next_box(QString());
  // A timer's marker id joins its string index and its time, again with six decimals.
  editor().select_marker(marker_index("timer:0:1.000000"));
  editor().remove_selected_marker();
  ASSERT_TRUE(shown->shown);
  EXPECT_EQ(shown->title, "Vuzudera Zodezo");
  EXPECT_EQ(shown->text, "Add at least one timer before applying timeline edits.");
  EXPECT_EQ(record(), before);
  EXPECT_TRUE(editor().edited_timer_starts().empty());  // the editor keeps the user's markers

  // Adding a timer back applies both edits, computed from the record's last accepted state.
  editor().add_marker("timer", 1.2);
  // The new start at 1.2 s replaces the one at 1.0 s, so just the first gap changes: 2.0 − 1.2 =
  // 0.80.
  EXPECT_EQ(record()["string_starts"], Json({1.2}));
  EXPECT_EQ(record()["timer_data"], "S1: 0.80 0.50 0.50 (3) Stage 1.mp4");
}

TEST_F(TimingPageTest, TheSavedTextFileIsRewrittenWholeOrAWarningSaysItWasNot) {
  window.output = dir.filePath("vuzudera-timer-data.txt");
  editor().select_marker(marker_index("s1-h3"));
  // Moves the third shot from 3.0 to 3.1 s, so its gap grows from 0.50 to 0.60. The file ends with
  // a line break, the combined text does not.
  editor().nudge_selected(0.10);
  QFile saved(window.output);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "S1: 1.00 0.50 0.60 (3) Stage 1.mp4\n");
  EXPECT_EQ(window.combined, "S1: 1.00 0.50 0.60 (3) Stage 1.mp4");

  // The parent folder does not exist, so the file cannot be written there.
  window.output = dir.filePath("missing-folder/vuzudera-timer-data.txt");
  const auto shown = video_tools_app::testing::answer_next_box(QString());
  editor().nudge_selected(0.10);
  ASSERT_TRUE(shown->shown);
  // Just the beginning is compared, since the cause given after the colon is not fixed by this
  // test.
  EXPECT_TRUE(shown->text.startsWith(
      "Timer data was updated in the app, but the saved file could not be updated: "));
  // The failed save does not undo the edit: the second nudge, to 3.2 s, is in the record with a
  // gap of 0.70.
  EXPECT_EQ(record()["timer_data"], "S1: 1.00 0.50 0.70 (3) Stage 1.mp4");
}

TEST(TimingCorrections, UnmatchedTimesTakeTheNearestPartnerWithin11Ms) {
  // 1.0 and 1.005 are 5 ms apart and match. 2.0 and 2.05 are 50 ms apart, too far, and 3.0 has no
  // partner, so both are returned.
  EXPECT_EQ(unmatched_times({1.0, 2.0, 3.0}, {1.005, 2.05}), (std::vector<double>{2.0, 3.0}));
  // Both times are about 2 ms from 1.002, but a partner can be used once: 1.0 takes it and 1.004
  // is left over.
  EXPECT_EQ(unmatched_times({1.0, 1.004}, {1.002}), (std::vector<double>{1.004}));
  // With nothing to match against, the times come back unchanged.
  EXPECT_EQ(unmatched_times({1.0}, {}), (std::vector<double>{1.0}));
}

TEST(TimingCorrections, FinalLabelsArePositiveWithinATenthOfASecondOfAFinalShot) {
  QTemporaryDir folder;
  // The first result has its shot at 1.0 + 1.00 = 2.0 s: evidence at 2.05 is 0.05 s away and
  // positive, at 2.15 it is 0.15 s away and negative. The entry that is no object and the one
  // without a time are passed over. The second result has text for one string but two starts, so
  // it gives no example, although its evidence looks usable.
  ResultList results = {Json{{"timer_data", "S1: 1.00 (1) a.mp4"},
                             {"string_starts", {1.0}},
                             {"candidate_evidence",
                              {evidence(2.05, 1), evidence(2.15, 2), Json("not an object"),
                               Json{{"level", 0.5}}}}},
                        Json{{"timer_data", "S1: 1.00 (1) b.mp4"}, {"string_starts", {1.0, 2.0}},
                             {"candidate_evidence", {evidence(2.0, 3)}}}};
  // The count covers the examples written for both results together: two from the first and none
  // from the second.
  EXPECT_EQ(record_reviewed_shot_examples(results, folder.path().toStdString()), 2);
  QStringList actions;
  for (const QString& name : QDir(folder.path()).entryList({"*.json"})) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json record = Json::parse(file.readAll().toStdString());
    actions.append(QString::fromStdString(record.value("action", std::string())));
  }
  actions.sort();
  // Exactly one file for each label, which also shows that the skipped entries left nothing on
  // disk.
  EXPECT_EQ(actions, (QStringList{"reviewed_stage_negative", "reviewed_stage_positive"}));
}

}  // namespace
}  // namespace reradade_rador_uva::ui
