#pragma once
// The stage model of the main window: which stage is on screen, which stages are complete, which
// may be entered, and which later results go stale when an earlier one changes. The completion
// flags form a chain (videos, analysis, timers, hits, generated): the operations below set a link
// only after the one before it and clear every later link with it. The window also writes the
// fields directly where it restores state; such writes bypass the checks.
//
// Used on the user-interface thread only.

#include <array>
#include <stdexcept>

namespace reradade_rador_uva {

// The order of the values is the order of the stages; the previous stage is the value minus one.
enum class WorkflowStep : int {
  VIDEOS = 0,
  ANALYZE = 1,
  CONFIRM_TIMERS = 2,
  ADD_HITS = 3,
  EXPORT = 4,
  // Second names of existing stages, not stages of their own.
  REVIEW = ADD_HITS,
  GENERATE = EXPORT,
};

// The five stages in order (second names excluded).
inline constexpr std::array<WorkflowStep, 5> WORKFLOW_STEPS = {
    WorkflowStep::VIDEOS, WorkflowStep::ANALYZE, WorkflowStep::CONFIRM_TIMERS,
    WorkflowStep::ADD_HITS, WorkflowStep::EXPORT};

// A completing operation called before the stage it depends on is complete.
class WorkflowError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class WorkflowState {
 public:
  WorkflowStep current = WorkflowStep::VIDEOS;
  int selected_video_count = 0;  // never negative
  bool videos_confirmed = false;
  bool analysis_complete = false;
  bool timers_confirmed = false;
  bool hits_complete = false;
  bool generated = false;

  // hits_complete under its second name; writing it does not check the timers.
  bool review_complete() const { return hits_complete; }
  void set_review_complete(bool complete) { hits_complete = complete; }

  bool stage_complete(WorkflowStep step) const;
  bool can_visit(WorkflowStep step) const;
  // Enters the stage when can_visit allows it; never touches a completion flag.
  bool visit(WorkflowStep step);

  // A new source list: everything starts over on the video stage.
  void sources_changed(int count);
  // Accepts a non-empty selection and moves on to the analysis stage.
  bool confirm_videos();
  void complete_analysis();
  // Throws WorkflowError unless the analysis is complete.
  void complete_timer_confirmation();
  // Throws WorkflowError unless the timers are confirmed.
  void complete_hits();
  // Throws WorkflowError unless the hits are complete.
  void complete_generation();
  void invalidate_timers();
  void invalidate_hits();
  void complete_review() { complete_hits(); }
  void invalidate_review() { invalidate_hits(); }
};

}  // namespace reradade_rador_uva
