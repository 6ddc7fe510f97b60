/*
 * Lets the user pick one path by dialog or by drop and shows it on a card of two lines. The hidden
 * line edit holds the path: dialog, drop and callers go through set_path(), and the edit's
 * textChanged signal then updates the card and emits path_changed. Setting the text it already
 * holds therefore signals nothing. Entering, moving and dropping all ask usable_drop(), so the
 * highlight agrees with what a drop would take.
 */
#include "video_tools_app/path_picker.hpp"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/user_paths.hpp"
#include "video_tools_app/case_folding.hpp"
#include "video_tools_app/path_text.hpp"

namespace video_tools_app {
namespace {

const QString kNoFile = QStringLiteral("No file selected");
const QString kNoFolder = QStringLiteral("Choose a file or folder");

}  // namespace

PathPicker::PathPicker(PathPickerMode mode, QString caption, QString file_filter, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      caption_(std::move(caption)),
      file_filter_(std::move(file_filter)),
      editor_(new QLineEdit(this)),
      card_(new QFrame(this)),
      name_(new ElidedLabel(kNoFile, card_)),
      folder_(new ElidedLabel(kNoFolder, card_)),
      choose_(new QPushButton(QStringLiteral("Choose…"), this)) {
  // A filter such as "Videos (*.mp4 *.MOV)" gives ".mp4" and ".mov". A filter of "*.*" gives no
  // entry, and an empty list turns off the suffix check in usable_drop().
  static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
  for (const QRegularExpressionMatch& match : pattern.globalMatch(file_filter_)) {
    drop_suffixes_.append(u'.' + full_case_fold(match.captured(1)));
  }
  setAcceptDrops(accepts_drops());

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  editor_->hide();

  card_->setObjectName(QStringLiteral("pathSummary"));
  card_->setProperty("dropActive", false);
  // Narrow enough for a settings column of a small window; the name elides.
  card_->setMinimumWidth(170);
  auto* lines = new QVBoxLayout(card_);
  lines->setContentsMargins(10, 5, 10, 5);
  lines->setSpacing(0);
  name_->setObjectName(QStringLiteral("pathName"));
  folder_->setObjectName(QStringLiteral("pathFolder"));
  lines->addWidget(name_);
  lines->addWidget(folder_);

  row->addWidget(card_, 1);
  row->addWidget(choose_);
  if (accepts_drops()) setToolTip(QStringLiteral("Drop a file or folder here, or choose one."));

  connect(editor_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The card is updated before the signal, so that connected slots find it in step with the
    // text.
    update_card(text);
    emit path_changed(text);
  });
  connect(choose_, &QPushButton::clicked, this, &PathPicker::choose);
}

std::optional<QString> PathPicker::path() const {
  // Text of spaces alone counts as no path. The user form is expanded here, on reading; the edit
  // and the card keep the text as it was set.
  const QString text = editor_->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return foundation::expand_user(text);
}

void PathPicker::set_path(const QString& path) { editor_->setText(path); }

void PathPicker::update_card(const QString& raw_text) {
  const QString text = raw_text.trimmed();
  if (text.isEmpty()) {
    name_->set_full_text(kNoFile);
    folder_->set_full_text(kNoFolder);
    card_->setToolTip(QString());
    return;
  }
  name_->set_full_text(path_text::display_name(text));
  folder_->set_full_text(path_text::parent_folder(text));
  card_->setToolTip(text);
}

std::optional<QString> PathPicker::usable_drop(const QMimeData* data) const {
  if (!accepts_drops() || !data || !data->hasUrls()) return std::nullopt;
  // The first URL that passes every check wins, so a drop of several files sets one path and
  // ignores the rest. Unusable entries before it are passed over and do not refuse the drop.
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists()) continue;
    if (mode_ == PathPickerMode::Directory && !info.isDir()) continue;
    if (mode_ == PathPickerMode::Open && !drop_suffixes_.isEmpty() &&
        !drop_suffixes_.contains(path_text::folded_suffix(path))) {
      continue;
    }
    return path;
  }
  return std::nullopt;
}

void PathPicker::set_drop_active(bool active) {
  // Drag moves arrive in quick succession, and this return spares a new polish for each one that
  // leaves the state as it is.
  if (card_->property("dropActive").toBool() == active) return;
  card_->setProperty("dropActive", active);
  // The style sheet reads dynamic properties only when the widget is polished again.
  card_->style()->unpolish(card_);
  card_->style()->polish(card_);
  card_->update();
}

void PathPicker::dragEnterEvent(QDragEnterEvent* event) {
  const bool usable = usable_drop(event->mimeData()).has_value();
  set_drop_active(usable);
  if (usable) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PathPicker::dragMoveEvent(QDragMoveEvent* event) {
  const bool usable = usable_drop(event->mimeData()).has_value();
  set_drop_active(usable);
  if (usable) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PathPicker::dragLeaveEvent(QDragLeaveEvent* event) {
  set_drop_active(false);
  QWidget::dragLeaveEvent(event);
}

void PathPicker::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight has to be cleared here, whether or not
  // the drop is usable.
  set_drop_active(false);
  if (const std::optional<QString> path = usable_drop(event->mimeData())) {
    set_path(*path);
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PathPicker::choose() {
  // The dialog opens at the current path; with an empty text Qt picks the starting folder.
  const QString start = editor_->text().trimmed();
  QString chosen;
  switch (mode_) {
    case PathPickerMode::Directory:
      chosen = QFileDialog::getExistingDirectory(this, caption_, start);
      break;
    case PathPickerMode::Save:
      chosen = QFileDialog::getSaveFileName(this, caption_, start, file_filter_);
      break;
    case PathPickerMode::Open:
      chosen = QFileDialog::getOpenFileName(this, caption_, start, file_filter_);
      break;
  }
  // A cancelled dialog returns an empty string, and the earlier path then stays.
  if (!chosen.isEmpty()) set_path(chosen);
}

}  // namespace video_tools_app
