#pragma once
// A main window in isolation: its own configuration, data and settings folders, so that profiles,
// the tutorial setting and correction records never touch the user's, and an export-child
// stand-in written as a shell script.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/product.hpp"

namespace reradade_rador_uva::ui::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                    ? std::optional<QByteArray>(qgetenv(name))
                                    : std::nullopt);
    }
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    // Render and result manifests go to the temporary folder: one of the test's own, so tests
    // that run in parallel never see each other's files.
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    qputenv("TMPDIR", path("tmp").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
    QCoreApplication::setOrganizationName(QString::fromUtf8(ORGANIZATION_NAME));
    QCoreApplication::setApplicationName(QString::fromUtf8(SETTINGS_APPLICATION_NAME));
  }

  void TearDown() override {
    window_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }

  QString path(const QString& name) const { return dir_.filePath(name); }

  TimerExtractorWindow& window() {
    if (!window_) {
      window_ = std::make_unique<TimerExtractorWindow>();
      // The tests' videos are empty stand-in files; the source check is tested on its own.
      window_->set_source_check([](const QString&) { return SourceVerdict{}; });
      window_->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    return *window_;
  }

  // A new window, as after quitting and starting the application again (the old one is closed
  // first, as the shooter closes it).
  TimerExtractorWindow& reopen_window() {
    if (window_) {
      window_->close();
      window_.reset();
    }
    return window();
  }

  // An empty file with this name in its own folder (videos need not be real for the stand-in).
  QString touch(const QString& relative) {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    return QFileInfo(file).absoluteFilePath();
  }

  // A stand-in for the export child: runs `body` (shell) with $manifest set to the path given
  // after --result-json. The window starts it instead of its own executable. Its arguments are
  // kept, one a line, in "{script}.args" (stand_in_arguments).
  QString stand_in(const QString& body) {
    const QString script = path(QStringLiteral("stand-in-%1.sh").arg(++scripts_));
    QFile out(script);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nmanifest=\n"
                             "while [ $# -gt 0 ]; do\n"
                             "  if [ \"$1\" = --result-json ]; then manifest=$2; fi\n"
                             "  shift\n"
                             "done\n")
                  .toUtf8());
    out.write(body.toUtf8());
    out.write("\n");
    out.close();
    out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
    window().set_child_program(script);
    return script;
  }

  // The arguments the last run of a stand-in was given.
  QStringList stand_in_arguments(const QString& script) const {
    QFile file(script + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

  bool wait_idle(int timeout_ms = 20000) {
    return QTest::qWaitFor([this] { return !window().run_in_progress(); }, timeout_ms);
  }

  QTemporaryDir dir_;

 private:
  std::unique_ptr<TimerExtractorWindow> window_;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
  int scripts_ = 0;
};

// Types `text` into the next input dialog and accepts it.
inline void answer_next_input(const QString& text) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    dialog->setTextValue(text);
    dialog->accept();
  });
  poll->start();
}

}  // namespace reradade_rador_uva::ui::testing
