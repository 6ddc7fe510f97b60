/*
 * Checks the application theme on the one QApplication that all the tests share: the colours of
 * both palettes, the change between light and dark, and the style sheet as Qt parses and draws it.
 * Tests that need a running theme install it and leave the pointer in the fixture, whose TearDown
 * removes it and resets the application. Colours are compared as "#rrggbb" text, and the last test
 * reads them from rendered pixels.
 */
#include "video_tools_app/theme.hpp"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include "video_tools_app/path_picker.hpp"

namespace video_tools_app {
namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so the collected
// messages have to be global.
QStringList g_warnings;

void collect_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg || type == QtCriticalMsg) g_warnings.append(message);
}

QString window_color() { return QApplication::palette().color(QPalette::Window).name(); }

// Every test leaves the application as it found it: other tests share it.
class ThemeTest : public ::testing::Test {
 protected:
  // The theme is deleted first, so it no longer exists when the style sheet and palette are reset.
  // Tests that install nothing leave the pointer null, which delete accepts. GoogleTest also runs
  // this after a failed ASSERT.
  void TearDown() override {
    delete theme;
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
  }

  ApplicationTheme* theme = nullptr;
};

TEST_F(ThemeTest, PaletteReplacesTheThemeRolesInBothVariants) {
  const QPalette light = application_palette(TIMER_THEME, QPalette(Qt::white), false);
  EXPECT_EQ(light.color(QPalette::Window).name(), "#f5f7f9");
  EXPECT_EQ(light.color(QPalette::ToolTipBase).name(), "#eef2f5");
  EXPECT_EQ(light.color(QPalette::PlaceholderText).name(), "#657481");
  EXPECT_EQ(light.color(QPalette::HighlightedText).name(), "#ffffff");
  EXPECT_EQ(light.color(QPalette::LinkVisited).name(), "#315f7c");
  EXPECT_EQ(light.color(QPalette::Disabled, QPalette::ButtonText).name(), "#9da8af");
  // Inactive windows keep the normal text colour; only the disabled group is paler.
  EXPECT_EQ(light.color(QPalette::Inactive, QPalette::ButtonText).name(), "#16202a");

  const QPalette dark = application_palette(TIMER_THEME, QPalette(Qt::white), true);
  EXPECT_EQ(dark.color(QPalette::Base).name(), "#11181e");
  EXPECT_EQ(dark.color(QPalette::Shadow).name(), "#08090a");
  EXPECT_EQ(dark.color(QPalette::Disabled, QPalette::Text).name(), "#697781");

  // Without a flag the variant follows the source palette's window lightness.
  EXPECT_EQ(application_palette(TIMER_THEME, QPalette(QColor("#202020"))).color(QPalette::Window).name(),
            "#11181e");
  EXPECT_EQ(application_palette(TIMER_THEME, QPalette(QColor("#e0e0e0"))).color(QPalette::Window).name(),
            "#f5f7f9");
}

TEST_F(ThemeTest, UnknownSchemeFollowsThePaletteTheApplicationHadAtInstall) {
  // The dark palette has to be in place before the install, since that is the one the theme
  // remembers.
  QApplication::setPalette(QPalette(QColor("#202020")));
  theme = install_application_theme(qApp, TIMER_THEME);
  EXPECT_TRUE(theme->dark());
  EXPECT_EQ(window_color(), "#11181e");
  theme->apply(ColorScheme::Light);
  EXPECT_EQ(window_color(), "#f5f7f9");
  // The palette in use is light at this point. Going back to dark shows that the choice rests on
  // the palette from the install, not on the current one.
  theme->apply(ColorScheme::Unknown);
  EXPECT_EQ(window_color(), "#11181e");
}

TEST_F(ThemeTest, SystemSchemeChangeSwitchesTheRunningApplication) {
  theme = install_application_theme(qApp, TIMER_THEME);
  theme->apply(ColorScheme::Dark);
  ASSERT_EQ(window_color(), "#11181e");
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
  // The platform announces a theme change to its windows; the platform palette here is light.
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QEvent change(QEvent::ThemeChange);
  // The event goes to the QWindow, not the widget. That handle exists only once the widget has a
  // native window, hence the show and the wait before it.
  QApplication::sendEvent(window.windowHandle(), &change);
  EXPECT_TRUE(QTest::qWaitFor([] { return window_color() == "#f5f7f9"; }, 2000));
  EXPECT_FALSE(theme->dark());
  EXPECT_EQ(qApp->styleSheet(), application_stylesheet(TIMER_THEME, false));
#endif
}

TEST_F(ThemeTest, StyleSheetParsesInBothVariants) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const QString sheet = application_stylesheet(TIMER_THEME, dark);
    EXPECT_FALSE(sheet.contains('@'));
    // Every image the sheet names is built into the program (a missing one leaves combo and spin
    // boxes without arrows, silently).
    const QRegularExpression image(R"(url\(([^)]+)\))");
    int images = 0;
    // The loop step counts the matches. Without the check after the loop, a sheet in which the
    // pattern found nothing would pass unnoticed.
    for (auto it = image.globalMatch(sheet); it.hasNext(); ++images) {
      const QString path = it.next().captured(1);
      EXPECT_TRUE(path.startsWith(":/") && QFile::exists(path)) << path.toStdString();
    }
    EXPECT_GT(images, 0);
    g_warnings.clear();
    // The handler is in place only while the sheet is set and applied, and the previous one is
    // back before the expectations report anything.
    const QtMessageHandler previous = qInstallMessageHandler(collect_warnings);
    qApp->setStyleSheet(sheet);
    QWidget root;
    root.setObjectName("timerRoot");
    auto* button = new QPushButton("Analyze", &root);
    button->setObjectName("primaryButton");
    // Makes Qt apply the sheet to the button now, without showing a window, so that complaints
    // about its rules arrive while they are being collected. The object names let rules written
    // for those names match.
    button->ensurePolished();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
  }
}

TEST_F(ThemeTest, PickerCardUnderAUsableDragShowsTheAccentBorder) {
  QTemporaryDir dir;
  theme = install_application_theme(qApp, TIMER_THEME);
  theme->apply(ColorScheme::Light);
  PathPicker picker(PathPickerMode::Directory, "Output folder");
  picker.resize(400, 60);
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  QWidget* card = picker.summary_card();
  const auto left_edge = [card] {
    // Column 0 at half height lies on the left border, clear of the corners.
    return card->grab().toImage().pixelColor(0, card->height() / 2).name();
  };
  const QString idle = left_edge();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dir.path())});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Sent directly to the picker, so no real drag is needed. The URL names an existing folder,
  // which suits the picker's Directory mode.
  QApplication::sendEvent(&picker, &enter);
  EXPECT_EQ(left_edge(), "#315f7c");
  // Without this, a card that had the accent border all along would pass.
  EXPECT_NE(idle, "#315f7c");
}

}  // namespace
}  // namespace video_tools_app
