// The source checks of TimerExtractorWindow: every added source is probed in the background
// (source_check.hpp); one that cannot be analysed shows "Not usable: {reason}" on its rows of the
// source and analysis lists and is left out of Analyze.

#include "reradade_rador_uva/ui/analysis_list.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"

namespace reradade_rador_uva::ui {

void TimerExtractorWindow::connect_source_checks() {
  connect(source_checker_, &SourceChecker::checked, this,
          &TimerExtractorWindow::source_checked);
}

QStringList TimerExtractorWindow::usable_sources() const {
  QStringList usable;
  for (const QString& path : sources_page_->source_list()->paths()) {
    const std::optional<SourceVerdict> verdict = source_checker_->verdict(path);
    // Still being checked counts as usable: a check takes milliseconds, and the analysis of a
    // bad file reports it anyway.
    if (!verdict || verdict->usable) usable << path;
  }
  return usable;
}

QString TimerExtractorWindow::sources_status() const {
  const int count = sources_page_->source_list()->count();
  const int unusable = count - static_cast<int>(usable_sources().size());
  QString text = counted(count, QStringLiteral("video")) + QStringLiteral(" selected");
  if (unusable > 0) text += QStringLiteral(" · %1 not usable").arg(unusable);
  return text;
}

QString TimerExtractorWindow::analysis_ready_summary() const {
  return counted(usable_sources().size(), QStringLiteral("video")) +
         QStringLiteral(" ready. Zodezo will find shots, timer data, and tentative target "
                        "positions.");
}

void TimerExtractorWindow::source_checked(const QString& /*path*/, const SourceVerdict& verdict) {
  if (verdict.usable) return;
  show_source_verdicts();
  // Before any analysis the summaries still count the sources as they were added.
  if (results_.empty() && !run_in_progress()) {
    sources_page_->set_summary(sources_status());
    analysis_panel_->set_summary(analysis_ready_summary());
  }
  refresh_workflow_ui();
}

void TimerExtractorWindow::show_source_verdicts() {
  video_tools_app::PathListWidget* list = sources_page_->source_list();
  for (const QString& path : list->paths()) {
    const std::optional<SourceVerdict> verdict = source_checker_->verdict(path);
    if (!verdict || verdict->usable) continue;
    list->set_path_detail(path, QStringLiteral("Not usable: ") + verdict->reason);
    list->set_path_warning(path, true);
    analysis_panel_->analysis_list()->set_unusable(path, verdict->reason);
  }
}

}  // namespace reradade_rador_uva::ui
