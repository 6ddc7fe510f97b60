/*
 * Builds the panel where the user collects source videos and feeds the paths from its two dialogs
 * into one path list. The constructor gives the list its suffix filter, folder expansion and
 * subfolder rule, then wires the buttons. After that the dialogs go through add_paths, while
 * removal runs straight from the buttons to the list's own slots. The page keeps no copy of the
 * paths, so the list is the place to ask for them.
 */
#include "reradade_rador_uva/ui/sources_page.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "reradade_rador_uva/ui/page_widgets.hpp"

namespace reradade_rador_uva::ui {
namespace {

// The source list with a hint in its empty area, where a first-time user looks for what to do.
class SourceList : public video_tools_app::PathListWidget {
 public:
  using PathListWidget::PathListWidget;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The base class paints first, so that the hint lands on top of the finished background
    // instead of under it.
    PathListWidget::paintEvent(event);
    if (count() > 0) return;
    // An item view is a scroll area, and its paint event belongs to the viewport: the painter has
    // to open on that widget, not on the list itself.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Mid));
    // The inset keeps wrapped text off the edges: a viewport 300 pixels wide leaves 252 for the
    // hint.
    painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Drop videos or folders here\nor use Add files… and Add folder…"));
  }
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without it a
// namespace-scope const would be private to this source file. The dialog filter in add_files
// spells out the same seven formats by hand, so a new suffix belongs in both places.
const QStringList SOURCE_VIDEO_SUFFIXES = {
    QStringLiteral(".avi"), QStringLiteral(".m4v"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
    QStringLiteral(".mp4"), QStringLiteral(".mts"), QStringLiteral(".m2ts")};

SourcesPage::SourcesPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(styled_label(QStringLiteral("Start with your videos"), "pageHeading", this));
  layout->addWidget(styled_label(
      QStringLiteral("Add every source clip for this session. You can remove clips before "
                     "analysis begins."),
      "pageDescription", this, true));

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("contentPanel"));
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(16, 16, 16, 14);
  panel_layout->setSpacing(9);

  auto* header = new QHBoxLayout();
  header->addWidget(new QLabel(QStringLiteral("Videos"), panel));
  header->addStretch(1);
  auto* add_files_button = new QPushButton(QStringLiteral("Add files…"), panel);
  add_files_button->setObjectName(QStringLiteral("addFilesButton"));
  auto* add_folder_button = new QPushButton(QStringLiteral("Add folder…"), panel);
  add_folder_button->setObjectName(QStringLiteral("addFolderButton"));
  auto* remove = new QPushButton(QStringLiteral("Remove"), panel);
  remove->setObjectName(QStringLiteral("removeSourcesButton"));
  remove_all_ = new QPushButton(QStringLiteral("Remove all"), panel);
  remove_all_->setObjectName(QStringLiteral("removeAllSourcesButton"));
  // Starts disabled to match the empty list. Nothing in this class enables it again; that falls to
  // the user of remove_all_button().
  remove_all_->setEnabled(false);
  for (QPushButton* button : {add_files_button, add_folder_button, remove, remove_all_}) {
    header->addWidget(button);
  }
  panel_layout->addLayout(header);
  panel_layout->addWidget(styled_label(
      QStringLiteral("Add or drop videos here. Analysis results appear on the same rows."),
      "pageDescription", panel, true));

  recursive_ = new QCheckBox(QStringLiteral("Include videos in subfolders"), panel);
  recursive_->setObjectName(QStringLiteral("recursiveBox"));
  recursive_->setToolTip(QStringLiteral("Applied when you add or drop a folder."));

  video_tools_app::PathListOptions options;
  options.allowed_suffixes = SOURCE_VIDEO_SUFFIXES;
  options.expand_directories = true;
  // Captures the pointer's value, so the box must be created before this line. The state is read
  // on each call, not once at construction.
  options.recursive_directories = [box = recursive_] { return box->isChecked(); };
  options.allow_reordering = true;
  options.item_noun = QStringLiteral("video");
  list_ = new SourceList(options, panel);
  list_->setObjectName(QStringLiteral("sourceList"));
  list_->setMinimumHeight(300);
  list_->setToolTip(QStringLiteral("Drop supported video files or folders here."));
  panel_layout->addWidget(list_, 1);

  summary_ = styled_label(QStringLiteral("No videos selected"), "pageDescription", panel, true);
  panel_layout->addWidget(summary_);
  panel_layout->addWidget(recursive_);
  layout->addWidget(panel, 1);

  connect(add_files_button, &QPushButton::clicked, this, &SourcesPage::add_files);
  connect(add_folder_button, &QPushButton::clicked, this, &SourcesPage::add_folder);
  // "Remove" acts on the selected rows: without a selection it would do nothing.
  remove->setEnabled(false);
  // The button is the context object, so the connection ends with it.
  connect(list_, &QListWidget::itemSelectionChanged, remove,
          [this, remove] { remove->setEnabled(!list_->selectedItems().isEmpty()); });
  connect(remove, &QPushButton::clicked, list_,
          &video_tools_app::PathListWidget::remove_selected_paths);
  connect(remove_all_, &QPushButton::clicked, list_,
          &video_tools_app::PathListWidget::remove_all_paths);
}

void SourcesPage::add_files() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Add source videos"), QString(),
      QStringLiteral("Videos (*.mp4 *.mov *.m4v *.mts *.m2ts *.avi *.mkv)"));
  // A cancelled dialog returns an empty list, and then the source list is not touched.
  if (!files.isEmpty()) list_->add_paths(files);
}

void SourcesPage::add_folder() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Add a video folder"));
  // The folder takes the same route as single files, as a list of one; the list turns it into
  // videos because expand_directories is set.
  if (!folder.isEmpty()) list_->add_paths({folder});
}

}  // namespace reradade_rador_uva::ui
