#pragma once
// Page 1 of the main window, stage CONFIRM_TIMERS: a rail of the analysed videos with their timing
// state, and beside it the area where the audio timeline editor of the selected video is
// embedded. Until the editor is embedded the area shows the video's timer data.
//
// What the window calls:
//   refresh_list()                    after loading results and after every timing edit
//   show_selected()                   by every refresh while the stage is current
//   record_reviewed_shot_examples()   when the user leaves the stage towards the hit stage
//                                     while the timers are not confirmed
//   clear_editor(), clear_list()      when the results are cleared
//   forget_editor_source(source)      when the hit page replaced that video's hits
//   current_path()                    the source path of the rail's current row (empty without)
// Signals: none; a change of the rail's selection shows that video and refreshes the window
// through the WindowContext. User-interface thread only.

#include <QLabel>
#include <QListWidget>
#include <QWidget>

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

  QListWidget* review_list() const { return list_; }

 private:
  WindowContext& context_;
  QListWidget* list_;
  QLabel* count_pill_;
  QWidget* host_;
  QLabel* placeholder_title_;
  QLabel* placeholder_text_;
  QString shown_source_;
};

}  // namespace reradade_rador_uva::ui
