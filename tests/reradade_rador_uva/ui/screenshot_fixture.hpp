#pragma once
// Screenshot tours of the main window, for looking at it: they run only when VZ_SCREENSHOT_DIR
// names a folder (they skip otherwise), for example
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='*Screenshots*:ScreenshotTour*'

#include <QApplication>
#include <QDir>
#include <QTest>

#include "video_tools_app/theme.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui::testing {

class ScreenshotWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    output_ = qEnvironmentVariable("VZ_SCREENSHOT_DIR");
    if (output_.isEmpty()) GTEST_SKIP() << "VZ_SCREENSHOT_DIR is not set";
    QDir().mkpath(output_);
    QApplication::setFont(video_tools_app::application_font());
    if (!theme_) {
      theme_ = video_tools_app::install_application_theme(
          qApp, QString::fromLatin1(video_tools_app::TIMER_THEME));
    }
  }

  // Saves the window as "{prefix}{name}.png" after the event loop has painted it.
  void shoot(const QString& name) {
    QTest::qWait(150);
    EXPECT_TRUE(window().grab().save(QDir(output_).filePath(prefix_ + name + ".png")));
  }

  QString output_;
  QString prefix_;
  // One theme object for the whole test program: the application keeps it.
  static inline video_tools_app::ApplicationTheme* theme_ = nullptr;
};

}  // namespace reradade_rador_uva::ui::testing
