// Child runs and start-up checks of TimerExtractorWindow: how the action bar, the log and the
// status line follow the runner (for analysis and export runs alike), the FFmpeg check, the
// missing-tools warning and the tutorial.

#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>

#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/video_overlay.hpp"
#include "video_tools_app/runtime_paths.hpp"

namespace reradade_rador_uva::ui {
namespace {

// The status line shows at most this many characters of the child's last output line.
constexpr int kStatusCut = 120;

const QString kExportNotReadyTooltip =
    QStringLiteral("Confirm timers and add hits first, then export MP4 copies.");
const QString kRenderToolsMissingTooltip =
    QStringLiteral("Install FFmpeg (with FFprobe) to export MP4 copies.");

// The status of a run that failed as a whole, in words: the commands end a failure with one
// finished sentence on their last line, which says what went wrong.
QString failure_status(bool analysis, const QString& last_line) {
  const QString prefix = QString::fromUtf8(RENDER_FAILURE_PREFIX);
  QString reason = last_line;
  if (reason.startsWith(prefix)) reason = reason.mid(prefix.size());
  const QString what = analysis ? QStringLiteral("Analysis") : QStringLiteral("Export");
  if (reason.endsWith(u'.') && !reason.isEmpty()) {
    return QStringLiteral("%1 failed: %2").arg(what, reason);
  }
  return QStringLiteral("%1 stopped unexpectedly; the log shows what it printed").arg(what);
}

}  // namespace

// --- Child runs -------------------------------------------------------------------------------

void TimerExtractorWindow::run_started(const QString& label) {
  last_output_line_.clear();
  cancel_requested_ = false;
  set_status(label + QStringLiteral("…"));
  busy_->show();
  cancel_->show();
  export_button_->setEnabled(false);
  generate_videos_button_->setEnabled(false);
  export_page_->reveal_button()->setEnabled(false);
  refresh_workflow_ui();
}

void TimerExtractorWindow::run_output(const QString& text) {
  QTextCursor cursor = log_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  log_->setTextCursor(cursor);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());

  QString last;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    if (!line.trimmed().isEmpty()) last = line;
  }
  if (!last.isEmpty()) {
    last_output_line_ = last.trimmed();
    set_status(last.left(kStatusCut));
  }
  if (active_workflow_ == RunKind::analysis) follow_analysis_output(text);
}

// The run kind is set before the first run_output, otherwise that text would be fed to the
// analysis list as well.
void TimerExtractorWindow::start_render_run(const QString& manifest, const QString& output_folder) {
  active_workflow_ = RunKind::video;
  log_->clear();
  run_output(QStringLiteral("Starting split and hit overlay video generation…\n"));
  video_tools_app::CommandSpec command;
  command.label = QStringLiteral("Generating videos");
  command.program = child_program_;
  command.arguments = {QStringLiteral("--render-overlays"), manifest};
  command.output_path = output_folder;
  // This runs at every render start. Without the unique flag each further run would add another
  // connection and the page would handle every chunk several times.
  connect(runner_, &video_tools_app::WorkflowRunner::output_received, export_page_,
          &ExportPage::show_render_progress, Qt::UniqueConnection);
  runner_->start(command);
  refresh_workflow_ui();
}

void TimerExtractorWindow::set_export_tooltip_for_readiness() {
  const bool ready = tools_ready_ && video_generation_ready();
  generate_videos_button_->setEnabled(ready);
  generate_videos_button_->setToolTip(
      ready ? QStringLiteral("Generate MP4 copies with Zerivarov Izad splits and reviewed hit "
                             "overlays.")
      : !tools_ready_ ? kRenderToolsMissingTooltip
                      : kExportNotReadyTooltip);
}

void TimerExtractorWindow::run_finished(bool succeeded, int exit_code) {
  busy_->hide();
  cancel_->hide();
  export_button_->setEnabled(true);
  set_export_tooltip_for_readiness();
  const bool analysis = active_workflow_ == RunKind::analysis;
  // Status 1 with a manifest: some videos failed, the others' results are there.
  const bool partial = analysis && !succeeded && exit_code == 1 && result_manifest_ &&
                       QFileInfo::exists(*result_manifest_);
  if ((succeeded || partial) && analysis) {
    // Loading moves to the timer stage (which refreshes); the finished status must stay visible.
    finish_analysis();
    if (partial) {
      log_->show();
      show_log_->setText(QStringLiteral("Hide log"));
    }
    return;
  }
  // Shown after the refresh: on the export stage the refresh would cover it with its ready line.
  QString outcome;
  if (succeeded) {
    export_page_->load_generated_videos();
  } else {
    // A child ended on the shooter's Cancel was cancelled, whatever status the termination
    // left it with.
    if (exit_code == 0 || cancel_requested_) {
      outcome = QStringLiteral("Cancelled");
    } else {
      outcome = failure_status(analysis, last_output_line_);
      log_->show();
      show_log_->setText(QStringLiteral("Hide log"));
    }
    if (active_workflow_ == RunKind::video) {
      export_page_->render_run_failed();
    } else {
      // The child may have written its manifest before it failed; nothing reads it now.
      delete_result_manifest();
    }
  }
  refresh_workflow_ui();
  if (!outcome.isEmpty()) set_status(outcome);
}

void TimerExtractorWindow::toggle_log() {
  // isHidden() reports the log's own state, while isVisible() would also be false whenever the
  // window itself is not shown.
  const bool show = log_->isHidden();
  log_->setVisible(show);
  show_log_->setText(show ? QStringLiteral("Hide log") : QStringLiteral("Show log"));
}

// --- Start-up checks --------------------------------------------------------------------------

void TimerExtractorWindow::update_requirements() {
  using video_tools_app::runtime_paths::find_executable;
  // The analysis reads videos itself; only the export of MP4 copies runs these programs.
  tools_ready_ = find_executable(QStringLiteral("ffmpeg")).has_value() &&
                 find_executable(QStringLiteral("ffprobe")).has_value();
  set_export_tooltip_for_readiness();
  refresh_workflow_ui();
}

bool TimerExtractorWindow::show_missing_tools_warning() {
  using video_tools_app::runtime_paths::find_executable;
  QStringList missing;
  if (!find_executable(QStringLiteral("ffmpeg"))) missing << QStringLiteral("FFmpeg");
  if (!find_executable(QStringLiteral("ffprobe"))) missing << QStringLiteral("FFprobe");
  if (missing.isEmpty()) return false;
  QString hint;
  if (video_tools_app::runtime_paths::current_host_system() ==
      video_tools_app::runtime_paths::HostSystem::windows) {
    hint = video_tools_app::runtime_paths::is_packaged()
               ? QStringLiteral("The bundled video tools are missing. Re-extract or reinstall the "
                                "complete app package.\n\n")
               : QStringLiteral("Install FFmpeg with WinGet, then close and reopen the app:\n\n"
                                "winget install --id Gyan.FFmpeg --exact\n\n");
  } else {
    hint = QStringLiteral("Install FFmpeg and make sure FFmpeg and FFprobe are on PATH.\n\n");
  }
  QMessageBox::warning(this, QStringLiteral("Missing video tools"),
                       QStringLiteral("FFmpeg and FFprobe are needed to export videos with splits "
                                      "and hits. Analyzing and reviewing work without them.\n\n") +
                           hint + QStringLiteral("Missing: ") + missing.join(QStringLiteral(", ")));
  return true;
}

bool TimerExtractorWindow::show_startup_tutorial_if_needed() {
  // An absent setting reads as false, so the tutorial appears until the user has asked to hide it.
  if (QSettings().value(QString::fromLatin1(TUTORIAL_HIDDEN_SETTING), false).toBool()) return false;
  show_tutorial();
  return true;
}

void TimerExtractorWindow::show_tutorial() {
  QSettings settings;
  const QString key = QString::fromLatin1(TUTORIAL_HIDDEN_SETTING);
  HowToTutorialDialog dialog(this);
  dialog.do_not_show_again->setChecked(settings.value(key, false).toBool());
  dialog.exec();
  // The box is stored however the dialog was closed, so clearing it brings the start-up tutorial
  // back. sync() writes the value out at once instead of leaving it to Qt's own schedule.
  settings.setValue(key, dialog.do_not_show_again->isChecked());
  settings.sync();
}

}  // namespace reradade_rador_uva::ui
