#pragma once
// The desktop application's one window: a bar of four stage buttons over a stack of four pages
// (sources and analysis, timers, hits, export), a log, and an action bar with the status line and
// the primary action of the current stage. The window owns the stage model, the result records,
// the child-process runner and the profile store; it wires pages, runner and navigation and
// decides what is enabled, labelled and selected after every change. The pages do the work of
// their stage (sources_page, analysis_panel, timing_page, hits_page, export_page).
//
// User-interface thread only. Child runs (analysis, export) are separate processes whose signals
// arrive through the event loop; while one runs, navigation and the primary actions are disabled.

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSet>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>

#include <array>
#include <optional>
#include <vector>

#include "reradade_rador_uva/review_file.hpp"
#include "reradade_rador_uva/ui/export_settings.hpp"
#include "reradade_rador_uva/ui/source_check.hpp"
#include "reradade_rador_uva/ui/result_manifest.hpp"
#include "reradade_rador_uva/ui/window_context.hpp"
#include "video_tools_app/elided_label.hpp"
#include "video_tools_app/profiles.hpp"
#include "video_tools_app/runner.hpp"

class QAction;
class QMenu;

namespace reradade_rador_uva::ui {

class AnalysisPanel;
class ExportPage;
class HitsPage;
class SourcesPage;
class TimingPage;

// The folder of the window's profiles: "profiles/timer-extractor" in the writable application
// configuration folder (which depends on the application names set at start).
QString default_profile_directory();

class TimerExtractorWindow : public QMainWindow, public WindowContext {
  Q_OBJECT

 public:
  explicit TimerExtractorWindow(QWidget* parent = nullptr);
  ~TimerExtractorWindow() override;

  // Adds files or folders to the sources as a drop would (command line, "Open with").
  void add_sources(const QStringList& paths);

  // Shows the tutorial unless the setting hides it; true when it was shown.
  bool show_startup_tutorial_if_needed();
  // Warns when FFmpeg or FFprobe is missing; true when a warning was shown.
  bool show_missing_tools_warning();
  // The tutorial, also when hidden by the setting (Help ▸ "How to Use…"); stores the box's state.
  void show_tutorial();

  // The program started for child runs: this executable unless set otherwise (tests use a
  // stand-in or the built program).
  void set_child_program(const QString& program) { child_program_ = program; }
  // The probe that decides whether an added source can be analysed (ffprobe unless set; tests
  // use stand-ins). Sources added afterwards are checked with it.
  void set_source_check(SourceCheckFunction check) {
    source_checker_->set_check_function(std::move(check));
  }
  SourceChecker* source_checker() const { return source_checker_; }
  // The listed sources that are not known to be unusable, in list order: what Analyze takes.
  QStringList usable_sources() const;

  // The settings as the controls show them, and setting the controls from a stored record.
  ExportSettings settings() const;
  void apply_settings(const foundation::json_text::Json& values);

  // Starts an analysis run of the listed sources that have no analysis yet (primary button on
  // page 0, Ctrl+Return); the others keep theirs.
  void start_analysis();

  // The review (main_window_review.cpp). Every change is written to the batch's review file in
  // the application's data folder shortly after it is made, and at once when the window closes.
  // At start, the last review is offered back; true when the shooter continued it.
  bool offer_last_review();
  // File ▸ Open Review…, Save Review As…, Locate Missing Videos…
  void open_review();
  void save_review_as();
  void locate_missing_videos();
  // What the three do after their dialogs: open a review file (false after a warning when it
  // cannot be read), save the review to a file (with paths relative to it too), and look for
  // the missing videos by file name in a folder and its subfolders (returns how many were found).
  bool open_review_file(const QString& path);
  bool save_review_to(const QString& path);
  int locate_missing_videos_in(const QString& folder);
  // Writes the review of the window now; false with the reason when that failed.
  bool save_review_now(QString* error = nullptr);
  // The review as the window shows it.
  Review current_review() const;
  // The batch's review file (empty while there is nothing to keep).
  const QString& review_path() const { return review_path_; }
  // The sources of the list whose video file is not there.
  QStringList missing_sources() const;
  QUndoStack* undo_stack() const { return undo_stack_; }

  // WindowContext
  ResultList& results() override { return results_; }
  WorkflowState& workflow() override { return workflow_; }
  bool run_in_progress() const override;
  void set_workflow_step(WorkflowStep step) override;
  void refresh_workflow_ui() override;
  ResultRecord* selected_result() override;
  void set_status(const QString& text) override;
  void update_result_detail(const ResultRecord& result) override;
  QString combined_timer_data() const override { return combined_timer_data_; }
  void set_combined_timer_data(const QString& text) override { combined_timer_data_ = text; }
  QString combined_output() const override { return combined_output_; }
  bool timing_result_ready(const ResultRecord& result) const override;
  bool timing_is_complete() const override;
  bool video_generation_ready() const override;
  bool review_is_complete() const override;
  std::pair<int, int> review_counts() const override;
  QString default_hit_value() const override;
  QString default_flip_mode() const override;
  bool hits_enabled() const override;
  void refresh_timing_list() override;
  void refresh_review_list() override;
  void forget_timing_editor_source(const QString& source) override;
  void forget_hit_editor_source(const QString& source) override;
  void record_edit(const QString& source, const ResultRecord& before, const ResultRecord& after,
                   EditArea area, const QString& name, const QString& merge_key) override;

  // Widgets that tests and the pages' owners reach directly.
  SourcesPage* sources_page() const { return sources_page_; }
  AnalysisPanel* analysis_panel() const { return analysis_panel_; }
  TimingPage* timing_page() const { return timing_page_; }
  HitsPage* hits_page() const { return hits_page_; }
  ExportPage* export_page() const { return export_page_; }
  QPushButton* stage_button(int index) const { return stage_buttons_.at(index); }
  QPushButton* export_button() const { return export_button_; }
  QPushButton* timing_continue_button() const { return timing_continue_button_; }
  QPushButton* review_continue_button() const { return review_continue_button_; }
  QPushButton* generate_videos_button() const { return generate_videos_button_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* log_button() const { return show_log_; }
  QPushButton* cancel_button() const { return cancel_; }
  // The status line: text() is what fits, full_text() what was set (also its tooltip).
  video_tools_app::ElidedLabel* status_label() const { return status_; }
  QTextEdit* log_view() const { return log_; }
  QStackedWidget* page_stack() const { return pages_; }
  video_tools_app::WorkflowRunner* runner() const { return runner_; }
  const video_tools_app::ProfileStore& profile_store() const { return profile_store_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Closing keeps the review (written at once) and asks only while a child run is under way, or
  // when the review could not be written.
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class RunKind { analysis, video };

  // Frame (main_window.cpp)
  void build_menu();
  void build_file_and_edit_menus(QMenu* help);
  QWidget* build_stage_bar();
  QWidget* build_action_bar();
  void build_pages();
  void install_shortcuts();
  void go_back();
  void primary_export();
  void primary_timing_continue();
  void primary_review_continue();

  // Child runs and start-up checks (main_window_runs.cpp)
  void update_requirements();
  void toggle_log();
  void run_started(const QString& label);
  void run_output(const QString& text);
  void run_finished(bool succeeded, int exit_code);
  void set_export_tooltip_for_readiness();
  // Starts the render child ("--render-overlays MANIFEST") as a render run; the log is cleared.
  void start_render_run(const QString& manifest, const QString& output_folder);

  // Sources and analysis run (main_window_analysis.cpp)
  void sources_changed();
  void prepare_analysis_list();
  void follow_analysis_output(const QString& text);
  void finish_analysis();
  // Reads the manifest into the records; returns the videos it marks as failed.
  std::vector<FailedSource> load_results();
  void show_failed_videos(const std::vector<FailedSource>& failed);
  void clear_results();
  void delete_result_manifest();
  // The combined timer data of all records, in list order (empty when a text does not read).
  QString batch_timer_data() const;
  // The analysis list's rows: "Complete" for the videos that have their analysis.
  void mark_analysed_rows();

  // Review (main_window_review.cpp)
  void autosave();
  void restore_review(const Review& review, const QString& adopted_path);
  void restore_edit(const QString& source, const ResultRecord& state, EditArea area,
                    const QString& name, bool undone);
  void report_missing_videos();
  // Replaces the sources of the list without the reactions of a change by the shooter.
  void set_sources_quietly(const QStringList& sources);
  // Whether the shooter may leave while a child runs (asked); true when nothing runs.
  bool confirm_stopping_run();

  // Source checks (main_window_sources.cpp)
  void connect_source_checks();
  void source_checked(const QString& path, const SourceVerdict& verdict);
  // Puts every known verdict on its rows again (after the lists were rebuilt or cleared).
  void show_source_verdicts();
  // "3 videos selected", with " · 1 not usable" when some are.
  QString sources_status() const;
  // "{usable} video{s} ready. Zodezo will find shots, …": the analysis panel before a run.
  QString analysis_ready_summary() const;
  void delete_evidence_files();

  // Settings and profiles (main_window_settings.cpp)
  void connect_settings();
  void refresh_profiles(const QString& selected = {});
  void profile_selected(const QString& name);
  void save_profile();
  void save_profile_as();
  void save_file_toggled(bool checked);

  video_tools_app::WorkflowRunner* runner_;
  SourceChecker* source_checker_;
  video_tools_app::ProfileStore profile_store_;
  WorkflowState workflow_;
  ResultList results_;
  std::optional<QString> result_manifest_;
  QStringList evidence_files_;  // the manifests' evidence side files, while their results live
  QString combined_output_;
  QString combined_timer_data_;
  RunKind active_workflow_ = RunKind::analysis;
  bool tools_ready_ = false;  // ffmpeg and ffprobe found: the export of videos can run
  bool loading_profiles_ = false;
  QString child_program_;
  // The unfinished last line of the analysis child's output, kept for the next chunk.
  QString pending_output_line_;
  // The last non-blank line of the running child's output: its reason when it fails.
  QString last_output_line_;
  // The shooter pressed Cancel during the run: however the child ends, it was cancelled.
  bool cancel_requested_ = false;

  // Review: the batch's file, the state last written to it (without its date), the timer that
  // writes it shortly after a change, the last failure shown, and whether the window is being
  // filled from a review or a manifest (its own changes are then no shooter's changes).
  QString review_path_;
  Json last_saved_review_;
  // The resolved paths of the batch's videos, as the list last showed them.
  QSet<QString> batch_sources_;
  QTimer* autosave_timer_ = nullptr;
  QString last_save_error_;
  bool restoring_ = false;
  QUndoStack* undo_stack_ = nullptr;
  QAction* locate_action_ = nullptr;

  std::array<QPushButton*, 4> stage_buttons_{};
  QStackedWidget* pages_ = nullptr;
  QStackedWidget* actions_ = nullptr;
  QTextEdit* log_ = nullptr;
  video_tools_app::ElidedLabel* status_ = nullptr;
  QPushButton* show_log_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QPushButton* timing_continue_button_ = nullptr;
  QPushButton* review_continue_button_ = nullptr;
  QPushButton* generate_videos_button_ = nullptr;
  SourcesPage* sources_page_ = nullptr;
  AnalysisPanel* analysis_panel_ = nullptr;
  TimingPage* timing_page_ = nullptr;
  HitsPage* hits_page_ = nullptr;
  ExportPage* export_page_ = nullptr;
};

}  // namespace reradade_rador_uva::ui
