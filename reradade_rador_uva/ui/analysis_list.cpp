/*
 * Shows one row per source video and keeps each row's state in step with the run. A row stores its
 * source path under PATH_ROLE, and states_ holds the bare state word under the resolved form of
 * that path, while the row text may say more, such as a reason. prepare starts a batch by
 * rebuilding the rows and both collections, so marks set earlier are gone after it. During a run
 * follow_output reads the child's output and moves rows on through the same setters that callers
 * use.
 */
#include "reradade_rador_uva/ui/analysis_list.hpp"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include <algorithm>

#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

using video_tools_app::PATH_ROLE;
namespace path_text = video_tools_app::path_text;

const QString kAnalyzingPrefix = QStringLiteral("Analyzing ");
const QString kEllipsis = QStringLiteral("…");

// Cuts only the last extension, so "match.1.mp4" gives "match.1".
QString stem_of(const QString& path) { return QFileInfo(path_text::display_name(path)).completeBaseName(); }

// The style sheet gives rows padding, a border and a margin that the default size hint does not
// subtract before wrapping, so long file names lost their state line. Row heights here are
// measured at the width the text really gets.
class WrappedRowDelegate : public QStyledItemDelegate {
 public:
  // The list is also the delegate's parent and deletes it, so list_ needs no ownership of its own.
  explicit WrappedRowDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // Padding 8 and border 1 on each side, plus the style's own text margins.
    constexpr int kHorizontalChrome = 2 * (8 + 1) + 6;
    constexpr int kVerticalChrome = 2 * (8 + 1) + 2 * 3;
    // A viewport 300 pixels wide leaves 276 for text. The floor of 40 keeps the wrapping width
    // positive while the list is still very narrow.
    const int width = std::max(40, list_->viewport()->width() - kHorizontalChrome);
    // The rectangle is far taller than any row so that only its width shapes the wrapping; the
    // height is read from the result.
    const QRect text = option.fontMetrics.boundingRect(
        QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft,
        index.data(Qt::DisplayRole).toString());
    return {base.width(), std::max(base.height(), text.height() + kVerticalChrome)};
  }

 private:
  QListWidget* list_;
};

}  // namespace

QString analyzing_line_name(const QString& line) {
  if (!line.startsWith(kAnalyzingPrefix) || !line.endsWith(kEllipsis)) return {};
  // "Analyzing clip…" has 15 characters; less 10 for the prefix and 1 for the ellipsis, 4 remain
  // for "clip". Three plain dots do not count as the ellipsis.
  const qsizetype length = line.size() - kAnalyzingPrefix.size() - kEllipsis.size();
  if (length <= 0) return {};
  return line.mid(kAnalyzingPrefix.size(), length);
}

AnalysisList::AnalysisList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("analysisList"));
  setMinimumHeight(250);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setWordWrap(true);
  setTextElideMode(Qt::ElideMiddle);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows wrap long file names; their heights follow the list's width.
  setResizeMode(QListView::Adjust);
  // setItemDelegate does not take ownership; the parent passed here does.
  setItemDelegate(new WrappedRowDelegate(this));
}

void AnalysisList::prepare(const QStringList& sources) {
  clear();
  states_.clear();
  unusable_.clear();
  for (const QString& source : sources) {
    auto* row = new QListWidgetItem(path_text::display_name(source) + u'\n' +
                                    QStringLiteral("Ready to find shots"));
    row->setData(PATH_ROLE, source);
    row->setToolTip(source);
    addItem(row);
    // The stored state is the bare word "Ready", though the row reads "Ready to find shots".
    // Sources that resolve to the same path share one entry.
    states_.insert(path_text::resolved(source), QString::fromLatin1(ANALYSIS_STATE_READY));
  }
}

// The index must be that of an existing row, since the item is used unchecked; the callers here
// loop below count().
void AnalysisList::set_row_state(int index, const QString& state) {
  QListWidgetItem* row = item(index);
  const QString path = row->data(PATH_ROLE).toString();
  row->setText(path_text::display_name(path) + u'\n' + state);
  states_.insert(path_text::resolved(path), state);
  // A new state can need another line; the view keeps the old row height otherwise.
  scheduleDelayedItemsLayout();
}

bool AnalysisList::set_state(const QString& file_name, const QString& state) {
  for (int i = 0; i < count(); ++i) {
    if (path_text::display_name(item(i)->data(PATH_ROLE).toString()) != file_name) continue;
    set_row_state(i, state);
    return true;
  }
  return false;
}

bool AnalysisList::set_path_state(const QString& path, const QString& state) {
  // Both sides are resolved, so two spellings of one path still match.
  const QString key = path_text::resolved(path);
  for (int i = 0; i < count(); ++i) {
    if (path_text::resolved(item(i)->data(PATH_ROLE).toString()) != key) continue;
    set_row_state(i, state);
    return true;
  }
  return false;
}

void AnalysisList::set_all_states(const QString& state) {
  // Row by row: a second video with the same file name must not stay "Queued" at the end.
  for (int i = 0; i < count(); ++i) {
    // Rows marked "Failed" are not held back, so a new run can queue them again.
    if (!unusable_.contains(path_text::resolved(item(i)->data(PATH_ROLE).toString()))) {
      set_row_state(i, state);
    }
  }
}

void AnalysisList::set_unusable(const QString& path, const QString& reason) {
  const QString key = path_text::resolved(path);
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem* row = item(i);
    if (path_text::resolved(row->data(PATH_ROLE).toString()) != key) continue;
    // Kept until the next prepare, which is what lets set_all_states pass over this row. The loop
    // goes on after a match, so a source listed twice is marked in both rows.
    unusable_.insert(key);
    states_.insert(key, QString::fromLatin1(ANALYSIS_STATE_UNUSABLE));
    // The two-argument arg fills both places in one pass, so a "%1" inside the reason stays as it
    // is.
    row->setText(path_text::display_name(path) + u'\n' +
                 QStringLiteral("%1: %2").arg(QString::fromLatin1(ANALYSIS_STATE_UNUSABLE), reason));
    scheduleDelayedItemsLayout();
  }
}

bool AnalysisList::mark_failed(const QString& source, const QString& reason) {
  const QString wanted = path_text::resolved(source);
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem* row = item(i);
    const QString path = row->data(PATH_ROLE).toString();
    if (path_text::resolved(path) != wanted) continue;
    row->setText(path_text::display_name(path) + u'\n' + QStringLiteral("Failed: ") + reason);
    row->setToolTip(path + u'\n' + reason);
    // Only the word "Failed" is stored; the reason lives in the row text and the tooltip.
    states_.insert(wanted, QString::fromLatin1(ANALYSIS_STATE_FAILED));
    scheduleDelayedItemsLayout();
    return true;
  }
  return false;
}

QString AnalysisList::state_of(const QString& path) const {
  // Gives an empty string for a path that is not in the list.
  return states_.value(path_text::resolved(path));
}

void AnalysisList::follow_output(const QString& text) {
  // CR LF yields an empty piece between the two characters, which is skipped below for having no
  // name. No text is carried over between calls, so a progress line has to arrive whole.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")));
  for (const QString& raw : lines) {
    const QString name = analyzing_line_name(raw.trimmed());
    if (name.isEmpty()) continue;
    // This pass must come before the next one, or the newly started row would turn "Complete" at
    // once. With a.mp4 "Analyzing", the line "Analyzing b…" completes a.mp4 and then starts b.mp4.
    // The last video has no following line, so its row waits for another call to finish it.
    for (int i = 0; i < count(); ++i) {
      const QString path = item(i)->data(PATH_ROLE).toString();
      if (state_of(path) == QLatin1String(ANALYSIS_STATE_ANALYZING)) {
        set_row_state(i, QString::fromLatin1(ANALYSIS_STATE_COMPLETE));
      }
    }
    for (int i = 0; i < count(); ++i) {
      const QString path = item(i)->data(PATH_ROLE).toString();
      if (stem_of(path) == name) {
        // set_state searches again by file name but lands on this same row: an earlier row with
        // that file name would have matched the stem first.
        set_state(path_text::display_name(path), QString::fromLatin1(ANALYSIS_STATE_ANALYZING));
        break;
      }
    }
  }
}

}  // namespace reradade_rador_uva::ui
