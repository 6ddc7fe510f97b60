/*
 * Assembles the main window and steers the user through the stages from adding videos to exporting
 * them. Each stage has a page in pages_ and a main button at the same index in actions_, both
 * chosen through page_index(). The buttons change workflow_ or start a run, and
 * refresh_workflow_ui() then derives enabled states, labels and the status line from workflow_,
 * results_ and the runner. The pages share results_ through the window, which also takes their
 * edits for the undo stack. While a run is in progress, navigation is refused.
 */
#include "reradade_rador_uva/ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include "reradade_rador_uva/timer_editor.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "reradade_rador_uva/ui/start_page.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "video_tools_app/open_source_licenses.hpp"

namespace reradade_rador_uva::ui {
namespace {

// One entry of the stage bar: the number shown before the title, and the step that a click asks
// for.
struct StageButton {
  int number;
  WorkflowStep step;
  const char* title;
};

constexpr StageButton kStageButtons[] = {
    // "&&" shows one "&" (a single one would mark a keyboard mnemonic).
    {1, WorkflowStep::VIDEOS, "Select && Analyze"},
    {2, WorkflowStep::CONFIRM_TIMERS, "Confirm Timers"},
    {3, WorkflowStep::ADD_HITS, "Add Hits"},
    {4, WorkflowStep::EXPORT, "Export"},
};

// Maps a step to the index used in both pages_ and actions_. VIDEOS and ANALYZE share index 0, so
// five steps fit on four pages. The order must match the addWidget() calls in build_pages() and
// build_action_bar().
int page_index(WorkflowStep step) {
  switch (step) {
    case WorkflowStep::VIDEOS:
    case WorkflowStep::ANALYZE:
      return 0;
    case WorkflowStep::CONFIRM_TIMERS:
      return 1;
    case WorkflowStep::ADD_HITS:
      return 2;
    case WorkflowStep::EXPORT:
      return 3;
  }
  // Reached only by a value outside the listed steps; it falls back to the first page.
  return 0;
}

// The scroll area takes ownership of the page. Being resizable, it stretches the page to the
// viewport and scrolls only when the page's minimum size does not fit.
QScrollArea* scroll_page(QWidget* page, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  return scroll;
}

QPushButton* action_button(const QString& text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(object_name));
  button->setMinimumHeight(36);
  return button;
}

// Qt does not reevaluate style sheet rules when a dynamic property changes. Removing and
// reapplying the style makes selectors on "complete" and "current" take effect.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

// Only composes the path below the per-user configuration folder of the application; nothing is
// created on disk here.
QString default_profile_directory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("profiles/timer-extractor"));
}

// The order of the build calls matters. pages_ must exist before build_pages() fills it, and
// install_shortcuts() attaches to sources_page_, which build_pages() creates. The run signals,
// source checks, settings and profiles follow once the widgets are there.
TimerExtractorWindow::TimerExtractorWindow(QWidget* parent)
    : QMainWindow(parent),
      runner_(new video_tools_app::WorkflowRunner(this)),
      source_checker_(new SourceChecker(this)),
      profile_store_(default_profile_directory()),
      child_program_(QCoreApplication::applicationFilePath()),
      autosave_timer_(new QTimer(this)),
      undo_stack_(new QUndoStack(this)) {
  setWindowTitle(QString::fromUtf8(PRODUCT_NAME));
  // A burst of changes (a marker dragged over a frame, a name typed) is written once.
  autosave_timer_->setSingleShot(true);
  autosave_timer_->setInterval(400);
  connect(autosave_timer_, &QTimer::timeout, this, &TimerExtractorWindow::autosave);
  build_menu();
  resize(1180, 780);
  // Small laptop screens: every page is laid out to work down to this size.
  setMinimumSize(960, 600);

  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("timerRoot"));
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(18, 4, 18, 6);
  layout->setSpacing(6);
  layout->addWidget(build_stage_bar());
  pages_ = new QStackedWidget(root);
  pages_->setObjectName(QStringLiteral("workflowStageStack"));
  layout->addWidget(pages_, 1);
  log_ = new QTextEdit(root);
  log_->setObjectName(QStringLiteral("workflowLog"));
  log_->setReadOnly(true);
  log_->setAcceptRichText(true);
  log_->setMaximumHeight(150);
  log_->hide();
  layout->addWidget(log_);
  layout->addWidget(build_action_bar());
  setCentralWidget(root);
  build_pages();
  install_shortcuts();

  connect(runner_, &video_tools_app::WorkflowRunner::started, this,
          &TimerExtractorWindow::run_started);
  connect(runner_, &video_tools_app::WorkflowRunner::output_received, this,
          &TimerExtractorWindow::run_output);
  connect(runner_, &video_tools_app::WorkflowRunner::finished, this,
          &TimerExtractorWindow::run_finished);

  connect_source_checks();
  connect_settings();
  refresh_profiles();
  update_requirements();
}

TimerExtractorWindow::~TimerExtractorWindow() {
  // A child still running when the window goes is ended with it; its files stay for the system's
  // temporary-folder cleanup.
  delete_result_manifest();
  delete_evidence_files();
}

// The help menu is created first because build_file_and_edit_menus() takes it as an argument.
void TimerExtractorWindow::build_menu() {
  QMenu* help = video_tools_app::install_open_source_licenses_menu(this);
  build_file_and_edit_menus(help);
  auto* how_to = new QAction(QStringLiteral("How to Use…"), this);
  connect(how_to, &QAction::triggered, this, &TimerExtractorWindow::show_tutorial);
  const QList<QAction*> existing = help->actions();
  if (existing.isEmpty()) {
    help->addAction(how_to);
  } else {
    // Both insertions go in front of the same former first entry, so the result is how-to,
    // separator, then the earlier entries. An empty menu needs no separator and takes the other
    // branch.
    help->insertAction(existing.front(), how_to);
    help->insertSeparator(existing.front());
  }
}

QWidget* TimerExtractorWindow::build_stage_bar() {
  auto* bar = new QFrame();
  bar->setObjectName(QStringLiteral("workflowProgress"));
  bar->setFixedHeight(38);
  bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(6);
  // The index runs over stage_buttons_ but also reads kStageButtons, so the two must keep the same
  // length and order; refresh_workflow_ui() pairs them the same way.
  for (std::size_t i = 0; i < stage_buttons_.size(); ++i) {
    const StageButton& stage = kStageButtons[i];
    auto* button = new QPushButton(
        QStringLiteral("%1  %2").arg(stage.number).arg(QString::fromUtf8(stage.title)), bar);
    button->setObjectName(QStringLiteral("workflowStepButton"));
    button->setProperty("workflowStep", static_cast<int>(stage.step));
    // Both properties start out false, so the style has defined values until refresh_workflow_ui()
    // sets the real ones.
    button->setProperty("complete", false);
    button->setProperty("current", false);
    connect(button, &QPushButton::clicked, this,
            [this, step = stage.step] { set_workflow_step(step); });
    row->addWidget(button, 1);
    stage_buttons_[i] = button;
  }
  return bar;
}

// Runs before build_pages(), so nothing here may use a page directly; handlers that need one have
// to look it up when they are clicked.
QWidget* TimerExtractorWindow::build_action_bar() {
  auto* bar = new QFrame();
  bar->setObjectName(QStringLiteral("actionBar"));
  bar->setMinimumHeight(52);
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 7, 12, 7);
  row->setSpacing(8);

  // Long child output lines must not widen the window: the line is elided at its end, and the
  // whole line is the tooltip.
  status_ = new video_tools_app::ElidedLabel(QString(), bar);
  status_->setObjectName(QStringLiteral("workflowStatus"));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->set_elide_mode(Qt::ElideRight);
  set_status(QStringLiteral("Add videos to begin"));
  row->addWidget(status_, 1);

  show_log_ = new QPushButton(QStringLiteral("Show log"), bar);
  show_log_->setObjectName(QStringLiteral("quietButton"));
  connect(show_log_, &QPushButton::clicked, this, &TimerExtractorWindow::toggle_log);
  row->addWidget(show_log_);

  cancel_ = new QPushButton(QStringLiteral("Cancel"), bar);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // The flag is set before the runner is told to stop, so code that runs as a result of cancel()
    // already sees that the user asked for it.
    cancel_requested_ = true;
    runner_->cancel();
  });
  row->addWidget(cancel_);

  busy_ = new QProgressBar(bar);
  busy_->setObjectName(QStringLiteral("busyIndicator"));
  // An empty range from 0 to 0 turns the bar into Qt's moving busy indicator, as no percentage is
  // known.
  busy_->setRange(0, 0);
  busy_->setFixedWidth(150);
  busy_->setTextVisible(false);
  busy_->hide();
  row->addWidget(busy_);

  back_ = new QPushButton(QStringLiteral("Back"), bar);
  back_->setObjectName(QStringLiteral("quietButton"));
  connect(back_, &QPushButton::clicked, this, &TimerExtractorWindow::go_back);
  row->addWidget(back_);

  actions_ = new QStackedWidget(bar);
  actions_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  export_button_ = action_button(QStringLiteral("Analyze"), "primaryButton", actions_);
  timing_continue_button_ = action_button(QStringLiteral("Go to Add Hits"), "primaryButton", actions_);
  review_continue_button_ =
      action_button(QStringLiteral("Continue to Export"), "primaryButton", actions_);
  review_continue_button_->setMinimumSize(220, 36);
  generate_videos_button_ = action_button(QStringLiteral("Export Videos"), "videoActionButton", actions_);
  generate_videos_button_->setToolTip(
      QStringLiteral("Confirm timers and add hits first, then export MP4 copies with overlays."));
  generate_videos_button_->setEnabled(false);
  // The insertion order defines the indexes in actions_: Analyze is 0, Go to Add Hits 1, Continue
  // to Export 2 and Export Videos 3, matching page_index().
  for (QPushButton* button : {export_button_, timing_continue_button_, review_continue_button_,
                              generate_videos_button_}) {
    actions_->addWidget(button);
  }
  connect(export_button_, &QPushButton::clicked, this, &TimerExtractorWindow::primary_export);
  connect(timing_continue_button_, &QPushButton::clicked, this,
          &TimerExtractorWindow::primary_timing_continue);
  connect(review_continue_button_, &QPushButton::clicked, this,
          &TimerExtractorWindow::primary_review_continue);
  // export_page_ does not exist yet when this is connected. The lambda reads the member at the
  // click, whereas connecting to the page directly would need it now.
  connect(generate_videos_button_, &QPushButton::clicked, this,
          [this] { export_page_->generate_videos(); });
  row->addWidget(actions_);
  return bar;
}

// Adds the pages in the order page_index() expects: start, timing, hits, export. The timing page
// goes into the stack directly, while the other three are wrapped in scroll areas.
void TimerExtractorWindow::build_pages() {
  sources_page_ = new SourcesPage();
  analysis_panel_ = new AnalysisPanel();
  auto* start = new StartPage(sources_page_, analysis_panel_);
  QScrollArea* start_scroll = scroll_page(start, pages_);
  // Too narrow for both halves side by side, the page stacks them and scrolls down, not across.
  start_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pages_->addWidget(start_scroll);

  timing_page_ = new TimingPage(*this, pages_);
  pages_->addWidget(timing_page_);

  hits_page_ = new HitsPage(*this);
  QScrollArea* hits_scroll = scroll_page(hits_page_, pages_);
  hits_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With an ignored vertical policy this page adds no height to the stack's size hint, so a tall
  // editor scrolls inside the page instead of asking for a taller window.
  hits_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  pages_->addWidget(hits_scroll);

  export_page_ = new ExportPage(*this);
  pages_->addWidget(scroll_page(export_page_, pages_));
  connect(export_page_, &ExportPage::render_requested, this,
          &TimerExtractorWindow::start_render_run);

  connect(sources_page_->source_list(), &video_tools_app::PathListWidget::paths_changed, this,
          &TimerExtractorWindow::sources_changed);
}

void TimerExtractorWindow::install_shortcuts() {
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, sources_page_, &SourcesPage::add_files);
  // A shortcut of the sources page, active only while that page is shown: a window-wide one
  // would make the timer page's Delete key (remove the selected marker) ambiguous, and neither
  // would act.
  auto* remove = new QShortcut(QKeySequence::Delete, sources_page_);
  remove->setContext(Qt::WindowShortcut);
  connect(remove, &QShortcut::activated, this, [this] {
    // The key removes paths only while the list itself is on screen.
    if (sources_page_->source_list()->isVisible()) {
      sources_page_->source_list()->remove_selected_paths();
    }
  });
  // Qt maps Ctrl to Command on macOS.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return and the keypad's Enter are different keys in Qt, so each needs its own shortcut.
    auto* analyze = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    connect(analyze, &QShortcut::activated, this, [this] {
      // The shortcut bypasses the Analyze button and its disabled state, so it has to check for a
      // running job itself.
      if (!run_in_progress()) start_analysis();
    });
  }
}

void TimerExtractorWindow::add_sources(const QStringList& paths) {
  sources_page_->source_list()->add_paths(paths);
}

bool TimerExtractorWindow::run_in_progress() const { return runner_->running(); }

void TimerExtractorWindow::set_status(const QString& text) {
  status_->set_full_text(text);
  status_->setToolTip(text);
}

// --- Navigation -----------------------------------------------------------------------------------

void TimerExtractorWindow::set_workflow_step(WorkflowStep step) {
  // Every stage change made through here is refused during a run, whichever button or caller asked
  // for it.
  if (run_in_progress()) return;
  // Edits are written back before the stage changes, because the later stages read the hits from
  // the records and not from the editor.
  if (workflow_.current == WorkflowStep::ADD_HITS && step != WorkflowStep::ADD_HITS) {
    hits_page_->save_editor();
  }
  // Going straight from the timers to the hits counts as confirming the timers, just as the
  // continue button does. It happens before visit(), so that call judges the updated state. The
  // timers_confirmed check keeps the examples from being recorded again on later passes.
  if (workflow_.current == WorkflowStep::CONFIRM_TIMERS && step == WorkflowStep::ADD_HITS &&
      !workflow_.timers_confirmed && workflow_.analysis_complete) {
    timing_page_->record_reviewed_shot_examples();
    workflow_.complete_timer_confirmation();
  }
  // A refused visit leaves the current step as it was, so there is nothing to redraw.
  if (!workflow_.visit(step)) return;
  refresh_workflow_ui();
}

void TimerExtractorWindow::go_back() {
  if (run_in_progress() || workflow_.current == WorkflowStep::VIDEOS) return;
  if (workflow_.current == WorkflowStep::ADD_HITS) hits_page_->save_editor();
  // Steps down by one, so Export leads to Add Hits; this relies on the enumerators being
  // consecutive and in workflow order. Confirm Timers is the exception: one step down would be
  // ANALYZE, which shares its page with VIDEOS, so it goes to VIDEOS directly.
  const WorkflowStep target =
      workflow_.current == WorkflowStep::ANALYZE || workflow_.current == WorkflowStep::CONFIRM_TIMERS
          ? WorkflowStep::VIDEOS
          : static_cast<WorkflowStep>(static_cast<int>(workflow_.current) - 1);
  workflow_.visit(target);
  refresh_workflow_ui();
}

// Despite its name this serves the first page's button: it starts the analysis, or moves on to the
// timers when the analysis is already complete. refresh_workflow_ui() labels the button by the
// same condition.
void TimerExtractorWindow::primary_export() {
  if (workflow_.analysis_complete) {
    set_workflow_step(WorkflowStep::CONFIRM_TIMERS);
  } else {
    start_analysis();
  }
}

// Confirms the timers first and then navigates. set_workflow_step() tests timers_confirmed too, so
// its own confirmation does not repeat this one.
void TimerExtractorWindow::primary_timing_continue() {
  if (workflow_.analysis_complete && !workflow_.timers_confirmed) {
    timing_page_->record_reviewed_shot_examples();
    workflow_.complete_timer_confirmation();
  }
  set_workflow_step(WorkflowStep::ADD_HITS);
}

// The editor is saved first so that the step completes with the hits as they are on screen. Unless
// the timers are confirmed and every record is ready, the user gets a message and stays on the
// page.
void TimerExtractorWindow::primary_review_continue() {
  hits_page_->save_editor();
  if (!review_is_complete()) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME),
                             QStringLiteral("Confirm the video timing before continuing to export."));
    return;
  }
  // Completing is skipped when the review already is complete, so returning from Export and
  // continuing again does not complete it twice.
  if (!workflow_.review_complete()) workflow_.complete_review();
  set_workflow_step(WorkflowStep::EXPORT);
}

// --- Predicates -------------------------------------------------------------------------------

bool TimerExtractorWindow::timing_result_ready(const ResultRecord& result) const {
  // Ready means that the record has string starts, that its timer data is text which parses, and
  // that both describe the same number of strings. The cheap checks come first, and at() below
  // relies on this one.
  if (!result_has_string_starts(result)) return false;
  const auto it = result.find(result_keys::TIMER_DATA);
  if (it == result.end() || !it->is_string()) return false;
  try {
    const TimerDataDocument document = TimerDataDocument::parse(it->get<std::string>());
    // With two starts but three strings in the document the record is not ready; three and three
    // pass.
    return result.at(result_keys::STRING_STARTS).size() == document.strings.size();
  } catch (const EditingError&) {
    // Timer data that cannot be parsed counts as not ready rather than as an error, so one bad
    // record only holds back the later stages.
    return false;
  }
}

// All records must be ready; a single one that is not blocks the export of the whole batch. An
// empty batch is not ready either, which the loop alone would report as true.
bool TimerExtractorWindow::video_generation_ready() const {
  if (results_.empty()) return false;
  for (const ResultRecord& result : results_) {
    if (!timing_result_ready(result)) return false;
  }
  return true;
}

// Looks only at the analysis and the data, not at whether the user confirmed the timers;
// review_is_complete() is the check that requires the confirmation.
bool TimerExtractorWindow::timing_is_complete() const {
  return workflow_.analysis_complete && !results_.empty() && video_generation_ready();
}

bool TimerExtractorWindow::review_is_complete() const {
  return workflow_.timers_confirmed && video_generation_ready();
}

// Returns the reviewed hits first and the total second. Records without an array of hits add
// nothing to either.
std::pair<int, int> TimerExtractorWindow::review_counts() const {
  int reviewed = 0;
  int total = 0;
  for (const ResultRecord& result : results_) {
    const auto it = result.find(result_keys::HITS);
    if (it == result.end() || !it->is_array()) continue;
    for (const auto& hit : *it) {
      ++total;
      // Only the JSON value true counts; a missing entry reads as null and the number 1 does not
      // match. The object check comes first because value() throws on other types. Hits of
      // {"reviewed": true}, {} and 5 therefore give one reviewed out of three.
      if (hit.is_object() && hit.value("reviewed", ResultRecord()) == ResultRecord(true)) ++reviewed;
    }
  }
  return {reviewed, total};
}

// Finds the record of the video selected on the current page; Start and Export use the row of the
// source list. It returns nullptr without a selection or a matching record. The pointer leads into
// results_, so do not keep it across changes to that container.
ResultRecord* TimerExtractorWindow::selected_result() {
  QString path;
  switch (workflow_.current) {
    case WorkflowStep::CONFIRM_TIMERS:
      path = timing_page_->current_path();
      break;
    case WorkflowStep::ADD_HITS:
      path = hits_page_->current_path();
      break;
    default:
      if (QListWidgetItem* row = sources_page_->source_list()->currentItem()) {
        path = row->data(video_tools_app::PATH_ROLE).toString();
      }
  }
  if (path.isEmpty()) return nullptr;
  for (ResultRecord& result : results_) {
    if (result_has_source(result, path)) return &result;
  }
  return nullptr;
}

// These forwards let a page reach settings and lists of another page through the window, so that
// the pages need not know each other.
QString TimerExtractorWindow::default_hit_value() const { return export_page_->default_hit_value(); }
QString TimerExtractorWindow::default_flip_mode() const { return export_page_->default_flip_mode(); }
bool TimerExtractorWindow::hits_enabled() const { return hits_page_->hits_enabled(); }
void TimerExtractorWindow::refresh_timing_list() { timing_page_->refresh_list(); }
void TimerExtractorWindow::refresh_review_list() { hits_page_->refresh_list(); }
void TimerExtractorWindow::forget_timing_editor_source(const QString& source) {
  timing_page_->forget_editor_source(source);
}
void TimerExtractorWindow::forget_hit_editor_source(const QString& source) {
  hits_page_->forget_editor_source(source);
}

void TimerExtractorWindow::record_edit(const QString& source, const ResultRecord& before,
                                       const ResultRecord& after, EditArea area,
                                       const QString& name, const QString& merge_key) {
  // Equal states are dropped, so an edit that changed nothing leaves no empty step in the undo
  // history.
  if (before == after) return;
  // The stack takes ownership of the command, and pushing discards any undone commands above the
  // current position. The callback routes the stored state to restore_edit(), which puts it back
  // for that video.
  undo_stack_->push(new RecordEditCommand(
      [this](const QString& video, const ResultRecord& state, EditArea changed, const QString& edit,
             bool undone) { restore_edit(video, state, changed, edit, undone); },
      source, before, after, area, name, merge_key));
}

// --- Refresh ----------------------------------------------------------------------------------

void TimerExtractorWindow::refresh_workflow_ui() {
  // Derives the whole display from the current state and can be called repeatedly. Call it after
  // any change to the workflow, the results or the run state; the widgets are not updated
  // piecemeal elsewhere in this navigation code.
  const bool running = run_in_progress();
  const WorkflowStep current = workflow_.current;
  const int index = page_index(current);
  // One index selects the page and its main button, which keeps the two stacks in step.
  pages_->setCurrentIndex(index);
  actions_->setCurrentIndex(index);

  const int sources = sources_page_->source_list()->count();
  back_->setEnabled(current != WorkflowStep::VIDEOS && !running);
  export_button_->setEnabled(!usable_sources().isEmpty() && !running);
  // With videos added to an analysed batch, only the new ones are analysed.
  const long long fresh = sources - static_cast<long long>(results_.size());
  // The first matching case wins: finished analysis, saving to a file, new videos, plain Analyze.
  // With five sources and three results fresh is 2, giving "Analyze 2 New Videos". The signed
  // subtraction matters: with fewer sources than results it turns negative and fails the test
  // instead of wrapping to a huge count.
  export_button_->setText(workflow_.analysis_complete ? QStringLiteral("Continue to Confirm Timers")
                          : analysis_panel_->save_file_box()->isChecked()
                              ? QStringLiteral("Analyze and Save")
                          : !results_.empty() && fresh > 0
                              ? (fresh == 1 ? QStringLiteral("Analyze New Video")
                                            : QStringLiteral("Analyze %1 New Videos").arg(fresh))
                              : QStringLiteral("Analyze"));
  timing_continue_button_->setEnabled(workflow_.analysis_complete && !running);
  timing_continue_button_->setToolTip(
      timing_is_complete()
          ? QStringLiteral("Timing is confirmed. Continue to add and review hits.")
          : QStringLiteral("Add and review hits now. You can return to Confirm Timers at any time."));
  hits_page_->include_hits_box()->setEnabled(!results_.empty() && !running);
  review_continue_button_->setEnabled(workflow_.analysis_complete && review_is_complete() &&
                                      !running);
  // Exporting needs the tools, a finished hit stage, timing data ready in every record and no run
  // in progress.
  generate_videos_button_->setEnabled(tools_ready_ && workflow_.hits_complete &&
                                      video_generation_ready() && !running);
  generate_videos_button_->setText(workflow_.generated ? QStringLiteral("Export Again")
                                                       : QStringLiteral("Export Videos"));

  const std::array<QPushButton*, 4> primaries = {export_button_, timing_continue_button_,
                                                 review_continue_button_, generate_videos_button_};
  // At most one button is the default: the one on the shown page, and only while it is enabled.
  for (int i = 0; i < 4; ++i) primaries[i]->setDefault(i == index && primaries[i]->isEnabled());

  for (std::size_t i = 0; i < stage_buttons_.size(); ++i) {
    const StageButton& stage = kStageButtons[i];
    QPushButton* button = stage_buttons_[i];
    const bool first = i == 0;
    // The first button stands for both VIDEOS and ANALYZE, so its completion comes from
    // analysis_complete and it is current in either step.
    const bool complete = first ? workflow_.analysis_complete : workflow_.stage_complete(stage.step);
    const bool is_current = first ? (current == WorkflowStep::VIDEOS || current == WorkflowStep::ANALYZE)
                                  : current == stage.step;
    // The first stage can be opened whenever nothing runs; the others depend on can_visit().
    button->setEnabled((first || workflow_.can_visit(stage.step)) && !running);
    button->setProperty("complete", complete);
    button->setProperty("current", is_current);
    button->setText((complete ? QStringLiteral("✓") : QString::number(stage.number)) +
                    QStringLiteral("  ") + QString::fromUtf8(stage.title));
    // Must follow the two setProperty() calls, since it is what makes the style read the new
    // values.
    repolish(button);
  }

  const auto results = static_cast<long long>(results_.size());
  switch (current) {
    case WorkflowStep::VIDEOS:
      set_status(sources > 0 ? sources_status() : QStringLiteral("Add videos to begin"));
      break;
    case WorkflowStep::ANALYZE:
      // Without a finished analysis the status line is left alone, so a message set elsewhere
      // stays visible.
      if (workflow_.analysis_complete) {
        set_status(QStringLiteral("Shots found · %1 ready to confirm")
                       .arg(counted(results, QStringLiteral("video"))));
      }
      break;
    case WorkflowStep::CONFIRM_TIMERS: {
      long long ready = 0;
      // Each refresh on this stage parses the timer data of every record again, so the count
      // follows edits without a cached state.
      for (const ResultRecord& result : results_) ready += timing_result_ready(result) ? 1 : 0;
      set_status(QStringLiteral("%1 of %2 videos ready").arg(ready).arg(results));
      timing_page_->show_selected();
      break;
    }
    case WorkflowStep::ADD_HITS:
      if (workflow_.review_complete()) {
        set_status(QStringLiteral("Ready to export"));
      } else if (hits_enabled()) {
        set_status(counted(review_counts().second, QStringLiteral("hit")) +
                   QStringLiteral(" · timers ready"));
      } else {
        set_status(QStringLiteral("Timers ready · hit markers disabled"));
      }
      hits_page_->show_selected();
      break;
    case WorkflowStep::EXPORT:
      // Once videos have been generated the status is not overwritten, so the last message
      // remains.
      if (!workflow_.generated) set_status(QStringLiteral("Timing and hits ready to export"));
      break;
  }
  export_page_->refresh_summary();
  if (locate_action_ != nullptr) locate_action_->setEnabled(!missing_sources().isEmpty());
  // Every change that can alter what is shown passes here: the review follows it.
  if (!restoring_) autosave_timer_->start();
}

void TimerExtractorWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Gives the list less room in low windows: at the initial height of 780 the minimum is 230, and
  // from 850 on it is 330. The constructor resizes the window while it is hidden, and Qt delivers
  // that event only on showing, when sources_page_ exists.
  sources_page_->source_list()->setMinimumHeight(height() < 850 ? 230 : 330);
}

}  // namespace reradade_rador_uva::ui
