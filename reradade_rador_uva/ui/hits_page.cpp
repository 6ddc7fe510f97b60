/*
 * Shows the analysed videos in a list and, for the selected one, an editor for its hit markers.
 * Selecting a row leads to show_selected, which saves the old editor into its record, disposes of
 * it and builds a new one. Edits flow back through editor_changed, which saves them and reports
 * the states before and after to the context. editor_source_ ties the editor to its record: once
 * it is empty, the editor's content is no longer saved and the next show_selected builds a new
 * editor.
 */
#include "reradade_rador_uva/ui/hits_page.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

using video_tools_app::PATH_ROLE;
namespace path_text = video_tools_app::path_text;

const QString kNoSelection = QStringLiteral("Select an analyzed video to review its hit markers.");
const QString kNoHits = QStringLiteral("No hit markers were detected for this video.");
// Each tooltip describes what the next click does, so the one for the ticked box speaks of
// omitting the markers.
const QString kOnTooltip = QStringLiteral(
    "Omit all hit markers from generated videos. Timer and split overlays will still be included.");
const QString kOffTooltip = QStringLiteral("Include the reviewed hit markers in generated videos.");

}  // namespace

// The signals are connected at the end, so that building the page neither changes the workflow nor
// asks the context for a selection.
HitsPage::HitsPage(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  titles->addWidget(styled_label(QStringLiteral("Add hits"), "pageHeading", this));
  titles->addWidget(styled_label(
      QStringLiteral("Zodezo uses the frames confirmed in the previous stage. Place, label, and "
                     "score each hit marker without changing shot timing."),
      "pageDescription", this, true));
  header->addLayout(titles, 1);
  include_hits_ = new QCheckBox(QStringLiteral("Include hit markers"), this);
  include_hits_->setObjectName(QStringLiteral("includeHitMarkers"));
  include_hits_->setChecked(true);
  include_hits_->setToolTip(kOnTooltip);
  header->addWidget(include_hits_, 0, Qt::AlignTop);
  layout->addLayout(header);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("reviewWorkspace"));
  splitter->setChildrenCollapsible(false);
  splitter->setHandleWidth(14);

  const ReviewRail rail = build_review_rail(splitter);
  list_ = rail.list;

  auto* editor_area = new QFrame(splitter);
  editor_area->setObjectName(QStringLiteral("reviewEditor"));
  auto* editor_layout = new QVBoxLayout(editor_area);
  editor_layout->setContentsMargins(16, 16, 16, 14);
  editor_layout->setSpacing(9);
  host_ = new QWidget(editor_area);
  auto* host_layout = new QVBoxLayout(host_);
  host_layout->setContentsMargins(0, 0, 0, 0);
  placeholder_ = styled_label(kNoSelection, "emptyMessage", host_, true);
  placeholder_->setAlignment(Qt::AlignCenter);
  host_layout->addWidget(placeholder_, 1);
  editor_layout->addWidget(host_, 1);

  splitter->addWidget(rail.frame);
  splitter->addWidget(editor_area);
  // The list keeps its width when the window grows, and the editor takes the extra space.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 960});
  layout->addWidget(splitter, 1);

  // clicked comes from the user alone, not from setChecked. The new state is derived from
  // hits_enabled_, and set_hits_enabled then brings the box in line with it.
  connect(include_hits_, &QCheckBox::clicked, this,
          [this] { set_hits_enabled(!hits_enabled_, true); });
  connect(list_, &QListWidget::currentRowChanged, this, [this] {
    show_selected();
    context_.refresh_workflow_ui();
  });
}

QString HitsPage::current_path() const {
  QListWidgetItem* row = list_->currentItem();
  return row ? row->data(PATH_ROLE).toString() : QString();
}

// One hit and two candidates give "1 hit · timer ready · 2 possible timers" under the video's
// name. Candidates that are missing or not a list count as zero and add nothing.
QString HitsPage::row_text(const ResultRecord& result) const {
  const auto hits = hit_event_list(result.value(result_keys::HITS, Json::array()));
  const auto candidates = result.find(result_keys::TIMER_REVIEW_CANDIDATES);
  const std::size_t possible =
      candidates != result.end() && candidates->is_array() ? candidates->size() : 0;
  QString text = path_text::display_name(result_source(result)) + u'\n' +
                 QString::number(hits.size()) +
                 (hits.size() == 1 ? QStringLiteral(" hit") : QStringLiteral(" hits")) +
                 QStringLiteral(" · timer ready");
  if (possible > 0) {
    text += QStringLiteral(" · %1 possible timer%2").arg(possible).arg(possible == 1 ? "" : "s");
  }
  return text;
}

// Rebuilds all rows and selects the same video again, or the first row if it is gone. The
// selection is read before the list is cleared, because clearing loses the current row.
void HitsPage::refresh_list() {
  const ResultRecord* selected = context_.selected_result();
  const QString remembered = selected ? result_source(*selected) : QString();
  int select = 0;
  {
    // Without the blocker, clearing and filling would call show_selected while the list is
    // incomplete.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const ResultRecord& result : context_.results()) {
      const QString source = result_source(result);
      auto* row = new QListWidgetItem(row_text(result), list_);
      row->setData(PATH_ROLE, source);
      row->setToolTip(source);
      // The row joined the list when it was constructed, so its index is the count minus one: 2
      // for the third video.
      if (!remembered.isEmpty() && source == remembered) select = list_->count() - 1;
    }
  }
  // Changing the row emits currentRowChanged, which calls show_selected. No signal comes when the
  // list is empty or the row is already current, so the other branch calls it directly.
  if (list_->count() > 0 && list_->currentRow() != select) {
    list_->setCurrentRow(select);
  } else {
    show_selected();
  }
}

void HitsPage::update_row(const ResultRecord& result) {
  for (int i = 0; i < list_->count(); ++i) {
    if (result_has_source(result, list_->item(i)->data(PATH_ROLE).toString())) {
      list_->item(i)->setText(row_text(result));
      return;
    }
  }
}

// Does nothing while another stage is shown, so no editor is built for a page out of view.
void HitsPage::show_selected() {
  if (context_.workflow().current != WorkflowStep::ADD_HITS) return;
  const ResultRecord* result = context_.selected_result();
  const QString source = result ? result_source(*result) : QString();
  // The same video keeps its editor, with its selection, zoom and frame.
  if (editor_ != nullptr && !editor_source_.isEmpty() && result != nullptr &&
      result_has_source(*result, editor_source_)) {
    return;
  }
  // The order matters: save_editor reads the widget and finds its record through editor_source_,
  // so it must run before the widget goes and the source changes. If the source was cleared
  // earlier, nothing is saved, and outdated edits cannot overwrite newer hits.
  save_editor();
  dispose_editor();
  editor_source_ = source;

  const HitEventList hits =
      result ? hit_event_list(result->value(result_keys::HITS, Json::array())) : HitEventList();
  placeholder_->setText(!result ? kNoSelection : hits.empty() ? kNoHits : QString());
  placeholder_->setVisible(hits.empty());
  // No editor is created for a video without hits; the placeholder explains the empty area.
  if (hits.empty()) return;

  const auto flip = result->find(result_keys::VIDEO_FLIP);
  const QString flip_mode = flip != result->end() && flip->is_string()
                                ? QString::fromStdString(flip->get<std::string>())
                                : context_.default_flip_mode();
  // Remembered so that save_editor can tell a mode chosen here from one that was merely shown.
  editor_opened_flip_ = flip_mode;
  editor_ = new hit_editor::HitReviewWidget(source, hits, flip_mode, false, true, host_);
  connect(editor_, &hit_editor::HitReviewWidget::changed, this, &HitsPage::editor_changed);
  // The constructor gave host_ a QVBoxLayout; the cast is needed for the addWidget form that takes
  // a stretch factor.
  static_cast<QVBoxLayout*>(host_->layout())->addWidget(editor_, 1);
  editor_->show();
}

// Searches anew on each call, so no pointer into the results is kept while they may change. Use
// the returned pointer before the results are altered.
ResultRecord* HitsPage::editor_record() {
  if (editor_source_.isEmpty()) return nullptr;
  for (ResultRecord& result : context_.results()) {
    if (result_has_source(result, editor_source_)) return &result;
  }
  return nullptr;
}

void HitsPage::save_editor() {
  if (editor_ == nullptr) return;
  ResultRecord* result = editor_record();
  if (result == nullptr) return;
  (*result)[result_keys::HITS] = Json(editor_->edited_hits());
  // A mirror mode the shooter never changed here stays unset, so that the export page's default
  // correction still applies to this video; one the record had, or one chosen here, is kept.
  const QString flip = editor_->edited_flip_mode();
  const auto own = result->find(result_keys::VIDEO_FLIP);
  // A record without its own mode, opened with "auto" and still at "auto", gets no entry; a
  // different mode at this point is written.
  if ((own != result->end() && own->is_string()) || flip != editor_opened_flip_) {
    (*result)[result_keys::VIDEO_FLIP] = flip.toStdString();
  }
}

// The edit exists only in the widget until save_editor runs, so the earlier state has to be copied
// first. If the record can no longer be found, nothing is saved or recorded and just the workflow
// display is refreshed.
void HitsPage::editor_changed() {
  ResultRecord* before_edit = editor_record();
  const ResultRecord before = before_edit ? editable_state(*before_edit) : ResultRecord();
  save_editor();
  if (ResultRecord* result = editor_record()) {
    context_.record_edit(editor_source_, before, editable_state(*result), EditArea::hits,
                         editor_->last_edit_name(), editor_->last_edit_merge_key());
    context_.workflow().invalidate_review();
    context_.update_result_detail(*result);
    update_row(*result);
    // The timer page's editor, if it shows this video, is built again from the new hits.
    context_.forget_timing_editor_source(editor_source_);
  }
  context_.refresh_workflow_ui();
}

// Brings the list and the open editor in line with a record that was changed outside the editor.
// An editor showing another video is left alone.
void HitsPage::content_restored(const ResultRecord& result) {
  update_row(result);
  if (editor_ == nullptr || editor_source_.isEmpty() || !result_has_source(result, editor_source_)) {
    return;
  }
  const HitEventList hits = hit_event_list(result.value(result_keys::HITS, Json::array()));
  // Equal counts are enough to update in place: 5 hits over 5 keep the editor, while 6 over 5 lead
  // to a new one.
  const bool same_shots = hits.size() == editor_->edited_hits().size();
  // Without a stored mode, the one the editor opened with is passed again, so that save_editor
  // still sees it as unchanged and leaves the record unset.
  const auto flip = result.find(result_keys::VIDEO_FLIP);
  const QString flip_mode = flip != result.end() && flip->is_string()
                                ? QString::fromStdString(flip->get<std::string>())
                                : editor_opened_flip_;
  if (same_shots) {
    editor_->replace_hits(hits, flip_mode);
  } else {
    editor_source_.clear();  // other shots: a new editor is built when the page shows the video
  }
}

// Does not save, so callers that want the edits call save_editor first. editor_ becomes null at
// once, which makes a second call harmless although the widget is deleted later.
void HitsPage::dispose_editor() {
  if (editor_ == nullptr) return;
  host_->layout()->removeWidget(editor_);
  // Closing ends the editor's frame workers and deletes its frame folder now; the widget itself
  // goes once control is back in the event loop, since this may run inside one of its signals.
  editor_->close();
  editor_->hide();
  editor_->deleteLater();
  editor_ = nullptr;
}

// Drops the editor together with unsaved changes and returns to the state without a selection.
void HitsPage::clear_editor() {
  dispose_editor();
  editor_source_.clear();
  placeholder_->setText(kNoSelection);
  placeholder_->show();
}

void HitsPage::clear_list() {
  // Keeps the clearing from calling show_selected and refreshing the workflow.
  const QSignalBlocker blocker(list_);
  list_->clear();
}

// The editor stays visible until show_selected runs again and builds a new one. Resolved paths are
// compared, so two spellings of the same file match.
void HitsPage::forget_editor_source(const QString& source) {
  if (!editor_source_.isEmpty() &&
      path_text::resolved(editor_source_) == path_text::resolved(source)) {
    editor_source_.clear();
  }
}

// Sets flag, box, tooltip and editor area together. The review is invalidated when the caller asks
// for it and the value really changed, so setting the same state again costs no review.
void HitsPage::set_hits_enabled(bool enabled, bool invalidate) {
  const bool changed = enabled != hits_enabled_;
  hits_enabled_ = enabled;
  {
    const QSignalBlocker blocker(include_hits_);
    include_hits_->setChecked(enabled);
  }
  include_hits_->setToolTip(enabled ? kOnTooltip : kOffTooltip);
  // Disabling greys out the editor but keeps it and its hits, so switching back on brings the
  // earlier work back.
  host_->setEnabled(enabled);
  if (changed && invalidate) context_.workflow().invalidate_review();
  context_.refresh_workflow_ui();
}

}  // namespace reradade_rador_uva::ui
