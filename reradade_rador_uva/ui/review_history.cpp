/*
 * Snapshots the editable part of a record and wraps two such snapshots, before and after an edit,
 * in an undo command. The command never touches a record itself: it hands the snapshot and the
 * source text to the restore callback, which must find the record. Successive edits with the same
 * merge key and source collapse into one step.
 */
#include "reradade_rador_uva/ui/review_history.hpp"

#include <utility>

namespace reradade_rador_uva::ui {
namespace {

// Both snapshot functions walk this list, so a key that an editor changes but that is missing here
// would not be undone.
constexpr const char* kEditableKeys[] = {
    result_keys::TIMER_DATA,       result_keys::STRING_STARTS,
    result_keys::STRINGS,          result_keys::SHOTS,
    result_keys::SHOT_TIMES,       result_keys::HITS,
    result_keys::RELOAD_TIMES,     result_keys::SHOT_SUGGESTIONS,
    result_keys::TIMER_REVIEW_CANDIDATES, result_keys::VIDEO_FLIP,
};

// One id for every command: mergeWith decides by the merge key.
constexpr int kCommandId = 4301;

}  // namespace

ResultRecord editable_state(const ResultRecord& record) {
  ResultRecord state = ResultRecord::object();
  if (!record.is_object()) return state;
  for (const char* key : kEditableKeys) {
    const auto it = record.find(key);
    if (it != record.end()) state[key] = *it;
  }
  return state;
}

void restore_editable_state(ResultRecord& record, const ResultRecord& state) {
  for (const char* key : kEditableKeys) {
    const auto it = state.find(key);
    if (it != state.end()) {
      record[key] = *it;
    } else {
      // A key the edit introduced has to disappear again on undo, not keep its new value.
      record.erase(key);
    }
  }
}

RecordEditCommand::RecordEditCommand(Restore restore, QString source, ResultRecord before,
                                     ResultRecord after, EditArea area, const QString& name,
                                     QString merge_key)
    : QUndoCommand(name),
      restore_(std::move(restore)),
      source_(std::move(source)),
      before_(std::move(before)),
      after_(std::move(after)),
      area_(area),
      merge_key_(std::move(merge_key)) {}

void RecordEditCommand::undo() {
  // Cleared so that the next redo gets past its guard and restores the later state.
  applied_ = false;
  restore_(source_, before_, area_, text(), true);
}

void RecordEditCommand::redo() {
  if (applied_) return;  // pushed after the edit was made
  applied_ = true;
  restore_(source_, after_, area_, text(), false);
}

// QUndoStack does not try to merge a command whose id is -1.
int RecordEditCommand::id() const { return merge_key_.isEmpty() ? -1 : kCommandId; }

bool RecordEditCommand::mergeWith(const QUndoCommand* other) {
  const auto* next = dynamic_cast<const RecordEditCommand*>(other);
  if (next == nullptr || merge_key_.isEmpty() || next->merge_key_ != merge_key_ ||
      next->source_ != source_) {
    return false;
  }
  // before_ stays as it is: an edit from A to B followed by one from B to C becomes A to C, and
  // one undo returns to A.
  after_ = next->after_;
  return true;
}

}  // namespace reradade_rador_uva::ui
