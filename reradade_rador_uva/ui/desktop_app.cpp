/*
 * Starts the desktop program: sets up the Qt application, builds the main window, hands it the
 * files named on the command line and runs the event loop. The order matters, since names, font
 * and theme are in place before the window is constructed.
 */
#include "reradade_rador_uva/ui/desktop_app.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyleFactory>

#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "video_tools_app/runtime_paths.hpp"
#include "video_tools_app/theme.hpp"

namespace reradade_rador_uva::ui {

QStringList command_line_sources(const QStringList& arguments) {
  QStringList sources;
  for (const QString& argument : arguments) {
    // Anything that names no existing file or folder is dropped without a message. Duplicates are
    // kept.
    if (!argument.isEmpty() && QFileInfo::exists(argument)) {
      sources << QFileInfo(argument).absoluteFilePath();
    }
  }
  return sources;
}

int run(int& argc, char** argv) {
  QApplication app(argc, argv);
#ifdef Q_OS_MACOS
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("macOS")));
#endif
  // Before anything reads settings or the configuration folder.
  QApplication::setApplicationName(QString::fromUtf8(SETTINGS_APPLICATION_NAME));
  QApplication::setApplicationDisplayName(QString::fromUtf8(PRODUCT_NAME));
  QApplication::setOrganizationName(QString::fromUtf8(ORGANIZATION_NAME));

  QApplication::setWindowIcon(
      QIcon(video_tools_app::runtime_paths::app_icon_path(QString::fromLatin1(APP_ICON_FILE))));
  QApplication::setFont(video_tools_app::application_font());
  video_tools_app::install_application_theme(&app, QString::fromLatin1(video_tools_app::TIMER_THEME));

  // Declared after the application object, so it is destroyed before it, as Qt requires of
  // widgets.
  TimerExtractorWindow window;
  window.show();
  // QApplication has taken its own options (-platform, -style, ...) out of the arguments.
  const QStringList sources = command_line_sources(QCoreApplication::arguments().mid(1));
  // Sources are added before the tutorial, the tools warning and the review offer, so those calls
  // meet a window that already holds them.
  if (!sources.isEmpty()) window.add_sources(sources);
  window.show_startup_tutorial_if_needed();
  window.show_missing_tools_warning();
  window.offer_last_review();
  return QApplication::exec();
}

}  // namespace reradade_rador_uva::ui
