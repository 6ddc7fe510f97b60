/*
 * Drives a WorkflowState through its stages and checks which flags each operation sets, clears or
 * demands. Completing a stage requires the one before it, and redoing or invalidating a stage
 * clears the flags that depend on it. Moving between steps is separate: visit changes the current
 * step and sets no flag. Some cases write the flags directly to reach combinations that the normal
 * order of calls would not give.
 */
#include "reradade_rador_uva/workflow.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reradade_rador_uva {
namespace {

using Step = WorkflowStep;

// The order matters: each completion after the analysis throws unless the stage before it is done.
// Callers that care about the current step set it themselves.
WorkflowState exported_state() {
  WorkflowState state;
  state.sources_changed(2);
  EXPECT_TRUE(state.confirm_videos());
  state.complete_analysis();
  state.complete_timer_confirmation();
  state.complete_hits();
  state.complete_generation();
  return state;
}

// A field added to WorkflowState must be added here too, or the precondition test will not notice
// a change to it.
bool flags_equal(const WorkflowState& a, const WorkflowState& b) {
  return a.current == b.current && a.selected_video_count == b.selected_video_count &&
         a.videos_confirmed == b.videos_confirmed && a.analysis_complete == b.analysis_complete &&
         a.timers_confirmed == b.timers_confirmed && a.hits_complete == b.hits_complete &&
         a.generated == b.generated;
}

TEST(WorkflowTest, StepsAndSecondNames) {
  EXPECT_EQ(Step::REVIEW, Step::ADD_HITS);
  EXPECT_EQ(Step::GENERATE, Step::EXPORT);
  ASSERT_EQ(WORKFLOW_STEPS.size(), 5u);
  // Each step's enum value must equal its index in the array.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int>(WORKFLOW_STEPS[i]), i);
}

TEST(WorkflowTest, FreshStateCanOnlyVisitVideos) {
  WorkflowState state;
  EXPECT_TRUE(state.can_visit(Step::VIDEOS));
  for (const Step step : {Step::ANALYZE, Step::CONFIRM_TIMERS, Step::ADD_HITS, Step::EXPORT}) {
    EXPECT_FALSE(state.can_visit(step));
    EXPECT_FALSE(state.visit(step));
    EXPECT_EQ(state.current, Step::VIDEOS);
  }
  EXPECT_FALSE(state.confirm_videos());  // no videos yet
  EXPECT_FALSE(state.videos_confirmed);
  EXPECT_EQ(state.current, Step::VIDEOS);
}

TEST(WorkflowTest, EntryRulesFollowThePreviousStage) {
  WorkflowState state;
  // No videos are selected here, which shows that entry to ANALYZE rests on this flag and not on
  // the count.
  state.videos_confirmed = true;
  EXPECT_TRUE(state.can_visit(Step::ANALYZE));
  EXPECT_FALSE(state.can_visit(Step::CONFIRM_TIMERS));

  state = WorkflowState();
  state.analysis_complete = true;  // depends on nothing else
  EXPECT_FALSE(state.can_visit(Step::ANALYZE));
  EXPECT_TRUE(state.can_visit(Step::CONFIRM_TIMERS));
  EXPECT_TRUE(state.can_visit(Step::ADD_HITS));  // timers are confirmed on the way
  EXPECT_FALSE(state.can_visit(Step::EXPORT));
  EXPECT_TRUE(state.visit(Step::ADD_HITS));
  EXPECT_EQ(state.current, Step::ADD_HITS);
  EXPECT_FALSE(state.timers_confirmed);  // visiting sets no flag

  // Export opens although timers_confirmed is still false.
  state.hits_complete = true;
  EXPECT_TRUE(state.can_visit(Step::EXPORT));
}

TEST(WorkflowTest, CompletingAndInvalidatingKeepTheChain) {
  WorkflowState state = exported_state();
  EXPECT_TRUE(state.generated);
  state.current = Step::EXPORT;

  state.invalidate_hits();
  EXPECT_TRUE(state.timers_confirmed);
  EXPECT_FALSE(state.hits_complete);
  EXPECT_FALSE(state.generated);

  state = exported_state();
  state.invalidate_timers();
  EXPECT_FALSE(state.timers_confirmed || state.hits_complete || state.generated);
  EXPECT_TRUE(state.analysis_complete);

  state = exported_state();
  state.current = Step::EXPORT;
  // Repeating the analysis clears the later flags but leaves the user on the current step.
  state.complete_analysis();
  EXPECT_TRUE(state.videos_confirmed && state.analysis_complete);
  EXPECT_FALSE(state.timers_confirmed || state.hits_complete || state.generated);
  EXPECT_EQ(state.current, Step::EXPORT);

  state = exported_state();
  state.complete_timer_confirmation();
  EXPECT_FALSE(state.hits_complete || state.generated);
  // This succeeds only because the timers were confirmed again just above.
  state.complete_review();
  EXPECT_TRUE(state.review_complete());
  state.invalidate_review();
  EXPECT_FALSE(state.hits_complete);

  // A negative count is stored as 0, and a change of sources clears all progress and returns to
  // the first step.
  state.sources_changed(-3);
  EXPECT_EQ(state.selected_video_count, 0);
  EXPECT_FALSE(state.videos_confirmed || state.analysis_complete || state.timers_confirmed ||
               state.hits_complete || state.generated);
  EXPECT_EQ(state.current, Step::VIDEOS);
}

TEST(WorkflowTest, PreconditionsFailWithTheirSentenceAndChangeNothing) {
  struct Case {
    void (WorkflowState::*operation)();
    const char* message;
  };
  const Case cases[] = {
      {&WorkflowState::complete_timer_confirmation,
       "Analysis must be complete before confirming timers."},
      {&WorkflowState::complete_hits, "Timers must be confirmed before adding hits."},
      {&WorkflowState::complete_review, "Timers must be confirmed before adding hits."},
      {&WorkflowState::complete_generation, "Hits must be complete before export."},
  };
  for (const Case& c : cases) {
    WorkflowState state;
    state.sources_changed(1);
    // With this flag set, an operation that cleared later flags before checking its precondition
    // would differ from the snapshot and fail.
    state.generated = true;  // a stray flag the window wrote directly
    const WorkflowState before = state;
    try {
      (state.*c.operation)();
      // Records the missing exception and lets the loop go on to the remaining cases.
      ADD_FAILURE() << c.message;
    } catch (const WorkflowError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_TRUE(flags_equal(state, before)) << c.message;
  }
}

TEST(WorkflowTest, ReviewCompleteIsASecondNameForHitsComplete) {
  WorkflowState state;
  // Unlike complete_review, the setter does not throw on a fresh state. Both names read and write
  // one flag, so clearing hits_complete also clears review_complete.
  state.set_review_complete(true);  // no check of the timers
  EXPECT_TRUE(state.hits_complete);
  state.hits_complete = false;
  EXPECT_FALSE(state.review_complete());
}

}  // namespace
}  // namespace reradade_rador_uva
