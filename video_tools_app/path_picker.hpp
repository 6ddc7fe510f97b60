#pragma once
// One path chosen through a summary card (name over folder) and a "Choose…" button, or dropped
// onto the picker from the file manager.

#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "video_tools_app/elided_label.hpp"

namespace video_tools_app {

enum class PathPickerMode { Open, Save, Directory };

class PathPicker : public QWidget {
  Q_OBJECT

 public:
  PathPicker(PathPickerMode mode, QString caption,
             QString file_filter = QStringLiteral("All files (*)"), QWidget* parent = nullptr);

  // The chosen path with a leading "~" expanded; absent when the text is blank.
  std::optional<QString> path() const;
  void set_path(const QString& path);

  PathPickerMode mode() const { return mode_; }
  // Extensions that a dropped file may have in "open" mode (".txt"), case-folded.
  const QStringList& drop_suffixes() const { return drop_suffixes_; }
  bool accepts_drops() const { return mode_ != PathPickerMode::Save; }
  QFrame* summary_card() const { return card_; }
  QPushButton* choose_button() const { return choose_; }

 signals:
  void path_changed(const QString& path);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::optional<QString> usable_drop(const QMimeData* data) const;
  void set_drop_active(bool active);
  void update_card(const QString& text);
  void choose();

  PathPickerMode mode_;
  QString caption_;
  QString file_filter_;
  QStringList drop_suffixes_;
  QLineEdit* editor_;
  QFrame* card_;
  ElidedLabel* name_;
  ElidedLabel* folder_;
  QPushButton* choose_;
};

}  // namespace video_tools_app
