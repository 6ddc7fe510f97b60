#pragma once
// Page 1 of the main window, stage CONFIRM_TIMERS: a rail of the analysed videos with their timing
// state, and beside it the audio timeline editor of the selected video. Every edit made in the
// editor is applied at once to the video's result record: the timer data and its string starts,
// the hits, the reload times and the pending suggestions are rewritten, the saved text file is
// replaced, and every shot added or removed becomes a labelled example in the correction store.
//
// What the window calls:
//   refresh_list()                    after loading results and after every timing edit
//   show_selected()                   by every refresh while the stage is current
//   record_reviewed_shot_examples()   when the user leaves the stage towards the hit stage
//                                     while the timers are not confirmed
//   clear_editor(), clear_list()      when the results are cleared
//   forget_editor_source(source)      when the hit page replaced that video's hits
//   current_path()                    the source path of the rail's current row (empty without)
//   apply_timer_data_edit(result, t)  replaces a record's timer data and what derives from it
//   content_restored(result)          after an undo or redo of that record's timing
// Signals: none; a change of the rail's selection shows that video and refreshes the window
// through the WindowContext. User-interface thread only.

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/ui/window_context.hpp"

namespace reradade_rador_uva::ui {

class TimingPage : public QWidget {
  Q_OBJECT

 public:
  explicit TimingPage(WindowContext& context, QWidget* parent = nullptr);

  void refresh_list();
  void show_selected();
  void record_reviewed_shot_examples();
  void clear_editor();
  void clear_list();
  void forget_editor_source(const QString& source);
  QString current_path() const;
  // Returns false (after a warning) when the text cannot be read; the record keeps its old text.
  bool apply_timer_data_edit(ResultRecord& result, const std::string& timer_data);
  // The record's editable state was put back (undo or redo): the combined timer data and the
  // saved text file follow it, and the editor shows it when it shows that video.
  void content_restored(const ResultRecord& result);
  // Keeps the combined timer data of all records and rewrites the saved text file, if any, with
  // it (a warning when that fails; the data in the app stays).
  void keep_combined_timer_data(const QString& combined_text);

  QListWidget* review_list() const { return list_; }
  // The embedded editor of the shown video, or null.
  audio_timeline_editor::AudioTimelineEditorDialog* editor() const { return editor_; }

 private:
  void confirm_embedded_timing();
  void dispose_editor();
  void show_placeholder(bool shown);
  void warn(const QString& text);

  WindowContext& context_;
  QListWidget* list_;
  QLabel* count_pill_;
  QWidget* host_;
  QWidget* placeholder_;
  QLabel* placeholder_title_;
  QLabel* placeholder_text_;
  QString shown_source_;  // the editor's video; cleared to have the editor built again
  QPointer<audio_timeline_editor::AudioTimelineEditorDialog> editor_;
};

}  // namespace reradade_rador_uva::ui
