#pragma once
// The application's look: palette, style sheet and font, in a light and a dark variant that
// follows the system's colour scheme while the application runs.
//
// The style sheet addresses widgets by object name ("primaryButton", "pathSummary", ...) and by
// dynamic properties ([current="true"], [dropActive="true"]); widgets that change such a property
// must re-polish themselves for the sheet to see it.

#include <QApplication>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

#include "video_tools_app/color_scheme.hpp"

namespace video_tools_app {

inline constexpr char APPLICATION_FONT_FAMILY[] = "Helvetica Neue";
inline constexpr char TIMER_THEME[] = "timer";

QFont application_font();

// A copy of `source` (the application's palette when absent) with the theme's roles replaced.
// Without `dark` the variant follows the source: dark when its window colour's lightness is
// below 128.
QPalette application_palette(const QString& theme, const std::optional<QPalette>& source = {},
                             std::optional<bool> dark = {});

// The common rules followed by the theme's own.
QString application_stylesheet(const QString& theme, bool dark);

// Keeps the application's palette and style sheet in step with the system colour scheme.
// User-interface thread only.
class ApplicationTheme : public QObject {
  Q_OBJECT

 public:
  ApplicationTheme(QApplication* app, QString theme);

  // Dark for Dark, light for Light, and for Unknown the variant of the palette the application
  // had when the theme was created.
  void apply(ColorScheme scheme);

  bool dark() const { return dark_; }
  const QString& theme() const { return theme_; }

 signals:
  // After every apply(); widgets that paint with theme colours of their own repaint on it.
  void applied(bool dark);

 private:
  QApplication* app_;
  QString theme_;
  bool fallback_dark_;
  bool dark_ = false;
  ColorSchemeWatcher* watcher_;
};

// Creates the theme object, owned by (and living as long as) the application, and applies it.
ApplicationTheme* install_application_theme(QApplication* app, const QString& theme);

}  // namespace video_tools_app
