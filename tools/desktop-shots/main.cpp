// vz-desktop-shots OUTPUT_FOLDER: screenshots of the path list, the path picker during a drag,
// the tutorial and the licence notice in both theme variants, and the application icon at small
// sizes (enlarged without smoothing).

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"
#include "video_tools_app/form_layout.hpp"
#include "video_tools_app/open_source_licenses.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_picker.hpp"
#include "video_tools_app/runtime_paths.hpp"
#include "video_tools_app/theme.hpp"

namespace {

using namespace video_tools_app;

// Set once in main before the first screenshot; save and the icon sheet build their paths from it.
QString g_output;

// Runs ten rounds of event processing with 20 ms pauses, about 200 ms in total, so queued layout,
// paint and timer events are handled before a widget is grabbed. Callbacks can therefore fire
// inside this call.
void settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

// A failed write is reported on stderr without stopping the run.
void save(QWidget* widget, const QString& name) {
  settle();
  const QString path = QDir(g_output).filePath(name + ".png");
  if (!widget->grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // Opening for writing creates an empty file or truncates an existing one; the destructor closes
  // it.
  file.open(QIODevice::WriteOnly);
}

void shoot_path_list(const QTemporaryDir& dir, const QString& variant) {
  QWidget root;
  root.setObjectName("timerRoot");
  auto* layout = new QVBoxLayout(&root);
  layout->setContentsMargins(18, 18, 18, 18);
  auto* list = new PathListWidget({.allowed_suffixes = QStringList{".mp4", ".mov"}});
  list->setObjectName("sourceList");
  // Adding the list to the layout makes root its parent, so the heap object is deleted together
  // with the stack window.
  layout->addWidget(list);
  list->add_paths({dir.filePath("match/GH010042.MP4"), dir.filePath("match/clip2.mp4"),
                   dir.filePath("match/clip10.mp4"),
                   dir.filePath("match/stage 4 - a rather long recording name from the club "
                                "championship.mov"),
                   dir.filePath("match")});
  list->set_path_detail(dir.filePath("match/clip2.mp4"), "Analyzing… · 3 shots found");
  list->item(1)->setSelected(true);
  root.resize(620, 380);
  root.show();
  save(&root, "path-list-" + variant);
}

void shoot_pickers(const QTemporaryDir& dir, const QString& variant) {
  QWidget root;
  root.setObjectName("timerRoot");
  auto* form = configure_form_layout(new QFormLayout(&root));
  form->setContentsMargins(18, 18, 18, 18);
  auto* open = new PathPicker(PathPickerMode::Open, "Timer data", "Text files (*.txt)");
  auto* save_picker = new PathPicker(PathPickerMode::Save, "Timer data", "Text files (*.txt)");
  auto* folder = new PathPicker(PathPickerMode::Directory, "Output folder");
  save_picker->set_path(dir.filePath("match/vuzudera-timer-data.txt"));
  form->addRow("Timer data", open);
  form->addRow("Save splits as", save_picker);
  form->addRow("Videos to", folder);
  root.resize(620, 220);
  root.show();
  settle();
  // No real drag happens: the enter event is delivered straight to the folder picker, and the
  // screenshot is taken before the leave event ends it. The mime data must outlive the enter
  // event, which holds only a pointer to it.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dir.filePath("match"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(folder, &enter);
  save(&root, "path-picker-drop-" + variant);
  QDragLeaveEvent leave;
  QApplication::sendEvent(folder, &leave);
}

void shoot_tutorial(const QString& variant) {
  reradade_rador_uva::ui::HowToTutorialDialog dialog;
  dialog.show();
  save(&dialog, "tutorial-" + variant);
}

void shoot_licenses(const QString& variant) {
  QWidget window;
  // The timer starts before the dialog opens, so its callback can run from the event loop while
  // the dialog is up. Ticks without a visible message box do nothing and leave the next one to try
  // again.
  auto* poll = new QTimer(&window);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, variant] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    // Must stop before save, whose settle call processes events: another tick there would enter
    // this callback again for the same box.
    poll->stop();
    save(box, "licenses-" + variant);
    box->reject();
  });
  poll->start();
  show_open_source_licenses(&window, [](const QUrl&) {});
}

void shoot_icon_sheet() {
  QSvgRenderer renderer(runtime_paths::app_icon_path("vuzudera-zodezo.svg"));
  const QImage png(runtime_paths::app_icon_path("vuzudera-zodezo.png"));
  // The three enlarged icons take 128 pixels each and start at x = 10, 148 and 286; the full icon
  // starts at 424, so a 256-pixel one ends at 680 of 690.
  QImage sheet(8 * 16 + 4 * 32 + 2 * 64 + 256 + 50, 260, QImage::Format_ARGB32);
  sheet.fill(QColor("#808890"));
  QPainter painter(&sheet);
  int x = 10;
  for (const int size : {16, 32, 64}) {
    // What a desktop shows at that size: the committed PNG scaled down smoothly.
    const QImage small = png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Whole-number factors of 8, 4 and 2 bring each size to 128 pixels, and without a smoothing
    // hint on the painter the enlarged pixels stay hard-edged.
    const int zoom = 128 / size;
    painter.drawImage(QRect(x, 10, size * zoom, size * zoom), small);
    x += size * zoom + 10;
  }
  painter.drawImage(x, 2, png);
  painter.end();
  sheet.save(QDir(g_output).filePath("app-icon-sizes.png"));
  std::printf("%s\n", qPrintable(QDir(g_output).filePath("app-icon-sizes.png")));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt removes the options it handles itself from arguments(), so the count covers the program
  // name and the folder.
  if (app.arguments().size() != 2) {
    std::fprintf(stderr, "usage: vz-desktop-shots OUTPUT_FOLDER\n");
    return 2;
  }
  g_output = app.arguments()[1];
  QDir().mkpath(g_output);
  app.setApplicationDisplayName("Vuzudera Zodezo");
  app.setFont(application_font());
  ApplicationTheme* theme = install_application_theme(&app, TIMER_THEME);

  QTemporaryDir dir;
  for (const char* name : {"match/GH010042.MP4", "match/clip2.mp4", "match/clip10.mp4",
                           "match/stage 4 - a rather long recording name from the club "
                           "championship.mov"}) {
    touch(dir.filePath(name));
  }

  for (const bool dark : {false, true}) {
    // The scheme is applied before this pass builds its windows, so they are created under it.
    theme->apply(dark ? ColorScheme::Dark : ColorScheme::Light);
    const QString variant = dark ? "dark" : "light";
    shoot_path_list(dir, variant);
    shoot_pickers(dir, variant);
    shoot_tutorial(variant);
    shoot_licenses(variant);
  }
  shoot_icon_sheet();
  return 0;
}
