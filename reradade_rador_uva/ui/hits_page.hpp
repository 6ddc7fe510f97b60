#pragma once
// Page 2 of the main window, stage ADD_HITS: the switch "Include hit markers", a rail of the
// analysed videos with their number of hits, and beside it the hit review editor of the selected
// video (a placeholder text without a selection or without hits). The editor works on a copy of
// the record's hits; every edit is written back into the record at once.
//
// What the window calls:
//   refresh_list()                    after loading results and after every timing edit
//   update_row(result)                after an edit of one record's hits
//   show_selected()                   by every refresh while the stage is current
//   save_editor()                     before leaving the stage, before Back, before continuing
//                                     to export
//   clear_editor(), clear_list()      when the results are cleared
//   forget_editor_source(source)      when another page replaced that video's hits: the editor is
//                                     detached (no longer saved) and rebuilt on the next show
//   set_hits_enabled(on, invalidate)  from the check box and from profiles (invalidate false)
//   hits_enabled(), current_path()
// Signals: none; the page invalidates the hit stage and refreshes the window through the
// WindowContext. User-interface thread only.

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"
#include "reradade_rador_uva/ui/window_context.hpp"

namespace reradade_rador_uva::ui {

class HitsPage : public QWidget {
  Q_OBJECT

 public:
  explicit HitsPage(WindowContext& context, QWidget* parent = nullptr);

  void refresh_list();
  void update_row(const ResultRecord& result);
  void show_selected();
  void save_editor();
  void clear_editor();
  void clear_list();
  void forget_editor_source(const QString& source);
  // The record's hits were put back (undo or redo): its row and, when it shows that video, the
  // editor show them.
  void content_restored(const ResultRecord& result);
  void set_hits_enabled(bool enabled, bool invalidate = true);
  bool hits_enabled() const { return hits_enabled_; }
  QString current_path() const;

  QListWidget* review_list() const { return list_; }
  QCheckBox* include_hits_box() const { return include_hits_; }
  // The embedded editor (nullptr without one) and the video it saves into (empty when detached).
  hit_editor::HitReviewWidget* editor() const { return editor_; }
  const QString& editor_source() const { return editor_source_; }
  QLabel* placeholder() const { return placeholder_; }
  QWidget* editor_host() const { return host_; }

 private:
  QString row_text(const ResultRecord& result) const;
  ResultRecord* editor_record();
  void dispose_editor();
  void editor_changed();

  WindowContext& context_;
  bool hits_enabled_ = true;
  QCheckBox* include_hits_;
  QListWidget* list_;
  QWidget* host_;
  QLabel* placeholder_;
  hit_editor::HitReviewWidget* editor_ = nullptr;
  QString editor_source_;
  QString editor_opened_flip_;  // the mirror mode the editor was built with
};

}  // namespace reradade_rador_uva::ui
