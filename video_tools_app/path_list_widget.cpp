/*
 * Holds paths as list rows, with each path in its row's item data, and reports changes of content
 * or order through paths_changed(). Paths from callers and from file drops both go through
 * add_paths(), which expands folders, filters by suffix and skips duplicates by resolved path. The
 * public removals meet in remove_rows(), which asks before it deletes. For row drags, dropEvent()
 * and the moves_reported_ counter work together so that a move is signalled once.
 */
#include "video_tools_app/path_list_widget.hpp"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/natural_sort.hpp"
#include "foundation/user_paths.hpp"
#include "video_tools_app/case_folding.hpp"
#include "video_tools_app/path_text.hpp"

namespace video_tools_app {

PathListWidget::PathListWidget(PathListOptions options, QWidget* parent)
    : QListWidget(parent), options_(std::move(options)), delegate_(new PathItemDelegate(this)) {
  // Brings the suffixes once into the form that accepts() compares with: "MP4" and ".mp4" both
  // become ".mp4".
  if (options_.allowed_suffixes) {
    QStringList folded;
    for (const QString& suffix : *options_.allowed_suffixes) {
      const QString with_dot = suffix.startsWith(u'.') ? suffix : u'.' + suffix;
      folded.append(full_case_fold(with_dot));
    }
    options_.allowed_suffixes = folded;
  }
  setAcceptDrops(true);
  if (options_.allow_reordering) {
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    connect(model(), &QAbstractItemModel::rowsMoved, this, [this] {
      // The count lets dropEvent() see that the signal for this move has already gone out.
      ++moves_reported_;
      emit paths_changed();
    });
  } else {
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
  }
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSpacing(0);
  setResizeMode(QListView::Adjust);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setItemDelegate(delegate_);
  connect(delegate_, &PathItemDelegate::remove_requested, this, &PathListWidget::remove_path_at);
}

QStringList PathListWidget::paths() const {
  QStringList all;
  for (int row = 0; row < count(); ++row) all.append(item(row)->data(PATH_ROLE).toString());
  return all;
}

bool PathListWidget::accepts(const QString& path) const {
  // Folders pass whatever the suffix list says, so a list that does not expand them can hold them
  // as rows.
  if (QFileInfo(path).isDir()) return true;
  if (!options_.allowed_suffixes) return true;
  return options_.allowed_suffixes->contains(path_text::folded_suffix(path));
}

QStringList PathListWidget::expand(const QString& raw_path) const {
  const QString path = foundation::expand_user(raw_path);
  // A path returned here has not been through accepts(); add_paths() checks it.
  if (!options_.expand_directories || !QFileInfo(path).isDir()) return {path};
  // The function object is tested before the call because calling an empty std::function throws.
  const bool recursive = options_.recursive_directories && options_.recursive_directories();
  QStringList files;
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) files.append(it.next());
  // The same order as the export command gives a folder's videos.
  std::vector<std::pair<foundation::NaturalSortKey, QString>> keyed;
  // The sort keys are computed once per file instead of at each comparison.
  for (const QString& file : files) {
    keyed.emplace_back(foundation::natural_sort_key(
                           std::filesystem::path(file.toStdU16String())),
                       file);
  }
  // The stable sort leaves files with equal keys in the order the iterator gave them.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList accepted;
  for (const auto& [key, file] : keyed) {
    if (accepts(file)) accepted.append(file);
  }
  return accepted;
}

void PathListWidget::add_paths(const QStringList& paths) {
  QSet<QString> seen;
  for (const QString& existing : this->paths()) seen.insert(path_text::resolved(existing));
  bool added = false;
  for (const QString& input : paths) {
    for (const QString& path : expand(input)) {
      const QString key = path_text::resolved(path);
      if (seen.contains(key) || !accepts(path)) continue;
      // Recording new keys at once means that a file given twice in one call, or by itself and
      // again through its folder, gets one row.
      seen.insert(key);
      auto* row = new QListWidgetItem(path_text::display_name(path));
      row->setData(PATH_ROLE, path);
      row->setData(PATH_KIND_ROLE,
                   QFileInfo(path).isDir() ? QStringLiteral("Folder") : QStringLiteral("Video"));
      row->setSizeHint(QSize(0, PATH_ROW_HEIGHT));
      row->setToolTip(path);
      addItem(row);
      added = true;
    }
  }
  // One signal covers the whole batch, and none is sent when every path was a duplicate or not
  // accepted.
  if (added) emit paths_changed();
}

bool PathListWidget::set_path_detail(const QString& path, const QString& detail) {
  const QString key = path_text::resolved(path);
  for (int row = 0; row < count(); ++row) {
    QListWidgetItem* entry = item(row);
    if (path_text::resolved(entry->data(PATH_ROLE).toString()) != key) continue;
    // An invalid QVariant makes secondary_text() fall back to kind and folder. The warning flag is
    // a separate role and stays as it was.
    entry->setData(PATH_DETAIL_ROLE, detail.isEmpty() ? QVariant() : QVariant(detail));
    return true;
  }
  return false;
}

void PathListWidget::clear_path_details() {
  for (int row = 0; row < count(); ++row) {
    item(row)->setData(PATH_DETAIL_ROLE, QVariant());
    item(row)->setData(PATH_WARNING_ROLE, QVariant());
  }
}

bool PathListWidget::set_path_warning(const QString& path, bool warning) {
  const QString key = path_text::resolved(path);
  for (int row = 0; row < count(); ++row) {
    QListWidgetItem* entry = item(row);
    if (path_text::resolved(entry->data(PATH_ROLE).toString()) != key) continue;
    entry->setData(PATH_WARNING_ROLE, warning ? QVariant(true) : QVariant());
    return true;
  }
  return false;
}

void PathListWidget::remove_selected_paths() {
  QList<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
  remove_rows(rows);
}

void PathListWidget::remove_all_paths() {
  QList<int> rows;
  for (int row = 0; row < count(); ++row) rows.append(row);
  remove_rows(rows, true);
}

void PathListWidget::remove_path_at(int row) { remove_rows({row}); }

void PathListWidget::remove_rows(QList<int> rows, bool all) {
  // Rows outside the list are dropped first, because item() returns null for them and the question
  // below reads the item's path.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](int row) { return row < 0 || row >= count(); }),
             rows.end());
  // Rows are taken from the end, because taking one moves those after it up by one. With 6 rows,
  // {1, 4, 4, 9} becomes {4, 1}: 9 is out of range, and a second 4 would take a row the user did
  // not choose.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.isEmpty()) return;

  QString text;
  if (rows.size() == 1) {
    const QString name = path_text::display_name(item(rows.front())->data(PATH_ROLE).toString());
    text = QStringLiteral("Remove “%1” from this list?\n\nThe source file will remain on disk.")
               .arg(name);
  } else {
    text = QStringLiteral("Remove %1 %2s from this list?\n\nThe source files will remain on disk.")
               .arg(all ? QStringLiteral("all %1").arg(rows.size())
                        : QStringLiteral("%1 selected").arg(rows.size()),
                    options_.item_noun);
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove from list?"), text,
                  QMessageBox::Yes | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::Cancel);
  if (box.exec() != QMessageBox::Yes) return;

  // takeItem() hands ownership to the caller, so the item has to be deleted here.
  for (int row : rows) delete takeItem(row);
  emit paths_changed();
}

void PathListWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    // Copy is answered whatever action the source proposes, so that a file manager is not told its
    // files were moved and may delete them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  QListWidget::dragEnterEvent(event);
}

void PathListWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  QListWidget::dragMoveEvent(event);
}

void PathListWidget::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) {
    // Depending on the drop position Qt moves a row or inserts a copy and removes the original;
    // either way the user moved a row.
    const QStringList before = paths();
    const int moves_before = moves_reported_;
    QListWidget::dropEvent(event);
    // An insert followed by a removal changes the order without rowsMoved, so the counter is
    // unchanged and the comparison sends the signal. If the counter has gone up, the signal is
    // already out; if the order is the same too, the row was dropped back in its place.
    if (moves_reported_ == moves_before && paths() != before) emit paths_changed();
    return;
  }
  QStringList local;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) local.append(url.toLocalFile());
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  add_paths(local);
}

}  // namespace video_tools_app
