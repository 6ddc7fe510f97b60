/*
 * Supplies the application's font and its light and dark palettes, and switches the running
 * application between the two. application_palette() lays a colour table over an existing palette.
 * ApplicationTheme turns each scheme reported by its watcher into a dark flag, sets the palette,
 * then the style sheet, and then signals. It records the starting palette's variant before its
 * first change, because that palette is overwritten afterwards.
 */
#include "video_tools_app/theme.hpp"

#include <QColor>

#include <utility>

namespace video_tools_app {
namespace {

// The tables below are filled by position and all fields share one type, so reordering fields
// without reordering both tables swaps colours with no compiler error.
struct PaletteColors {
  const char* window;
  const char* base;
  const char* alternate;
  const char* button;
  const char* text;
  const char* mid;
  const char* disabled;
  const char* highlight;
  const char* link;
  const char* light;
  const char* midlight;
  const char* dark;
  const char* shadow;
};

constexpr PaletteColors kTimerDark{"#11181e", "#11181e", "#182129", "#182129", "#edf4f8",
                                   "#98a8b4", "#697781", "#497b99", "#78b4d5", "#344651",
                                   "#2a3943", "#0b1014", "#08090a"};
constexpr PaletteColors kTimerLight{"#f5f7f9", "#f5f7f9", "#eef2f5", "#f5f7f9", "#16202a",
                                    "#657481", "#9da8af", "#315f7c", "#315f7c", "#ffffff",
                                    "#e7edf1", "#cbd6dd", "#71828f"};

// Lightness is the mean of the largest and smallest channel: "#11181e" gives (30 + 17) / 2 = 23,
// dark, and "#f5f7f9" gives 247, light.
bool is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

// Sizes are in points. ApplicationTheme does not set this font; it changes only the palette and
// style sheet.
QFont application_font() {
#if defined(Q_OS_WIN)
  return QFont(QStringLiteral("Segoe UI"), 9);
#elif defined(Q_OS_MACOS)
  return QFont(QStringLiteral(".AppleSystemUIFont"), 13);
#else
  return QFont(QString::fromLatin1(APPLICATION_FONT_FAMILY), 12);
#endif
}

QPalette application_palette(const QString& theme, const std::optional<QPalette>& source,
                             std::optional<bool> dark) {
  // One theme exists today; every name gets its colours.
  Q_UNUSED(theme);
  // Works on a copy, so roles not set below keep the source's colours.
  QPalette palette = source ? *source : QApplication::palette();
  const bool use_dark = dark.value_or(is_dark(palette));
  const PaletteColors& c = use_dark ? kTimerDark : kTimerLight;
  const QColor text(c.text), mid(c.mid), disabled(c.disabled), highlight(c.highlight),
      link(c.link), white(Qt::white);

  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::ToolTipText}) {
    palette.setColor(role, text);
  }
  palette.setColor(QPalette::Window, QColor(c.window));
  palette.setColor(QPalette::Base, QColor(c.base));
  palette.setColor(QPalette::AlternateBase, QColor(c.alternate));
  palette.setColor(QPalette::ToolTipBase, QColor(c.alternate));
  palette.setColor(QPalette::Button, QColor(c.button));
  palette.setColor(QPalette::Mid, mid);
  palette.setColor(QPalette::PlaceholderText, mid);
  palette.setColor(QPalette::Light, QColor(c.light));
  palette.setColor(QPalette::Midlight, QColor(c.midlight));
  palette.setColor(QPalette::Dark, QColor(c.dark));
  palette.setColor(QPalette::Shadow, QColor(c.shadow));
  palette.setColor(QPalette::Highlight, highlight);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // The Accent role exists only from Qt 6.6 on.
  palette.setColor(QPalette::Accent, highlight);
#endif
  palette.setColor(QPalette::BrightText, white);
  palette.setColor(QPalette::HighlightedText, white);
  palette.setColor(QPalette::Link, link);
  palette.setColor(QPalette::LinkVisited, link);
  // Must follow the calls above: setColor() without a group also writes the Disabled group and
  // would overwrite these greyed colours.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::PlaceholderText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  return palette;
}

// Members are initialised in declaration order, so fallback_dark_ samples the palette before
// apply() can replace it.
ApplicationTheme::ApplicationTheme(QApplication* app, QString theme)
    : QObject(app),
      app_(app),
      theme_(std::move(theme)),
      fallback_dark_(is_dark(QApplication::palette())),
      watcher_(new ColorSchemeWatcher(this)) {
  connect(watcher_, &ColorSchemeWatcher::changed, this, &ApplicationTheme::apply);
  // The signal reports changes only, so the starting scheme is applied here directly.
  apply(watcher_->current());
}

void ApplicationTheme::apply(ColorScheme scheme) {
  switch (scheme) {
    case ColorScheme::Dark:
      dark_ = true;
      break;
    case ColorScheme::Light:
      dark_ = false;
      break;
    case ColorScheme::Unknown:
      // Reading the current palette here would just return the variant applied last, not the
      // starting one.
      dark_ = fallback_dark_;
      break;
  }
  QApplication::setPalette(application_palette(theme_, QApplication::palette(), dark_));
  app_->setStyleSheet(application_stylesheet(theme_, dark_));
  // Emitted last, so receivers already see the new palette, style sheet and dark() value.
  emit applied(dark_);
}

// Each call creates another object with its own watcher, so call it once per application.
ApplicationTheme* install_application_theme(QApplication* app, const QString& theme) {
  return new ApplicationTheme(app, theme);
}

}  // namespace video_tools_app
