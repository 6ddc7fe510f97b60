#pragma once
// A list of files and folders: drag and drop from the file manager, reordering by drag, and
// removal behind a confirmation. Each row shows the name, a second line of kind and folder (or a
// status detail set by the application) and a remove button.

#include <QFileIconProvider>
#include <QListWidget>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>

namespace video_tools_app {

// Item data roles of a row.
inline constexpr int PATH_ROLE = Qt::UserRole;             // the path text
inline constexpr int PATH_KIND_ROLE = Qt::UserRole + 1;    // "Folder" or "Video"
inline constexpr int PATH_DETAIL_ROLE = Qt::UserRole + 2;  // replaces the second line when set
inline constexpr int PATH_WARNING_ROLE = Qt::UserRole + 3;  // true: the detail is a problem

inline constexpr int PATH_ROW_HEIGHT = 58;

class PathItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit PathItemDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where a row of rectangle `row` draws its remove button.
  static QRect remove_button_rect(const QRect& row);
  // The second line of a row: its detail, or "{kind} · {folder}".
  static QString secondary_text(const QModelIndex& index);

 signals:
  void remove_requested(int row);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QPixmap remove_icon(const QColor& color, qreal device_pixel_ratio) const;

  QFileIconProvider icons_;
  mutable std::map<std::pair<QRgb, int>, QPixmap> remove_icons_;
};

struct PathListOptions {
  // Extensions with their dot (".mp4"), compared case-folded; absent accepts every file.
  std::optional<QStringList> allowed_suffixes{};
  // Folders added to the list become their files.
  bool expand_directories = false;
  // Asked at each expansion whether folders are walked to any depth; absent means never.
  std::function<bool()> recursive_directories{};
  bool allow_reordering = true;
  // What the rows are, for the removal questions ("Remove all 3 videos from this list?").
  QString item_noun = QStringLiteral("item");
};

class PathListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit PathListWidget(PathListOptions options = {}, QWidget* parent = nullptr);

  QStringList paths() const;
  // Adds the paths (folders expanded when so configured), skipping any whose resolved form is
  // already listed and any that are not accepted.
  void add_paths(const QStringList& paths);
  // Sets (or clears, with an empty detail) the second line of the row for `path`; false when no
  // row shows that path.
  bool set_path_detail(const QString& path, const QString& detail);
  void clear_path_details();
  // Shows the row's detail as a problem (in a warning colour); cleared with the details.
  bool set_path_warning(const QString& path, bool warning);

  // Each asks "Remove from list?" first and removes only on Yes.
  void remove_selected_paths();
  void remove_all_paths();
  void remove_path_at(int row);

  PathItemDelegate* delegate() const { return delegate_; }

 signals:
  void paths_changed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool accepts(const QString& path) const;
  QStringList expand(const QString& path) const;
  // `all`: the rows are the whole list, whatever is selected.
  void remove_rows(QList<int> rows, bool all = false);

  PathListOptions options_;
  PathItemDelegate* delegate_;
  int moves_reported_ = 0;
};

}  // namespace video_tools_app
