#pragma once
// Screenshot tours of the main window: each picture is checked (screen_checks.hpp) and written
// into VZ_SCREENSHOT_DIR when it names a folder (to look at them), else into the test's own
// temporary folder, for example
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='*Screenshots*:ScreenshotTour*'

#include <QApplication>
#include <QDir>
#include <QTest>

#include "../screen_checks.hpp"
#include "video_tools_app/theme.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui::testing {

class ScreenshotWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    output_ = vz_test::screenshot_folder(path(QStringLiteral("shots")));
    QApplication::setFont(video_tools_app::application_font());
    if (!theme_) {
      theme_ = video_tools_app::install_application_theme(
          qApp, QString::fromLatin1(video_tools_app::TIMER_THEME));
    }
  }

  // Saves the window as "{prefix}{name}.png" after the event loop has painted it, and checks
  // that it was painted and that no text is cut. The status line has all the room the action bar
  // leaves and may elide a long child output line (its tooltip holds all of it).
  void shoot(const QString& name) {
    QTest::qWait(150);
    const QImage picture = window().grab().toImage();
    EXPECT_TRUE(picture.save(QDir(output_).filePath(prefix_ + name + ".png")));
    EXPECT_TRUE(vz_test::looks_rendered(picture)) << name.toStdString();
    EXPECT_EQ(vz_test::cut_texts(window(), {QStringLiteral("workflowStatus")}).join('\n').toStdString(),
              "")
        << name.toStdString();
  }

  QString output_;
  QString prefix_;
  // One theme object for the whole test program: the application keeps it.
  static inline video_tools_app::ApplicationTheme* theme_ = nullptr;
};

}  // namespace reradade_rador_uva::ui::testing
