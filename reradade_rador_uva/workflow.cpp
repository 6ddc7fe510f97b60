/*
 * Keeps the stage flags consistent as the user moves forward or changes something earlier.
 * Completing a stage sets its flag and clears those of the stages after it, and the invalidating
 * calls clear from their own stage on. Only `visit`, `confirm_videos` and `sources_changed` move
 * the current stage.
 */
#include "reradade_rador_uva/workflow.hpp"

#include <algorithm>

namespace reradade_rador_uva {

bool WorkflowState::stage_complete(WorkflowStep step) const {
  switch (step) {
    case WorkflowStep::VIDEOS:
      return videos_confirmed;
    case WorkflowStep::ANALYZE:
      return analysis_complete;
    case WorkflowStep::CONFIRM_TIMERS:
      return timers_confirmed;
    case WorkflowStep::ADD_HITS:
      return hits_complete;
    // EXPORT is the one stage left for this branch.
    default:
      return generated;
  }
}

bool WorkflowState::can_visit(WorkflowStep step) const {
  if (step == WorkflowStep::VIDEOS) return true;
  // The window confirms the timers on the way into the hit stage, so a finished analysis is
  // enough to enter it.
  if (step == WorkflowStep::ADD_HITS) return analysis_complete;
  // EXPORT (4) asks about ADD_HITS (3). VIDEOS has returned above, so the subtraction never goes
  // below 0.
  return stage_complete(static_cast<WorkflowStep>(static_cast<int>(step) - 1));
}

bool WorkflowState::visit(WorkflowStep step) {
  if (!can_visit(step)) return false;
  current = step;
  return true;
}

void WorkflowState::sources_changed(int count) {
  // A negative count is stored as 0, which `confirm_videos` refuses.
  selected_video_count = std::max(count, 0);
  videos_confirmed = false;
  analysis_complete = false;
  timers_confirmed = false;
  hits_complete = false;
  generated = false;
  current = WorkflowStep::VIDEOS;
}

bool WorkflowState::confirm_videos() {
  if (selected_video_count <= 0) return false;
  videos_confirmed = true;
  current = WorkflowStep::ANALYZE;
  return true;
}

void WorkflowState::complete_analysis() {
  analysis_complete = true;
  timers_confirmed = false;
  hits_complete = false;
  generated = false;
}

void WorkflowState::complete_timer_confirmation() {
  if (!analysis_complete) {
    throw WorkflowError("Analysis must be complete before confirming timers.");
  }
  // Confirming again also discards finished hits and the export.
  timers_confirmed = true;
  hits_complete = false;
  generated = false;
}

void WorkflowState::complete_hits() {
  if (!timers_confirmed) throw WorkflowError("Timers must be confirmed before adding hits.");
  hits_complete = true;
  generated = false;
}

void WorkflowState::complete_generation() {
  if (!hits_complete) throw WorkflowError("Hits must be complete before export.");
  generated = true;
}

// The analysis flag stays set, so both the timer and the hit stage can still be entered.
void WorkflowState::invalidate_timers() {
  timers_confirmed = false;
  hits_complete = false;
  generated = false;
}

void WorkflowState::invalidate_hits() {
  hits_complete = false;
  generated = false;
}

}  // namespace reradade_rador_uva
