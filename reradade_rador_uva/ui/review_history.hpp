#pragma once
// Undo and redo of the shooter's edits. Every applied edit of one video's markers (timer page) or
// hits (hit page) becomes one command on the window's QUndoStack holding that video's editable
// state before and after it; undoing writes the state back into the result record, and the
// window shows it again in the pages. States are the few keys the editors change, not the whole
// record (waveform and classifier evidence never change and stay out).
//
// User-interface thread only.

#include <QString>
#include <QUndoCommand>

#include <functional>

#include "reradade_rador_uva/ui/result_record.hpp"

namespace reradade_rador_uva::ui {

// Which page's edit a command is: what the window must show again after restoring it.
enum class EditArea { timing, hits };

// The keys of a record that timing and hit edits change, as one object (a key the record lacks
// is absent from it).
ResultRecord editable_state(const ResultRecord& record);
// Puts a state back: every editable key takes the state's value, or is removed when the state
// lacks it.
void restore_editable_state(ResultRecord& record, const ResultRecord& state);

class RecordEditCommand : public QUndoCommand {
 public:
  // Writes a state back into the record of `source` and shows it; `undone` tells which way.
  using Restore = std::function<void(const QString& source, const ResultRecord& state,
                                     EditArea area, const QString& name, bool undone)>;

  // The edit is already applied when the command is pushed: its first redo does nothing.
  // Commands with the same non-empty merge key that follow each other become one (a marker
  // dragged over the frame, a value typed letter by letter).
  RecordEditCommand(Restore restore, QString source, ResultRecord before, ResultRecord after,
                    EditArea area, const QString& name, QString merge_key);

  void undo() override;
  void redo() override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;

  const QString& source() const { return source_; }

 private:
  Restore restore_;
  QString source_;
  ResultRecord before_;
  ResultRecord after_;
  EditArea area_;
  QString merge_key_;
  bool applied_ = true;
};

}  // namespace reradade_rador_uva::ui
