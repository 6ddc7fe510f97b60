#pragma once
// The left half of page 0: the source videos. Files and folders come in by the buttons, by drops
// and from the command line; folders become the videos they hold (with subfolders when
// "Include videos in subfolders" is ticked at that moment). Every change of the list is reported
// by source_list()->paths_changed(); the window reacts to it. User-interface thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "video_tools_app/path_list_widget.hpp"

namespace reradade_rador_uva::ui {

// Video suffixes the source list and the export command accept.
extern const QStringList SOURCE_VIDEO_SUFFIXES;

class SourcesPage : public QWidget {
  Q_OBJECT

 public:
  explicit SourcesPage(QWidget* parent = nullptr);

  video_tools_app::PathListWidget* source_list() const { return list_; }
  QCheckBox* recursive_box() const { return recursive_; }
  QPushButton* remove_all_button() const { return remove_all_; }
  void set_summary(const QString& text) { summary_->setText(text); }
  QString summary() const { return summary_->text(); }

  // The file and folder dialogs of "Add files…" and "Add folder…".
  void add_files();
  void add_folder();

 private:
  video_tools_app::PathListWidget* list_;
  QPushButton* remove_all_;
  QLabel* summary_;
  QCheckBox* recursive_;
};

}  // namespace reradade_rador_uva::ui
