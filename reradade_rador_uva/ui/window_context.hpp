#pragma once
// What the main window offers its pages: the result records, the stage model, the status line and
// the shared operations of the window. The pages of stages 2 to 4 are built with a reference to
// it and call back through it; the window implements it. User-interface thread only.

#include <QString>

#include "reradade_rador_uva/ui/result_record.hpp"
#include "reradade_rador_uva/ui/review_history.hpp"
#include "reradade_rador_uva/workflow.hpp"

namespace reradade_rador_uva::ui {

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  // The window's result records, one per analysed video, in manifest order. Pages edit them in
  // place; the list itself is only replaced by the window.
  virtual ResultList& results() = 0;
  virtual WorkflowState& workflow() = 0;
  // True while a child run (analysis or export) is under way.
  virtual bool run_in_progress() const = 0;

  // _set_workflow_step and _refresh_workflow_ui.
  virtual void set_workflow_step(WorkflowStep step) = 0;
  virtual void refresh_workflow_ui() = 0;
  // The record of the row selected on the current stage's list; nullptr without one.
  virtual ResultRecord* selected_result() = 0;
  // The text of the action bar's status line.
  virtual void set_status(const QString& text) = 0;
  // Rewrites the source row's detail line after an edit of the record.
  virtual void update_result_detail(const ResultRecord& result) = 0;
  // The window's combined timer data of all results, and the saved combined file (empty when
  // none is known).
  virtual QString combined_timer_data() const = 0;
  virtual void set_combined_timer_data(const QString& text) = 0;
  virtual QString combined_output() const = 0;

  // Predicates shared by the pages.
  virtual bool timing_result_ready(const ResultRecord& result) const = 0;
  virtual bool timing_is_complete() const = 0;
  virtual bool video_generation_ready() const = 0;
  virtual bool review_is_complete() const = 0;
  // (hits with a true "reviewed" value, all hits) over all records.
  virtual std::pair<int, int> review_counts() const = 0;

  // Export-page settings that the other pages use: the default hit marker value ("A" or "0")
  // and the default mirror correction ("auto", "horizontal", "vertical", "both").
  virtual QString default_hit_value() const = 0;
  virtual QString default_flip_mode() const = 0;
  // Whether hit markers go into generated videos.
  virtual bool hits_enabled() const = 0;

  // Rebuild the rails of the timer and the hit page.
  virtual void refresh_timing_list() = 0;
  virtual void refresh_review_list() = 0;
  // Make the other page's embedded editor forget its video, so that it is built again from the
  // record's current hits the next time it shows that video.
  virtual void forget_timing_editor_source(const QString& source) = 0;
  virtual void forget_hit_editor_source(const QString& source) = 0;

  // An edit of one video's record was applied: its editable state (review_history.hpp) before
  // and after, the name the Edit menu gives it ("Move Shot"), and a merge key for edits that go
  // on one gesture (empty: an edit of its own). The window keeps it for undo.
  virtual void record_edit(const QString& /*source*/, const ResultRecord& /*before*/,
                           const ResultRecord& /*after*/, EditArea /*area*/,
                           const QString& /*name*/, const QString& /*merge_key*/ = {}) {}
};

}  // namespace reradade_rador_uva::ui
