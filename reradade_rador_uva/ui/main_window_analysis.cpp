// The analysis run of TimerExtractorWindow: reacting to changes of the source list, starting the
// export child, following its progress lines, and loading its result manifest into the result
// records.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <stdexcept>
#include <string>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/analysis_command.hpp"
#include "reradade_rador_uva/ui/analysis_list.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/ui/result_manifest.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

namespace path_text = video_tools_app::path_text;

// The box is modal, so the call returns only after the user has closed it. Callers therefore put
// their state in order before warning, as load_results does when it deletes the manifest first.
void warn(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(PRODUCT_NAME), text);
}

}  // namespace

void TimerExtractorWindow::sources_changed() {
  if (restoring_) return;
  const QStringList sources = sources_page_->source_list()->paths();
  const int count = static_cast<int>(sources.size());
  // The records follow the list: a removed video's record goes; the others keep their analysis
  // and review, in the list's (new) order. Only videos without a record need Analyze.
  ResultList kept;
  for (const QString& source : sources) {
    for (ResultRecord& result : results_) {
      if (result.is_object() && result_has_source(result, source)) {
        kept.push_back(std::move(result));
        result = nullptr;
        break;
      }
    }
  }
  bool removed = false;
  for (const ResultRecord& result : results_) removed = removed || !result.is_null();
  // A list that kept none of the batch's videos starts a new batch, in a review file of its own:
  // the last state of the old one stays in its file.
  const bool new_batch =
      std::none_of(sources.begin(), sources.end(),
                   [&](const QString& source) { return batch_sources_.contains(path_text::resolved(source)); });
  if (new_batch) {
    review_path_.clear();
    last_saved_review_ = Json();
  }
  batch_sources_.clear();
  for (const QString& source : sources) batch_sources_.insert(path_text::resolved(source));
  const bool added = count > static_cast<int>(kept.size());
  const bool had_results = removed || !kept.empty();
  // Commands name their video; with videos gone or new the history would undo into a batch that
  // is no longer there.
  undo_stack_->clear();

  if (kept.empty()) {
    if (had_results) clear_results();
    results_.clear();
    workflow_.sources_changed(count);
  } else {
    results_ = std::move(kept);
    if (removed) {
      // Editors of a video that left the list go with it.
      const ResultRecord* shown_timing = nullptr;
      const QString timing_source = timing_page_->editor() ? timing_page_->editor()->source : QString();
      for (const ResultRecord& result : results_) {
        if (result_has_source(result, timing_source)) shown_timing = &result;
      }
      if (!shown_timing) timing_page_->clear_editor();
      bool hit_editor_kept = false;
      for (const ResultRecord& result : results_) {
        hit_editor_kept = hit_editor_kept || (hits_page_->editor() != nullptr &&
                                              result_has_source(result, hits_page_->editor()->source()));
      }
      if (!hit_editor_kept) hits_page_->clear_editor();
    }
    workflow_.selected_video_count = count;
    workflow_.videos_confirmed = true;
    workflow_.current = WorkflowStep::VIDEOS;
    if (added) {
      workflow_.analysis_complete = false;
      workflow_.timers_confirmed = false;
      workflow_.hits_complete = false;
    }
    workflow_.generated = false;
    timing_page_->keep_combined_timer_data(batch_timer_data());
    export_page_->forget_generated_videos();
    export_page_->clear_success();
    set_export_tooltip_for_readiness();
    timing_page_->refresh_list();
    hits_page_->refresh_list();
  }
  sources_page_->remove_all_button()->setEnabled(count > 0);
  sources_page_->set_summary(count > 0 ? sources_status() : QStringLiteral("No videos selected"));
  prepare_analysis_list();
  for (const ResultRecord& result : results_) update_result_detail(result);
  source_checker_->check(sources_page_->source_list()->paths());
  refresh_workflow_ui();
}

QString TimerExtractorWindow::batch_timer_data() const {
  std::vector<std::string> texts;
  for (const ResultRecord& result : results_) texts.push_back(result_timer_data(result));
  try {
    return QString::fromStdString(build_combined_timer_data(texts));
  } catch (const std::invalid_argument&) {
    return {};
  }
}

void TimerExtractorWindow::mark_analysed_rows() {
  AnalysisList* list = analysis_panel_->analysis_list();
  for (const ResultRecord& result : results_) {
    list->set_path_state(result_source(result), QString::fromLatin1(ANALYSIS_STATE_COMPLETE));
  }
}

void TimerExtractorWindow::prepare_analysis_list() {
  const QStringList sources = sources_page_->source_list()->paths();
  analysis_panel_->analysis_list()->prepare(sources);
  mark_analysed_rows();
  const long long fresh = static_cast<long long>(sources.size()) - static_cast<long long>(results_.size());
  analysis_panel_->set_summary(
      sources.isEmpty() ? QStringLiteral("Add videos to see their analysis status.")
      : !results_.empty() && fresh > 0
          ? QStringLiteral("%1 analyzed · %2 new to analyze").arg(results_.size()).arg(fresh)
          : analysis_ready_summary());
  show_source_verdicts();
}

void TimerExtractorWindow::start_analysis() {
  const QStringList all_sources = usable_sources();
  const ExportSettings current = settings();
  const std::optional<QString> output_file =
      current.save_output_file ? analysis_panel_->output_picker()->path() : std::nullopt;
  if (all_sources.isEmpty()) {
    warn(this, sources_page_->source_list()->count() == 0
                   ? QStringLiteral("Add at least one video first.")
                   : QStringLiteral("None of the listed files can be analyzed. Remove the files "
                                    "marked “Not usable” or add other videos."));
    return;
  }
  if (current.save_output_file && !output_file) {
    warn(this, QStringLiteral("Choose an output text file."));
    return;
  }
  // Videos analysed before keep their analysis and every edit made since.
  QStringList sources;
  for (const QString& source : all_sources) {
    const bool analysed = std::any_of(results_.begin(), results_.end(), [&](const ResultRecord& r) {
      return result_has_source(r, source);
    });
    if (!analysed) sources << source;
  }
  if (sources.isEmpty()) {
    if (workflow_.analysis_complete) set_workflow_step(WorkflowStep::CONFIRM_TIMERS);
    return;
  }

  workflow_.selected_video_count = static_cast<int>(all_sources.size());
  workflow_.videos_confirmed = true;
  workflow_.current = WorkflowStep::ANALYZE;
  workflow_.analysis_complete = false;
  workflow_.timers_confirmed = false;
  workflow_.hits_complete = false;
  workflow_.generated = false;

  prepare_analysis_list();
  for (const QString& source : sources) {
    analysis_panel_->analysis_list()->set_path_state(source,
                                                     QString::fromLatin1(ANALYSIS_STATE_QUEUED));
  }

  delete_result_manifest();
  result_manifest_ = new_result_manifest_path();
  const QStringList arguments = analysis_arguments(sources, output_file, *result_manifest_, current);

  active_workflow_ = RunKind::analysis;
  pending_output_line_.clear();
  if (results_.empty()) clear_results();
  log_->clear();
  run_output(QStringLiteral("Starting shared timer and shot analysis…\n"));

  video_tools_app::CommandSpec command;
  command.label = QStringLiteral("Analyzing videos");
  command.program = child_program_;
  command.arguments = arguments;
  command.output_path = output_file;
  try {
    runner_->start(command);
  } catch (const std::runtime_error& error) {
    // Every control that starts a run is disabled while one runs; this is the last guard.
    warn(this, QString::fromUtf8(error.what()));
  }
  refresh_workflow_ui();
}

void TimerExtractorWindow::follow_analysis_output(const QString& text) {
  // Lines can arrive in pieces: an unfinished last line waits for the rest, unless it already is
  // a whole progress line.
  QString joined = pending_output_line_ + text;
  pending_output_line_.clear();
  // A carriage return ends a line just as a newline does. With "abc\nde" the end is 3, the tail is
  // "de" and "abc\n" is passed on. With neither character the end is -1, so the whole text is the
  // tail and truncating to 0 leaves nothing to pass on.
  const qsizetype end = std::max(joined.lastIndexOf(u'\n'), joined.lastIndexOf(u'\r'));
  const QString tail = joined.mid(end + 1);
  if (!tail.isEmpty() && analyzing_line_name(tail.trimmed()).isEmpty()) {
    pending_output_line_ = tail;
    joined.truncate(end + 1);
  }
  analysis_panel_->analysis_list()->follow_output(joined);
}

void TimerExtractorWindow::finish_analysis() {
  const std::vector<FailedSource> failed = load_results();
  if (results_.empty() && !failed.empty()) {
    // Nothing to confirm: the run stays on the first page, where the rows say what went wrong.
    show_failed_videos(failed);
    analysis_panel_->set_summary(QStringLiteral("No video could be analyzed. Each row says why."));
    set_status(QStringLiteral("Analysis failed · %1 of %2 could not be analyzed")
                   .arg(failed.size())
                   .arg(counted(static_cast<long long>(failed.size()), QStringLiteral("video"))));
    refresh_workflow_ui();
    return;
  }
  workflow_.complete_analysis();
  set_workflow_step(WorkflowStep::CONFIRM_TIMERS);
  show_failed_videos(failed);
  const QString count = counted(static_cast<long long>(results_.size()), QStringLiteral("video"));
  QString summary = count + QStringLiteral(" analyzed. Confirm the timers next.");
  QString status = QStringLiteral("Finished · %1").arg(count);
  if (!failed.empty()) {
    const QString failures =
        counted(static_cast<long long>(failed.size()), QStringLiteral("video")) +
        QStringLiteral(" could not be analyzed");
    summary = count + QStringLiteral(" analyzed; ") + failures +
              QStringLiteral(" (see its row). Confirm the timers next.");
    status += QStringLiteral(" · ") + QString::number(failed.size()) + QStringLiteral(" failed");
  }
  // The "ready" text from before the run would still promise work that is done.
  analysis_panel_->set_summary(summary);
  set_status(combined_output_.isEmpty() ? status + QStringLiteral(" · kept in app")
                                        : status + QStringLiteral(" · saved one file"));
}

void TimerExtractorWindow::show_failed_videos(const std::vector<FailedSource>& failed) {
  AnalysisList* list = analysis_panel_->analysis_list();
  list->set_all_states(QString::fromLatin1(ANALYSIS_STATE_COMPLETE));
  for (const FailedSource& video : failed) {
    list->mark_failed(video.source, video.reason);
    sources_page_->source_list()->set_path_detail(video.source,
                                                  QStringLiteral("Failed: ") + video.reason);
  }
}

// The path is forgotten together with the file, so a repeated call does nothing and load_results
// cannot read the same manifest twice.
void TimerExtractorWindow::delete_result_manifest() {
  if (result_manifest_) QFile::remove(*result_manifest_);
  result_manifest_.reset();
}

void TimerExtractorWindow::delete_evidence_files() {
  for (const QString& file : std::as_const(evidence_files_)) QFile::remove(file);
  evidence_files_.clear();
}

std::vector<FailedSource> TimerExtractorWindow::load_results() {
  if (!result_manifest_) return {};
  ResultRecord manifest;
  QString error;
  {
    QFile file(*result_manifest_);
    if (!file.open(QIODevice::ReadOnly)) {
      error = file.errorString();
    } else {
      try {
        manifest = foundation::json_text::parse(file.readAll().toStdString());
      } catch (const std::exception& parse_error) {
        error = QString::fromUtf8(parse_error.what());
      }
    }
  }
  delete_result_manifest();
  if (!error.isEmpty()) {
    warn(this, QStringLiteral("Could not read export results: %1").arg(error));
    return {};
  }

  LoadedManifest loaded = read_result_manifest(manifest, default_hit_value().toStdString());
  QStringList sources;
  for (const ResultRecord& record : loaded.records) {
    if (const QString source = result_source(record); !source.isEmpty()) sources << source;
  }
  // Videos removed from the list during the run come back with their results; the list's own
  // reaction to that is no change by the shooter.
  for (const FailedSource& video : loaded.failed) {
    if (!video.source.isEmpty()) sources << video.source;
  }
  if (!sources.isEmpty()) {
    restoring_ = true;
    sources_page_->source_list()->add_paths(sources);
    restoring_ = false;
  }

  // The new records join the batch, replacing earlier ones of the same video; the records of
  // the other videos keep their edits. The batch follows the list's order.
  for (ResultRecord& record : loaded.records) {
    const QString source = result_source(record);
    const auto same = std::find_if(results_.begin(), results_.end(), [&](const ResultRecord& r) {
      return result_has_source(r, source);
    });
    if (same != results_.end()) {
      *same = std::move(record);
    } else {
      results_.push_back(std::move(record));
    }
  }
  const QStringList listed = sources_page_->source_list()->paths();
  const auto position = [&](const ResultRecord& record) {
    for (qsizetype i = 0; i < listed.size(); ++i) {
      if (result_has_source(record, listed[i])) return i;
    }
    return listed.size();
  };
  std::stable_sort(results_.begin(), results_.end(),
                   [&](const ResultRecord& a, const ResultRecord& b) { return position(a) < position(b); });

  const bool every_video_analysed = !results_.empty() && results_.size() == static_cast<std::size_t>(listed.size());
  workflow_.selected_video_count = static_cast<int>(listed.size());
  workflow_.videos_confirmed = !listed.isEmpty();
  if (every_video_analysed) {
    workflow_.complete_analysis();
  } else {
    workflow_.analysis_complete = false;  // a video added during the run still needs Analyze
  }

  combined_output_ = loaded.combined;
  // The spectrograms of long recordings, which correction records read; kept while the window
  // holds results (records of earlier runs may still refer to theirs).
  if (!loaded.evidence_file.isEmpty()) evidence_files_ << loaded.evidence_file;
  // The saved text holds the whole batch, not only the videos of this run.
  timing_page_->keep_combined_timer_data(batch_timer_data());
  export_page_->forget_generated_videos();
  for (const ResultRecord& record : results_) update_result_detail(record);

  set_export_tooltip_for_readiness();
  export_page_->set_reveal(QStringLiteral("Reveal results"),
                           !combined_output_.isEmpty() && QFileInfo::exists(combined_output_));
  if (!results_.empty()) {
    sources_page_->source_list()->setCurrentRow(0);
    sources_page_->set_summary(counted(static_cast<long long>(results_.size()),
                                       QStringLiteral("video")) +
                               QStringLiteral(" analyzed"));
  }
  timing_page_->refresh_list();
  hits_page_->refresh_list();
  refresh_workflow_ui();
  return std::move(loaded.failed);
}

void TimerExtractorWindow::update_result_detail(const ResultRecord& result) {
  const QString source = result_source(result);
  if (source.isEmpty()) return;
  // A video that is not where the review says comes first: its frames and picture are missing.
  QString detail = (QFileInfo::exists(source) ? QString() : QStringLiteral("Video not found · ")) +
                   counted(result_count(result, result_keys::STRINGS), QStringLiteral("timer string")) +
                   QStringLiteral(" · ") +
                   counted(result_count(result, result_keys::SHOTS), QStringLiteral("shot"));
  const auto output = result.find(result_keys::OUTPUT);
  if (output != result.end() && output->is_string() && !output->get<std::string>().empty()) {
    detail += QStringLiteral(" · ") +
              path_text::display_name(QString::fromStdString(output->get<std::string>()));
  }
  const auto flip = result.find(result_keys::VIDEO_FLIP);
  if (flip != result.end() && flip->is_string() && !flip->get<std::string>().empty() &&
      flip->get<std::string>() != "auto") {
    try {
      detail += QStringLiteral(" · ") +
                QString::fromStdString(flip_description(flip->get<std::string>()));
    } catch (const std::exception&) {
      // An unknown mirror mode has no description; the rest of the line stays.
    }
  }
  const auto hits = result.find(result_keys::HITS);
  if (hits != result.end() && hits->is_array() && !hits->empty()) {
    int reviewed = 0;
    for (const auto& hit : *hits) {
      if (hit.is_object() && hit.value("reviewed", Json()) == Json(true)) ++reviewed;
    }
    detail += QStringLiteral(" · %1/%2 hits reviewed").arg(reviewed).arg(hits->size());
  }
  sources_page_->source_list()->set_path_detail(source, detail);
}

void TimerExtractorWindow::clear_results() {
  delete_evidence_files();
  timing_page_->clear_editor();
  hits_page_->clear_editor();
  sources_page_->source_list()->clear_path_details();
  show_source_verdicts();
  results_.clear();
  combined_output_.clear();
  combined_timer_data_.clear();
  export_page_->forget_generated_videos();
  workflow_.analysis_complete = false;
  workflow_.timers_confirmed = false;
  workflow_.hits_complete = false;
  workflow_.generated = false;
  generate_videos_button_->setEnabled(false);
  generate_videos_button_->setToolTip(
      QStringLiteral("Confirm timers and add hits first, then export MP4 copies."));
  export_page_->set_reveal(QStringLiteral("Reveal results"), false);
  hits_page_->clear_list();
  timing_page_->clear_list();
  export_page_->clear_success();
}

}  // namespace reradade_rador_uva::ui
