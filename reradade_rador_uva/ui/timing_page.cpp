/*
 * Lists the analysed records in a rail and hosts an embedded audio timeline editor for the
 * selected one. A row change runs show_selected, which builds the editor's input from the record;
 * the editor's confirmed signal runs confirm_embedded_timing, which recomputes the timer text,
 * updates the record in place and stores corrections. New timer text passes through
 * apply_timer_data_edit, which also rebuilds the combined text and the saved output file. The
 * records belong to the WindowContext, not to the page. shown_source_ names the video in the
 * editor; when it is empty, the next show_selected in the confirm step builds a new editor.
 */
#include "reradade_rador_uva/ui/timing_page.hpp"

#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/timer_editor.hpp"
#include "reradade_rador_uva/ui/corrections_notice.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/ui/timing_corrections.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

using audio_timeline_editor::AudioTimelineEditorDialog;
using audio_timeline_editor::TimelineEditorInput;
using video_tools_app::PATH_ROLE;
namespace path_text = video_tools_app::path_text;

const QString kPlaceholderTitle = QStringLiteral("Select a video to confirm");
const QString kPlaceholderText =
    QStringLiteral("Choose an analyzed video to check its start beep and shots.");

// Possible timers plus the possible shots that pass the record's review threshold.
long long optional_count(const ResultRecord& result) {
  long long count = 0;
  const auto it = result.find(result_keys::TIMER_REVIEW_CANDIDATES);
  // Counts the entries as they stand, without checking their form.
  if (it != result.end() && it->is_array()) count += static_cast<long long>(it->size());
  const double threshold = lenient_number(member(result, result_keys::SHOT_RECOVERY_THRESHOLD), 0.0);
  count += static_cast<long long>(visible_shot_suggestions(result, threshold).size());
  return count;
}

// A suggestion counts as resolved by the editor within this distance, seconds.
constexpr double kResolvedSuggestionSeconds = 0.001;

// The numbers of a list key; other entries are skipped.
std::vector<double> numbers_of(const ResultRecord& result, const char* key) {
  std::vector<double> numbers;
  const auto it = result.find(key);
  if (it == result.end() || !it->is_array()) return numbers;
  for (const Json& value : *it) {
    if (value.is_number()) numbers.push_back(value.get<double>());
  }
  return numbers;
}

bool near_any(double value, const std::vector<double>& times) {
  for (const double t : times) {
    // The limit itself still counts as near, and an empty list matches nothing.
    if (std::abs(value - t) <= kResolvedSuggestionSeconds) return true;
  }
  return false;
}

// Drops the shot suggestions and timer review candidates that the editor resolved.
void drop_resolved_suggestions(ResultRecord& result, const AudioTimelineEditorDialog& editor) {
  // Accepted and dismissed shots are pooled, since either answer settles the suggestion. With a
  // dismissed time of 4.2000, a stored 4.2005 is dropped and a stored 4.2020 stays.
  std::vector<double> shot_times = editor.accepted_shot_candidate_times;
  shot_times.insert(shot_times.end(), editor.dismissed_shot_candidate_times.begin(),
                    editor.dismissed_shot_candidate_times.end());
  Json suggestions = Json::array();
  const auto old_suggestions = result.find(result_keys::SHOT_SUGGESTIONS);
  if (old_suggestions != result.end() && old_suggestions->is_array()) {
    for (const Json& value : *old_suggestions) {
      // Entries that are not numbers cannot match a time and are carried over unchanged. The timer
      // candidates below differ: entries that are not objects are left out there.
      if (value.is_number() && near_any(value.get<double>(), shot_times)) continue;
      suggestions.push_back(value);
    }
    // Assigned after the loop, which still reads the old array. A record without this list does
    // not gain one.
    result[result_keys::SHOT_SUGGESTIONS] = std::move(suggestions);
  }

  std::vector<double> timer_times = editor.dismissed_timer_candidate_times;
  for (const Json& accepted : editor.accepted_timer_candidates) {
    // The stored candidates are matched by their own timestamp, so an accepted one is looked up by
    // its original time when it carries one, and by its present time otherwise.
    const Json* original = member(accepted, "original_timestamp");
    timer_times.push_back(original != nullptr
                              ? lenient_number(original, 0.0)
                              : lenient_number(member(accepted, "timestamp"), 0.0));
  }
  const auto old_candidates = result.find(result_keys::TIMER_REVIEW_CANDIDATES);
  if (old_candidates != result.end() && old_candidates->is_array()) {
    Json kept = Json::array();
    for (const Json& candidate : *old_candidates) {
      if (!candidate.is_object()) continue;
      if (near_any(lenient_number(member(candidate, "timestamp"), 0.0), timer_times)) continue;
      kept.push_back(candidate);
    }
    result[result_keys::TIMER_REVIEW_CANDIDATES] = std::move(kept);
  }
}

std::vector<double> hit_timestamps(const ResultRecord& result) {
  std::vector<double> times;
  const auto hits = result.find(result_keys::HITS);
  if (hits == result.end() || !hits->is_array()) return times;
  for (const Json& hit : *hits) {
    // A hit object without a usable timestamp still yields an entry, with 0.0 as its time, so the
    // number of times equals the number of hit objects.
    if (hit.is_object()) times.push_back(lenient_number(member(hit, "timestamp"), 0.0));
  }
  return times;
}

// Replaces the file's content at once (a temporary file renamed over it, never through a link
// planted at the path), so that a failed write never leaves a half-written timer-data file. Text
// mode: CR LF line ends on Windows.
bool write_text_atomically(const QString& path, const QString& text, QString* error) {
  // The file stays where it was saved: a folder that has gone (a card taken out) is not made anew.
  if (const QFileInfo folder(QFileInfo(path).absolutePath()); !folder.isDir()) {
    *error = QStringLiteral("The folder %1 no longer exists.").arg(folder.absoluteFilePath());
    return false;
  }
  try {
    foundation::json_text::write_text_file(
        std::filesystem::path(QFile::encodeName(path).toStdString()), text.toStdString());
  } catch (const std::exception& failure) {
    *error = QString::fromUtf8(failure.what());
    return false;
  }
  return true;
}

// What the embedded editor shows of a record.
TimelineEditorInput editor_input(const ResultRecord& result) {
  // Used for a new editor and also by content_restored to refill a live one, so both read a record
  // in the same way.
  TimelineEditorInput input;
  input.source = result_source(result);
  input.duration = lenient_number(member(result, result_keys::DURATION), 0.0);
  input.waveform = numbers_of(result, result_keys::AUDIO_WAVEFORM);
  input.timer_starts = result_string_starts(result);
  input.hits = hit_event_list(result.value(result_keys::HITS, Json::array()));
  // The same threshold rule as in optional_count: the shots counted as possible in the rail are
  // the ones the editor offers.
  input.shot_candidates = visible_shot_suggestions(
      result, lenient_number(member(result, result_keys::SHOT_RECOVERY_THRESHOLD), 0.0));
  const auto candidates = result.find(result_keys::TIMER_REVIEW_CANDIDATES);
  if (candidates != result.end() && candidates->is_array()) {
    for (const Json& candidate : *candidates) {
      if (candidate.is_object()) input.timer_candidates.push_back(candidate);
    }
  }
  input.reload_times = numbers_of(result, result_keys::RELOAD_TIMES);
  input.embedded = true;
  return input;
}

}  // namespace

TimingPage::TimingPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addWidget(styled_label(QStringLiteral("Confirm timers and shot timing"), "pageHeading", this));
  layout->addWidget(styled_label(
      QStringLiteral("Check each video's start beep and shots against its picture and sound. "
                     "Only confirmed markers are used."),
      "pageDescription", this, true));
  layout->addWidget(new CorrectionsNotice(this));

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  // Neither side can be dragged down to nothing, so the list and the editor both stay reachable.
  splitter->setChildrenCollapsible(false);
  splitter->setHandleWidth(10);

  const ReviewRail rail = build_review_rail(splitter);
  list_ = rail.list;
  count_pill_ = styled_label(QStringLiteral("0 / 0 ready"), "statusPill", rail.frame);
  rail.layout->addWidget(count_pill_);

  auto* editor_area = new QFrame(splitter);
  editor_area->setObjectName(QStringLiteral("reviewEditor"));
  editor_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* editor_layout = new QVBoxLayout(editor_area);
  editor_layout->setContentsMargins(10, 10, 10, 10);
  host_ = new QWidget(editor_area);
  auto* host_layout = new QVBoxLayout(host_);
  host_layout->setContentsMargins(0, 0, 0, 0);
  // The placeholder keeps its centring stretches to itself, so that the editor, once added to
  // the host, takes the whole area.
  placeholder_ = new QWidget(host_);
  auto* placeholder_layout = new QVBoxLayout(placeholder_);
  placeholder_layout->setContentsMargins(0, 0, 0, 0);
  placeholder_layout->addStretch(1);
  placeholder_title_ = styled_label(kPlaceholderTitle, "pageHeading", placeholder_);
  placeholder_title_->setAlignment(Qt::AlignCenter);
  placeholder_text_ = styled_label(kPlaceholderText, "pageDescription", placeholder_, true);
  placeholder_text_->setAlignment(Qt::AlignCenter);
  placeholder_layout->addWidget(placeholder_title_);
  placeholder_layout->addWidget(placeholder_text_);
  placeholder_layout->addStretch(1);
  host_layout->addWidget(placeholder_, 1);
  editor_layout->addWidget(host_, 1);

  // The order of these two calls puts the rail on the left; the stretch factors and sizes below
  // refer to the widgets by that order.
  splitter->addWidget(rail.frame);
  splitter->addWidget(editor_area);
  // Extra window width goes to the editor, while the rail keeps its own. The sizes are starting
  // widths, which the splitter scales to the space it has.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 960});
  layout->addWidget(splitter, 1);

  // Runs for a click and for a row set by refresh_list alike. The editor is switched first, so the
  // workflow refresh already sees the new state.
  connect(list_, &QListWidget::currentRowChanged, this, [this] {
    show_selected();
    context_.refresh_workflow_ui();
  });
}

QString TimingPage::current_path() const {
  QListWidgetItem* row = list_->currentItem();
  // An empty result means that no row is current; refresh_list then has nothing to restore.
  return row ? row->data(PATH_ROLE).toString() : QString();
}

void TimingPage::refresh_list() {
  // Read before clear(), which takes the current row away with the others.
  const QString remembered = current_path();
  int select = 0;
  int ready = 0;
  {
    // Clearing the list can change the current row, and show_selected would then run against a
    // half-filled rail. The inner scope ends the blocking before a row is selected below.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const ResultRecord& result : context_.results()) {
      const QString source = result_source(result);
      const bool is_ready = context_.timing_result_ready(result);
      ready += is_ready ? 1 : 0;
      const long long optional = optional_count(result);
      const QString state = !is_ready        ? QStringLiteral("Timing unavailable")
                            : optional > 0 ? QStringLiteral("✓ Ready · %1 possible").arg(optional)
                                           : QStringLiteral("✓ Ready");
      auto* row = new QListWidgetItem(path_text::display_name(source) + u'\n' + state, list_);
      row->setData(PATH_ROLE, source);
      row->setToolTip(source);
      // The item's constructor has already appended it, so its index is the count less one: 2 for
      // the third row. If the remembered video is gone, the selection falls back to row 0.
      if (!remembered.isEmpty() && source == remembered) select = list_->count() - 1;
    }
  }
  count_pill_->setText(QStringLiteral("%1 / %2 ready").arg(ready).arg(context_.results().size()));
  if (list_->count() > 0) {
    // Setting the row that is already current emits no signal, so show_selected has to be called
    // directly in that case. Otherwise the signal connected in the constructor does it.
    if (list_->currentRow() == select) {
      show_selected();
    } else {
      list_->setCurrentRow(select);
    }
  } else {
    show_selected();
  }
}

// Changes just the placeholder. Callers remove or create the editor themselves, otherwise the two
// would share the host's area.
void TimingPage::show_placeholder(bool shown) {
  placeholder_title_->setText(kPlaceholderTitle);
  placeholder_text_->setText(kPlaceholderText);
  placeholder_title_->setVisible(shown);
  placeholder_text_->setVisible(shown);
  placeholder_->setVisible(shown);
}

void TimingPage::dispose_editor() {
  if (!editor_) return;
  AudioTimelineEditorDialog* old = editor_;
  // Cleared before the calls below, so code that they trigger finds no current editor instead of
  // one on its way out.
  editor_ = nullptr;
  // The old widget lives on until its deferred deletion; taken out of the layout, it claims no
  // space beside its successor.
  host_->layout()->removeWidget(old);
  // Playback would otherwise go on until the deferred deletion takes place.
  old->player->stop();
  old->hide();
  // Later, not now: this may run while the old editor is still on the call stack.
  old->deleteLater();
}

void TimingPage::show_selected() {
  ResultRecord* result = context_.selected_result();
  if (!result) {
    placeholder_title_->setText(kPlaceholderTitle);
    return;
  }
  // Editors are built just for the confirm step. A row chosen during another step gets its editor
  // at the next call made in this one.
  if (context_.workflow().current != WorkflowStep::CONFIRM_TIMERS) return;
  const QString source = result_source(*result);
  // Both paths are resolved, so two spellings of one file count as the same video. This early
  // return also lets confirm_embedded_timing call this method while the editor's own signal is
  // still being handled.
  if (editor_ && !shown_source_.isEmpty() &&
      path_text::resolved(shown_source_) == path_text::resolved(source)) {
    return;  // the same video: the editor keeps its zoom, selection and playback position
  }
  dispose_editor();
  shown_source_.clear();
  show_placeholder(false);

  const TimelineEditorInput input = editor_input(*result);
  editor_ = new AudioTimelineEditorDialog(input, host_);
  editor_->setObjectName(QStringLiteral("audioTimelineEditor"));
  connect(editor_, &AudioTimelineEditorDialog::confirmed, this,
          &TimingPage::confirm_embedded_timing);
  // The constructor gave host_ a QVBoxLayout, so the cast holds. It is needed because the plain
  // QLayout interface takes no stretch factor.
  static_cast<QVBoxLayout*>(host_->layout())->addWidget(editor_, 1);
  // Shown now, not on the next turn of the event loop: its keys (Delete, S, [ ...) act at once.
  editor_->show();
  // Set last, so a name here means that its editor is in place.
  shown_source_ = source;
}

void TimingPage::warn(const QString& text) {
  QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME), text);
}

void TimingPage::confirm_embedded_timing() {
  // A guarded pointer: it turns null if the editor is destroyed during the calls below, and the
  // end of this method checks it again.
  const QPointer<AudioTimelineEditorDialog> editor = editor_;
  if (!editor) return;
  ResultRecord* found = nullptr;
  for (ResultRecord& record : context_.results()) {
    // The record is looked up by the editor's own source, not by the selected row, so the edit
    // goes to the video it was made on.
    if (result_has_source(record, editor->source)) {
      found = &record;
      break;
    }
  }
  if (!found || !result_has_string_starts(*found)) return;
  ResultRecord& result = *found;
  // Must be copied before drop_resolved_suggestions changes the record; record_edit receives it as
  // the state to go back to.
  const ResultRecord before = editable_state(result);

  const std::string timer_data = result_timer_data(result);
  const std::vector<double> starts = result_string_starts(result);
  const HitEventList hits_before = hit_event_list(result.value(result_keys::HITS, Json::array()));
  std::vector<double> previous_times;
  TimelineTiming timing;
  const HitEventList edited_hits = editor->edited_hits();
  // This block works on local copies, so a refusal leaves the record as it was.
  try {
    for (const ShotTime& shot : hit_times_from_timer_data(timer_data, starts)) {
      // The earlier shot times come from the timer text, not from the stored hits.
      previous_times.push_back(shot.time);
    }
    timing = timer_data_from_timeline(timer_data, starts, editor->edited_timer_starts(),
                                      hits_before, edited_hits);
  } catch (const std::invalid_argument& error) {
    // The record keeps its last accepted state; the editor keeps the user's markers and its
    // resolved suggestions, so the next edit is computed again from both.
    warn(QString::fromUtf8(error.what()));
    return;
  }

  // Waits until the edit has been accepted: after a refusal the record must still hold its
  // suggestions.
  drop_resolved_suggestions(result, *editor);
  record_rejected_candidates(result, editor->dismissed_shot_candidate_times);

  Json hits = Json::array();
  Json shot_times = Json::array();
  // One loop fills both arrays, so the same index means the same shot in hits and in shot times.
  for (const Json& hit : edited_hits) {
    hits.push_back(hit);
    shot_times.push_back(lenient_number(member(hit, "timestamp"), 0.0));
  }
  result[result_keys::HITS] = std::move(hits);
  result[result_keys::RELOAD_TIMES] = editor->edited_reload_times();
  result[result_keys::STRING_STARTS] = timing.string_starts;
  result[result_keys::SHOT_TIMES] = std::move(shot_times);
  context_.forget_hit_editor_source(editor->source);

  // Comes after the new starts and hits are stored, because it reconciles the record's hits
  // against the record's starts. With the old starts still in place, the new text would be
  // compared with the wrong timing.
  apply_timer_data_edit(result, timing.timer_data);

  // Read back from the record, since the reconciliation may have changed the hits that the editor
  // delivered.
  const std::vector<double> current_times = hit_timestamps(result);
  // A shot shifted by at most 0.011 s pairs with its old time and leaves no correction; a larger
  // shift gives a removal and an addition.
  record_timeline_corrections(result, previous_times, current_times);
  context_.workflow().invalidate_timers();
  context_.record_edit(result_source(result), before, editable_state(result), EditArea::timing,
                       editor->last_edit_name());

  refresh_list();
  context_.refresh_review_list();
  // While the selection still names this video, the call keeps the present editor along with its
  // zoom and playback position.
  show_selected();
  context_.refresh_workflow_ui();
  const long long timers = static_cast<long long>(timing.string_starts.size());
  const long long shots = static_cast<long long>(current_times.size());
  context_.set_status(QStringLiteral("Updated audio timeline · %1 · %2")
                          .arg(counted(timers, QStringLiteral("timer")),
                               counted(shots, QStringLiteral("shot"))));
  if (editor) {  // each resolution is reported once
    // Left filled, these lists would send the same dismissed shots to the correction store again
    // at the next confirmation.
    editor->accepted_shot_candidate_times.clear();
    editor->dismissed_shot_candidate_times.clear();
    editor->accepted_timer_candidates.clear();
    editor->dismissed_timer_candidate_times.clear();
  }
}

bool TimingPage::apply_timer_data_edit(ResultRecord& result, const std::string& timer_data) {
  // Works in two stages: parsing the text and combining it with the other records may refuse the
  // edit, and the record is changed only after both succeed. False means that the user was warned
  // and nothing was stored.
  TimerDataDocument document;
  std::string combined;
  try {
    document = TimerDataDocument::parse(timer_data);
    std::vector<std::string> texts;
    for (const ResultRecord& record : context_.results()) {
      // The record still holds its old text here, so the new one stands in for it. The record is
      // recognised by address: result must refer to an element of context_.results(), since a copy
      // would bring the old text into the combination.
      texts.push_back(&record == &result ? timer_data : result_timer_data(record));
    }
    combined = build_combined_timer_data(texts);
  } catch (const std::invalid_argument& error) {
    warn(QStringLiteral("The edited timer data is invalid: %1").arg(QString::fromUtf8(error.what())));
    return false;
  }
  result[result_keys::TIMER_DATA] = timer_data;
  const QString source = result_source(result);
  context_.forget_hit_editor_source(source);
  context_.workflow().invalidate_timers();
  // Both counts come from the parsed document, so they agree with the text stored above.
  result[result_keys::STRINGS] = document.strings.size();
  result[result_keys::SHOTS] = document.shot_count();
  if (result_has_string_starts(result)) {
    try {
      const HitEventList reconciled =
          reconcile_hit_events(timer_data, result_string_starts(result),
                               hit_event_list(result.value(result_keys::HITS, Json::array())));
      Json hits = Json::array();
      for (const Json& hit :
           apply_default_hit_value(reconciled, context_.default_hit_value().toStdString())) {
        hits.push_back(hit);
      }
      // Moved in only once the whole array is built, so a throw from either step cannot leave a
      // partial list.
      result[result_keys::HITS] = std::move(hits);
    } catch (const std::invalid_argument&) {
      // Starts that do not fit the text: the hits stay as they are, and the rail says
      // "Timing unavailable" until the timing is edited again.
    }
  }
  // Uses the text combined above, which already contains this edit.
  keep_combined_timer_data(QString::fromStdString(combined));
  context_.update_result_detail(result);
  const long long strings = static_cast<long long>(document.strings.size());
  const long long shots = static_cast<long long>(document.shot_count());
  context_.set_status(QStringLiteral("Updated timer data · %1 · %2")
                          .arg(counted(strings, QStringLiteral("string")),
                               counted(shots, QStringLiteral("shot"))));
  context_.refresh_review_list();
  refresh_list();
  context_.refresh_workflow_ui();
  return true;
}

void TimingPage::keep_combined_timer_data(const QString& combined_text) {
  // The text in the app is set before the file is tried, so a failed write costs the saved copy
  // its update but not the edit.
  context_.set_combined_timer_data(combined_text);
  const QString output = context_.combined_output();
  // An empty path means that there is no output file to keep in step.
  if (output.isEmpty()) return;
  QString error;
  // Text gets a closing line feed, while empty text stays empty: "abc" is written with one line
  // end, and nothing at all gives a file without a blank line.
  const QString content = combined_text.isEmpty() ? combined_text : combined_text + u'\n';
  if (!write_text_atomically(output, content, &error)) {
    warn(QStringLiteral("Timer data was updated in the app, but the saved file could not be "
                        "updated: %1")
             .arg(error));
  }
}

void TimingPage::content_restored(const ResultRecord& result) {
  // Restoring one record affects the combined text of all, so it is rebuilt from every record.
  std::vector<std::string> texts;
  for (const ResultRecord& record : context_.results()) texts.push_back(result_timer_data(record));
  try {
    keep_combined_timer_data(QString::fromStdString(build_combined_timer_data(texts)));
  } catch (const std::invalid_argument&) {
    // A restored state is one the page accepted before; its text always reads.
  }
  // Only an editor showing this record is refilled, and in place, so the widget survives.
  // shown_source_ stays set, which lets the refresh below keep that editor.
  if (editor_ && !shown_source_.isEmpty() && result_has_source(result, shown_source_)) {
    editor_->replace_content(editor_input(result));
  }
  refresh_list();
}

void TimingPage::record_reviewed_shot_examples() {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // arguments, and hides the free function.
  ui::record_reviewed_shot_examples(context_.results());
}

void TimingPage::clear_editor() {
  dispose_editor();
  // With the name gone, selecting the same video again builds a new editor.
  shown_source_.clear();
  show_placeholder(true);
}

void TimingPage::clear_list() {
  // Keeps the cleared rows from running show_selected. The editor is not touched here;
  // clear_editor removes it.
  const QSignalBlocker blocker(list_);
  list_->clear();
  count_pill_->setText(QStringLiteral("0 / 0 confirmed"));
}

void TimingPage::forget_editor_source(const QString& source) {
  // The editor itself stays on screen. Forgetting its source makes the next show_selected in the
  // confirm step replace it even for the same video, and until then content_restored no longer
  // refills it.
  if (!shown_source_.isEmpty() &&
      path_text::resolved(shown_source_) == path_text::resolved(source)) {
    shown_source_.clear();
  }
}

}  // namespace reradade_rador_uva::ui
