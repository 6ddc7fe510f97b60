// The review of TimerExtractorWindow: written to the batch's review file after every change,
// offered back at start, opened and saved from the File menu, with the undo history of the Edit
// menu and what closing the window asks.

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>

#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

namespace path_text = video_tools_app::path_text;

// The window keeps the reviews of this many batches in its data folder.
constexpr int kKeptReviews = 20;

// Shared by the open and the save dialog, so both list the same kind of file.
const QString kReviewFilter = QStringLiteral("Vuzudera Zodezo reviews (*.vzreview)");

// Gives the text form of the stage that current_review stores; stage_step reads it back. The two
// must change together: a step without a case of its own is stored as "videos", so a review saved
// there continues at the first step.
const char* stage_name(WorkflowStep step) {
  switch (step) {
    case WorkflowStep::CONFIRM_TIMERS:
      return "confirm_timers";
    case WorkflowStep::ADD_HITS:
      return "add_hits";
    case WorkflowStep::EXPORT:
      return "export";
    default:
      return "videos";
  }
}

// An unknown name is not an error. It leads to VIDEOS, so a review with an unfamiliar stage still
// opens, at the beginning of the workflow.
WorkflowStep stage_step(const std::string& name) {
  if (name == "confirm_timers") return WorkflowStep::CONFIRM_TIMERS;
  if (name == "add_hits") return WorkflowStep::ADD_HITS;
  if (name == "export") return WorkflowStep::EXPORT;
  return WorkflowStep::VIDEOS;
}

QString file_name(const QString& path) { return path_text::display_name(path); }

// "a.mp4, b.mp4 and 3 more"
QString names_of(const QStringList& paths, int shown = 4) {
  QStringList names;
  for (qsizetype i = 0; i < paths.size() && i < shown; ++i) names << file_name(paths[i]);
  QString text = names.join(QStringLiteral(", "));
  // With the default of 4, six paths give four names followed by " and 2 more"; exactly four paths
  // get no suffix, and an empty list gives an empty text.
  if (paths.size() > shown) text += QStringLiteral(" and %1 more").arg(paths.size() - shown);
  return text;
}

}  // namespace

// --- Menus ------------------------------------------------------------------------------------

void TimerExtractorWindow::build_file_and_edit_menus(QMenu* help) {
  auto* file = new QMenu(QStringLiteral("&File"), this);
  QAction* open = file->addAction(QStringLiteral("Open Review…"), this,
                                  &TimerExtractorWindow::open_review);
  open->setObjectName(QStringLiteral("openReviewAction"));
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  QAction* save = file->addAction(QStringLiteral("Save Review As…"), this,
                                  &TimerExtractorWindow::save_review_as);
  save->setObjectName(QStringLiteral("saveReviewAction"));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  locate_action_ = file->addAction(QStringLiteral("Locate Missing Videos…"), this,
                                   &TimerExtractorWindow::locate_missing_videos);
  locate_action_->setObjectName(QStringLiteral("locateVideosAction"));
  // Starts disabled because the window has no videos yet when its menus are built. It has no
  // shortcut, so it is also absent from the list of actions added to the window below.
  locate_action_->setEnabled(false);
  file->addSeparator();
  // Quit goes through close() and so through closeEvent, which asks about a running job and saves
  // the review. Ending the application directly would skip both.
  QAction* quit = file->addAction(QStringLiteral("Quit"), this, &QWidget::close);
  quit->setObjectName(QStringLiteral("quitAction"));
  // On macOS this role lets Qt move the entry to the application menu, where users look for Quit.
  quit->setMenuRole(QAction::QuitRole);
  // Ctrl+Q everywhere (Command+Q on macOS), whatever the platform's own Quit key.
  quit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence::Quit});

  auto* edit = new QMenu(QStringLiteral("&Edit"), this);
  // Actions made by the undo stack follow it by themselves: they are enabled only while there is
  // something to undo or redo, and their text names that edit.
  QAction* undo = undo_stack_->createUndoAction(edit, QStringLiteral("Undo"));
  undo->setObjectName(QStringLiteral("undoAction"));
  undo->setShortcuts(QKeySequence::Undo);
  QAction* redo = undo_stack_->createRedoAction(edit, QStringLiteral("Redo"));
  redo->setObjectName(QStringLiteral("redoAction"));
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                      QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->addAction(undo);
  edit->addAction(redo);

  // Both menus are inserted before Help, one after the other, which gives the order File, Edit,
  // Help.
  menuBar()->insertMenu(help->menuAction(), file);
  menuBar()->insertMenu(help->menuAction(), edit);
  // Menu shortcuts act while the menus are closed because the actions belong to the window too.
  for (QAction* action : {open, save, quit, undo, redo}) addAction(action);
}

// --- The review as the window shows it --------------------------------------------------------

Review TimerExtractorWindow::current_review() const {
  // The source list decides which videos are in the review and in what order; results_ is only
  // searched for the match. A video without a result is still stored, with an empty result, so a
  // batch that is only partly analyzed can be continued.
  Review review;
  for (const QString& source : sources_page_->source_list()->paths()) {
    // The path is made absolute so that the stored review does not depend on the working directory
    // of the process that reads it later.
    ReviewVideo video{QFileInfo(source).absoluteFilePath().toStdString(), std::nullopt};
    for (const ResultRecord& result : results_) {
      if (result_has_source(result, source)) {
        video.result = result;
        break;
      }
    }
    review.videos.push_back(std::move(video));
  }
  review.stage = stage_name(workflow_.current);
  review.timers_confirmed = workflow_.timers_confirmed;
  review.hits_complete = workflow_.hits_complete;
  review.hits_enabled = hits_enabled();
  return review;
}

// Asks the disk on every call and caches nothing, so the answer is right after files were moved or
// a folder was searched, at the price of one file check per video.
QStringList TimerExtractorWindow::missing_sources() const {
  QStringList missing;
  for (const QString& source : sources_page_->source_list()->paths()) {
    if (!QFileInfo::exists(source)) missing << source;
  }
  return missing;
}

// Returns true when the review is on disk or there is nothing to write, and false only when a
// ReviewFileError was caught. The error pointer may be null; the reason is then dropped and the
// caller sees just the result.
bool TimerExtractorWindow::save_review_now(QString* error) {
  // This save covers whatever a pending autosave would have written, so the timer is stopped
  // before anything else.
  autosave_timer_->stop();
  const Review review = current_review();
  if (review.videos.empty()) {
    // An emptied list starts the next batch in a file of its own; the last state of this one
    // stays in its file.
    review_path_.clear();
    // Forgetting the last state together with the path keeps the two in step: a remembered state
    // only has meaning for the file it was written to.
    last_saved_review_ = Json();
    return true;
  }
  const Json state = review_to_json(review);  // without a date: unchanged means unchanged
  // Equal content is skipped only when the review already has a file. Without a path the write
  // goes ahead, since no file of this batch holds the state yet.
  if (!review_path_.isEmpty() && state == last_saved_review_) return true;
  try {
    // The file name is chosen at the first save and then kept. If the write below fails, the path
    // stays set and the next attempt goes to the same file instead of starting another.
    if (review_path_.isEmpty()) {
      const QString directory = default_review_directory();
      review_path_ = new_review_path(directory);
      // The new file is not written yet, so pruning keeps 20 - 1 = 19 reviews and the write below
      // brings the folder to 20.
      prune_review_files(directory, kKeptReviews - 1, review_path_);
    }
    write_review_file(review_path_, review);
    // Set only after the write returned. When it throws, the old state remains, the comparison
    // above still sees a difference and the next call tries again.
    last_saved_review_ = state;
    // A successful save also ends the silence of autosave: if the same reason comes back later, it
    // is reported again.
    last_save_error_.clear();
    return true;
  } catch (const ReviewFileError& failure) {
    if (error != nullptr) *error = QString::fromUtf8(failure.what());
    return false;
  }
}

void TimerExtractorWindow::autosave() {
  QString error;
  // The error stays empty on success. On failure it is compared with the last reported reason, so
  // a full disk brings up one message and not one after every edit.
  if (save_review_now(&error) || error == last_save_error_) return;
  // Once per reason: the next change tries again without asking again.
  last_save_error_ = error;
  // The reason is recorded before this box opens because a modal box runs its own event loop. An
  // autosave that fires meanwhile and fails in the same way finds it recorded and opens no second
  // box.
  QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME),
                       QStringLiteral("Your review could not be saved: %1\n\nYour edits stay in "
                                      "the window. Free some space or use File ▸ Save Review "
                                      "As… to keep them elsewhere.")
                           .arg(error));
}

// --- Continue, open, save ---------------------------------------------------------------------

bool TimerExtractorWindow::offer_last_review() {
  if (!sources_page_->source_list()->paths().isEmpty()) return false;  // opened with videos
  const QString directory = default_review_directory();
  QStringList damaged;
  std::optional<Review> last;
  QString last_path;
  // The search ends at the first review that has videos, so older files are not even read. If the
  // newest file is damaged, the second is empty and the third holds videos, the first is put
  // aside, the second is skipped and the third is offered.
  for (const QString& file : review_files_newest_first(directory)) {
    try {
      Review review = read_review_file(file);
      if (review.videos.empty()) continue;
      last = std::move(review);
      last_path = file;
      break;
    } catch (const ReviewFileError& failure) {
      // Putting the file aside can fail as well. That failure is caught here so that the search
      // goes on to older reviews, and the message then carries both reasons.
      try {
        const QString aside = keep_review_aside(file);
        // All values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls, a file name containing "%2" would be taken for a marker itself.
        damaged << QStringLiteral("%1\n%2 It was kept as “%3”.")
                       .arg(file_name(file), QString::fromUtf8(failure.what()), file_name(aside));
      } catch (const ReviewFileError& rename_failure) {
        damaged << QStringLiteral("%1\n%2 %3")
                       .arg(file_name(file), QString::fromUtf8(failure.what()),
                            QString::fromUtf8(rename_failure.what()));
      }
    }
  }
  // Shown before the offer and also when no usable review was found, so a damaged file is reported
  // in either case.
  if (!damaged.isEmpty()) {
    QMessageBox::warning(
        this, QString::fromUtf8(PRODUCT_NAME),
        QStringLiteral("A saved review could not be read and was put aside, not overwritten, in "
                       "%1:\n\n%2")
            .arg(QDir::toNativeSeparators(directory), damaged.join(QStringLiteral("\n\n"))));
  }
  if (!last) return false;

  QStringList sources;
  for (const ReviewVideo& video : last->videos) sources << QString::fromStdString(video.source);
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(PRODUCT_NAME),
                  review_offer_text(*last, QDateTime::currentDateTime()), QMessageBox::NoButton,
                  this);
  box.setObjectName(QStringLiteral("continueReviewBox"));
  box.setInformativeText(names_of(sources));
  QPushButton* resume = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Start New"), QMessageBox::RejectRole);
  box.setDefaultButton(resume);
  box.exec();
  // Anything but Continue counts as Start New. The declined review is not deleted here; it stays
  // in its file.
  if (box.clickedButton() != resume) return false;
  // Passing the file's own path makes the window adopt it: later saves go on in the same file.
  // open_review_file passes an empty path instead.
  restore_review(*last, last_path);
  return true;
}

void TimerExtractorWindow::open_review() {
  // Restoring replaces the source list and results_, which a running job is still working for. The
  // check sits here and not in open_review_file, so a caller that goes there directly has to make
  // sure that no run is active.
  if (run_in_progress()) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME),
                             QStringLiteral("Wait for the run to finish, or cancel it, before "
                                            "opening another review."));
    return;
  }
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open a review"),
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), kReviewFilter);
  if (!path.isEmpty()) open_review_file(path);
}

bool TimerExtractorWindow::open_review_file(const QString& path) {
  Review review;
  try {
    // Reading comes before any change to the window. If it throws, the list, the results and the
    // undo history are all still as they were.
    review = read_review_file(path);
  } catch (const ReviewFileError& failure) {
    // A file the shooter chose is never renamed or written; the window keeps its own review.
    QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME),
                         QStringLiteral("Could not open the review “%1”: %2")
                             .arg(file_name(path), QString::fromUtf8(failure.what())));
    return false;
  }
  // The review so far is in its own file already; write what the last moments changed.
  save_review_now();
  // The opened file stays as it is: the window's edits go to a review file of its own.
  restore_review(review, QString());
  return true;
}

void TimerExtractorWindow::save_review_as() {
  const QStringList sources = sources_page_->source_list()->paths();
  if (sources.isEmpty()) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME),
                             QStringLiteral("Add videos first: there is no review to save yet."));
    return;
  }
  // The suggested name lies beside the first video. completeBaseName() cuts only the last
  // extension, so "day.1.mp4" becomes "day.1 review.vzreview".
  const QString start = QDir(QFileInfo(sources.front()).absolutePath())
                            .filePath(QFileInfo(sources.front()).completeBaseName() +
                                      QStringLiteral(" review.vzreview"));
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the review"), start,
                                              kReviewFilter);
  if (path.isEmpty()) return;
  if (!path.endsWith(QString::fromLatin1(REVIEW_FILE_SUFFIX), Qt::CaseInsensitive)) {
    path += QString::fromLatin1(REVIEW_FILE_SUFFIX);
  }
  save_review_to(path);
}

// Writes a copy and leaves review_path_ and last_saved_review_ alone, so autosave continues in the
// window's own file and later edits do not reach the copy.
bool TimerExtractorWindow::save_review_to(const QString& path) {
  try {
    write_review_file(path, current_review(), true);
    set_status(QStringLiteral("Saved the review as %1").arg(file_name(path)));
    return true;
  } catch (const ReviewFileError& failure) {
    QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME),
                         QStringLiteral("The review was not saved: %1")
                             .arg(QString::fromUtf8(failure.what())));
    return false;
  }
}

void TimerExtractorWindow::set_sources_quietly(const QStringList& sources) {
  // The former value is put back instead of false because restore_review calls this with the flag
  // already raised and needs it to stay raised for the rest of its work.
  const bool was = restoring_;
  restoring_ = true;
  sources_page_->source_list()->clear();
  sources_page_->source_list()->add_paths(sources);
  restoring_ = was;
}

// Replaces the whole batch with the given review. The order matters: old state goes first, then
// sources and results come in, then the workflow flags derived from them, then the pages that show
// them, and only at the end the stage and the question about missing videos.
void TimerExtractorWindow::restore_review(const Review& review, const QString& adopted_path) {
  restoring_ = true;
  // The recorded edits belong to the batch being replaced; undoing one later would look for a
  // record that may be gone.
  undo_stack_->clear();
  delete_result_manifest();
  clear_results();
  QStringList sources;
  for (const ReviewVideo& video : review.videos) sources << QString::fromStdString(video.source);
  set_sources_quietly(sources);
  // Holds the resolved form of each path, and is rebuilt whenever the list is replaced, here and
  // in locate_missing_videos_in.
  batch_sources_.clear();
  for (const QString& source : sources) batch_sources_.insert(path_text::resolved(source));
  for (const ReviewVideo& video : review.videos) {
    if (video.result) results_.push_back(*video.result);
  }
  hits_page_->set_hits_enabled(review.hits_enabled, false);

  // Analysis counts as complete only if every video brought a result. Three videos with two
  // results give false, and the flags below then drop the confirmations too, whatever the review
  // says.
  const bool analysed = !results_.empty() && results_.size() == review.videos.size();
  workflow_.selected_video_count = static_cast<int>(sources.size());
  workflow_.videos_confirmed = !sources.isEmpty();
  workflow_.analysis_complete = analysed;
  workflow_.timers_confirmed = analysed && review.timers_confirmed;
  // Each flag depends on the one before it, so a review that claims complete hits without
  // confirmed timers is not taken at its word.
  workflow_.hits_complete = workflow_.timers_confirmed && review.hits_complete;
  // A review carries no record of exported copies, so the export always counts as not done after a
  // restore.
  workflow_.generated = false;
  // Starts at the first step; the stored stage is visited further down, and only if the workflow
  // allows it with the flags set here.
  workflow_.current = WorkflowStep::VIDEOS;
  combined_timer_data_ = batch_timer_data();
  set_export_tooltip_for_readiness();

  sources_page_->remove_all_button()->setEnabled(!sources.isEmpty());
  sources_page_->set_summary(counted(sources.size(), QStringLiteral("video")) +
                             QStringLiteral(" selected"));
  prepare_analysis_list();
  for (const ResultRecord& result : results_) update_result_detail(result);
  for (const QString& source : sources) {
    const bool has_result = std::any_of(results_.begin(), results_.end(), [&](const ResultRecord& r) {
      return result_has_source(r, source);
    });
    // Only a video without a result gets this text. One that has a result keeps the detail set in
    // the loop above, since its timers and hits remain usable without the file.
    if (!has_result && !QFileInfo::exists(source)) {
      sources_page_->source_list()->set_path_detail(source, QStringLiteral("Video not found"));
    }
  }
  if (!results_.empty()) sources_page_->source_list()->setCurrentRow(0);
  timing_page_->refresh_list();
  hits_page_->refresh_list();

  // With an empty path the next save creates a new file. The state reset on the next line makes
  // that save write even if the path was adopted and the content is unchanged.
  review_path_ = adopted_path;
  last_saved_review_ = Json();
  restoring_ = false;
  const WorkflowStep stage = stage_step(review.stage);
  // A stage that the flags do not permit is ignored: a review stored at "export" whose analysis is
  // incomplete stays at VIDEOS if can_visit refuses.
  if (workflow_.can_visit(stage)) workflow_.visit(stage);
  refresh_workflow_ui();
  set_status(QStringLiteral("Continued the review of %1")
                 .arg(counted(sources.size(), QStringLiteral("video"))));
  // Comes last because it opens a modal box and may lead straight into locating videos, which
  // changes the list, the results and the pages restored above.
  report_missing_videos();
}

// --- Videos that moved ------------------------------------------------------------------------

void TimerExtractorWindow::report_missing_videos() {
  const QStringList missing = missing_sources();
  if (missing.isEmpty()) return;
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(PRODUCT_NAME),
                  missing.size() == 1
                      ? QStringLiteral("The video “%1” is no longer where the review found it.")
                            .arg(file_name(missing.front()))
                      : QStringLiteral("%1 videos of this review are no longer where the review "
                                       "found them: %2.")
                            .arg(missing.size())
                            .arg(names_of(missing)),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("missingVideosBox"));
  box.setInformativeText(
      missing.size() == 1
          ? QStringLiteral("Its timers, shots and hits are kept. Locate it to see its picture "
                           "again, now or later with File ▸ Locate Missing Videos…")
          : QStringLiteral("Their timers, shots and hits are kept. Locate them to see their "
                           "pictures again, now or later with File ▸ Locate Missing Videos…"));
  QPushButton* locate = box.addButton(QStringLiteral("Locate…"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
  box.setDefaultButton(locate);
  box.exec();
  // Later, or closing the box, changes nothing: the review stays open with its old paths.
  if (box.clickedButton() == locate) locate_missing_videos();
}

void TimerExtractorWindow::locate_missing_videos() {
  if (missing_sources().isEmpty()) return;
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Choose the folder that holds the missing videos"));
  // An empty folder means that the dialog was cancelled.
  if (!folder.isEmpty()) locate_missing_videos_in(folder);
}

// Returns how many list entries got a new path. It opens no dialog itself, so it can be called
// with a folder that is already known.
int TimerExtractorWindow::locate_missing_videos_in(const QString& folder) {
  const QStringList missing = missing_sources();
  if (missing.isEmpty()) return 0;
  // Each missing video is looked for by its file name in the folder and its subfolders.
  QMap<QString, QString> found;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  QStringList wanted;
  for (const QString& source : missing) wanted << file_name(source);
  while (it.hasNext()) {
    const QString candidate = it.next();
    const QString name = QFileInfo(candidate).fileName();
    // The first file found under a name is kept. The iterator promises no particular order, so
    // with copies in several subfolders it is not fixed which one is taken.
    if (wanted.contains(name) && !found.contains(name)) found.insert(name, candidate);
  }
  QStringList sources = sources_page_->source_list()->paths();
  int located = 0;
  for (QString& source : sources) {
    // Videos that still exist keep their path, even if the folder holds a file of the same name.
    if (QFileInfo::exists(source) || !found.contains(file_name(source))) continue;
    const QString moved = QFileInfo(found.value(file_name(source))).absoluteFilePath();
    // The results are changed before source is overwritten, because result_has_source needs the
    // old path to find them. In the other order they would no longer match and would stay behind
    // with the old path.
    for (ResultRecord& result : results_) {
      if (result_has_source(result, source)) result[result_keys::SOURCE] = moved.toStdString();
    }
    source = moved;
    ++located;
  }
  if (located > 0) {
    // Undo finds its record by source path in restore_edit. Steps recorded under the old path
    // would match nothing after the move, so the history is dropped.
    undo_stack_->clear();
    // Editors of a video that moved are built again with its new path.
    timing_page_->clear_editor();
    hits_page_->clear_editor();
    set_sources_quietly(sources);
    batch_sources_.clear();
    for (const QString& source : sources) batch_sources_.insert(path_text::resolved(source));
    prepare_analysis_list();
    for (const ResultRecord& result : results_) update_result_detail(result);
    timing_page_->refresh_list();
    hits_page_->refresh_list();
    refresh_workflow_ui();
  }
  // Asked again after the list took the new paths, so it names just the videos that this folder
  // did not supply.
  const QStringList still = missing_sources();
  set_status(still.isEmpty() ? QStringLiteral("Found %1").arg(counted(located, QStringLiteral("video")))
                             : QStringLiteral("Found %1 · still missing: %2")
                                   .arg(counted(located, QStringLiteral("video")), names_of(still)));
  return located;
}

// --- Undo -------------------------------------------------------------------------------------

void TimerExtractorWindow::restore_edit(const QString& source, const ResultRecord& state,
                                        EditArea area, const QString& name, bool undone) {
  ResultRecord* record = nullptr;
  for (ResultRecord& result : results_) {
    if (result_has_source(result, source)) record = &result;
  }
  // Without a record for this source there is nothing to restore, and the workflow and the pages
  // are left untouched.
  if (record == nullptr) return;
  restore_editable_state(*record, state);
  // An edit of the timing reaches further than one of the hits: it invalidates the timers and
  // refreshes the hits list as well. An edit of the hits invalidates only the review. In both
  // cases the other page forgets its editor for this source, which would otherwise go on showing
  // the state before the undo.
  if (area == EditArea::timing) {
    workflow_.invalidate_timers();
    hits_page_->forget_editor_source(source);
    timing_page_->content_restored(*record);
    hits_page_->refresh_list();
  } else {
    workflow_.invalidate_review();
    timing_page_->forget_editor_source(source);
    hits_page_->content_restored(*record);
  }
  update_result_detail(*record);
  refresh_workflow_ui();
  // Set after the refresh, which may write a status line of its own.
  set_status(QStringLiteral("%1 “%2” · %3")
                 .arg(undone ? QStringLiteral("Undid") : QStringLiteral("Redid"), name,
                      file_name(source)));
}

// --- Closing ----------------------------------------------------------------------------------

bool TimerExtractorWindow::confirm_stopping_run() {
  // True means that closing may go on, either because nothing runs or because the user chose to
  // stop the run.
  if (!run_in_progress()) return true;
  const bool analysis = active_workflow_ == RunKind::analysis;
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(PRODUCT_NAME),
                  analysis ? QStringLiteral("The videos are still being analyzed.")
                           : QStringLiteral("The videos are still being exported."),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("stopRunBox"));
  box.setInformativeText(analysis ? QStringLiteral("Quitting stops the analysis; the videos "
                                                   "analyzed before it keep their review.")
                                  : QStringLiteral("Quitting stops the export; the videos it has "
                                                   "not finished are not written."));
  QPushButton* quit = box.addButton(QStringLiteral("Stop and Quit"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
  // Keep Running is both the default and the reject button, so neither Enter nor Escape stops a
  // run by accident.
  box.setDefaultButton(keep);
  box.exec();
  if (box.clickedButton() != quit) return false;
  // Raised before cancel() because run_finished reads it to tell a cancelled run from a failed
  // one, and the end of the run may be reported at any time after the call.
  cancel_requested_ = true;
  runner_->cancel();
  return true;
}

void TimerExtractorWindow::closeEvent(QCloseEvent* event) {
  if (!confirm_stopping_run()) {
    event->ignore();
    return;
  }
  QString error;
  // Saves at once instead of leaving the last edits to an autosave timer that would not fire again
  // after the window has closed.
  if (!save_review_now(&error)) {
    const auto answer = QMessageBox::warning(
        this, QString::fromUtf8(PRODUCT_NAME),
        QStringLiteral("Your review could not be saved: %1\n\nQuit anyway and lose the edits "
                       "since the last save?")
            .arg(error),
        QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    // Cancel is the default and also the answer when the box is dismissed, so edits are given up
    // only on an explicit Discard.
    if (answer != QMessageBox::Discard) {
      event->ignore();
      return;
    }
  }
  // The editors stop their players and frame workers before the window goes.
  timing_page_->clear_editor();
  hits_page_->clear_editor();
  event->accept();
}

}  // namespace reradade_rador_uva::ui
