#include "video_tools_app/color_scheme.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

namespace video_tools_app {
namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
ColorScheme from_qt(Qt::ColorScheme scheme) {
  switch (scheme) {
    case Qt::ColorScheme::Dark:
      return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
      return ColorScheme::Light;
    default:
      return ColorScheme::Unknown;
  }
}
#endif

}  // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QObject* parent) : QObject(parent) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  current_ = from_qt(QGuiApplication::styleHints()->colorScheme());
  connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
          [this](Qt::ColorScheme scheme) {
            current_ = from_qt(scheme);
            emit changed(current_);
          });
#else
  // The platform sends ThemeChange to every window; one read per burst is enough.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
#endif
}

bool ColorSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
  if (event->type() == QEvent::ThemeChange && qobject_cast<QWindow*>(watched) && !read_pending_) {
    read_pending_ = true;
    QTimer::singleShot(0, this, &ColorSchemeWatcher::read_platform_scheme);
  }
#endif
  return QObject::eventFilter(watched, event);
}

void ColorSchemeWatcher::read_platform_scheme() {
  read_pending_ = false;
  // An application palette set by the theme hides the platform's: drop it to see the platform
  // palette, which the receiver of changed() replaces at once, before anything repaints.
  QGuiApplication::setPalette(QPalette());
  const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  current_ = dark ? ColorScheme::Dark : ColorScheme::Light;
  emit changed(current_);
}

}  // namespace video_tools_app
