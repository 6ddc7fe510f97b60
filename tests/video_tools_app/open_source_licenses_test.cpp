/*
 * Follows the licence notice from its input to its display: an ffmpeg version banner is parsed
 * into an optional build, that build shapes the notice text, and the text appears in a dialog
 * reached from a help menu. The notice is split at blank lines, so the tests address its
 * components by paragraph index and depend on their order. In the dialog test the answer must be
 * armed before the dialog is opened, because the box has already been answered when the call
 * returns.
 */
#include "video_tools_app/open_source_licenses.hpp"

#include <QDir>
#include <QFileInfo>

#include <gmp.h>
#include <opencv2/core/version.hpp>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "modal_answer.hpp"
#include "video_tools_app/runtime_paths.hpp"

namespace video_tools_app {
namespace {

using testing::answer_next_box;

// The version is the word after "ffmpeg version", up to the next space, and the build flags come
// from the configuration line. This sample sets the GPL flag but neither of the other two that the
// parser looks for.
constexpr char kDebianFfmpeg[] =
    "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
    "built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
    "configuration: --prefix=/usr --enable-gpl --disable-stripping --enable-libx264 "
    "--enable-shared\n"
    "libavutil      57. 28.100 / 57. 28.100\n";

TEST(OpenSourceNotice, ReadsTheFfmpegBuild) {
  const std::optional<FfmpegBuild> debian = parse_ffmpeg_version(kDebianFfmpeg);
  ASSERT_TRUE(debian);
  EXPECT_EQ(debian->version, "5.1.9-0+deb12u1");
  EXPECT_TRUE(debian->gpl);
  EXPECT_FALSE(debian->version3);
  EXPECT_FALSE(debian->nonfree);

  // This input reverses all three flags of the first one and indents the configuration line, so a
  // parser that returned fixed values or expected the word at column zero would fail here.
  const auto lgpl3 = parse_ffmpeg_version(
      "ffmpeg version 8.1 Copyright\n  configuration: --enable-version3 --enable-nonfree\n");
  ASSERT_TRUE(lgpl3);
  EXPECT_FALSE(lgpl3->gpl);
  EXPECT_TRUE(lgpl3->version3);
  EXPECT_TRUE(lgpl3->nonfree);

  // The shell's error also contains "ffmpeg:", but it has no version banner, so the result is an
  // empty optional.
  EXPECT_FALSE(parse_ffmpeg_version("sh: 1: ffmpeg: not found\n"));
}

TEST(OpenSourceNotice, NamesEveryComponentInItsParagraph) {
  const QString notice = open_source_notice(parse_ffmpeg_version(kDebianFfmpeg));
  const QStringList paragraphs = notice.split("\n\n");
  // Eight paragraphs are a heading, six components and a closing line. The check is fatal because
  // the indexes below would otherwise read past the end of a shorter list.
  ASSERT_EQ(paragraphs.size(), 8) << notice.toStdString();
  EXPECT_EQ(paragraphs.front(), "This application includes:");
  EXPECT_EQ(paragraphs[1],
            QString("• Qt %1 — GNU Lesser General Public License version 3 (LGPLv3).")
                .arg(qVersion()));
  EXPECT_TRUE(paragraphs[2].startsWith("• OpenCV " CV_VERSION " — Apache License 2.0."));
  EXPECT_EQ(paragraphs[3],
            "• Lucide Icons — ISC License. Feather-derived icons are under the MIT License.");
  // A GPL build still opens with the LGPL line; the GPL wording is added later in the same
  // paragraph, which the next check looks for.
  EXPECT_TRUE(paragraphs[4].startsWith(
      "• FFmpeg 5.1.9-0+deb12u1 — GNU Lesser General Public License version 2.1 or later."));
  EXPECT_TRUE(paragraphs[4].contains("GNU General Public License version 2 or later."));
  EXPECT_TRUE(paragraphs[5].startsWith(QString("• GNU MP %1 — ").arg(gmp_version)));
  EXPECT_TRUE(paragraphs[6].startsWith("• JSON for Modern C++ (nlohmann/json) 3."));
  EXPECT_EQ(paragraphs.back(),
            "The complete license texts, notices, source information, and Qt library and FFmpeg "
            "replacement instructions are included with the application.");
  // Indexes 1 to 6 are the components; 0 and 7 are the heading and the closing line, which follow
  // another pattern.
  for (int i = 1; i < 7; ++i) {
    EXPECT_TRUE(paragraphs[i].contains(" — ")) << paragraphs[i].toStdString();
    EXPECT_TRUE(paragraphs[i].endsWith('.')) << paragraphs[i].toStdString();
  }

  // Without a build, FFmpeg keeps its place at index 4 but loses its version number.
  const QString without = open_source_notice(std::nullopt).split("\n\n")[4];
  EXPECT_TRUE(without.startsWith("• FFmpeg — GNU Lesser General Public License version 2.1"));
  EXPECT_TRUE(without.contains("not found on this system"));
}

TEST(OpenSourceNotice, LicenceFolderHoldsATextForEveryComponent) {
  const QDir folder(runtime_paths::open_source_licenses_directory());
  for (const char* file : {"README.txt", "qt/LGPL-3.0.txt", "opencv/Apache-2.0.txt",
                           "lucide/LICENSE.txt", "ffmpeg/LGPL-2.1.txt", "ffmpeg/GPL-2.0.txt",
                           "gmp/LGPL-3.0.txt", "nlohmann-json/LICENSE.MIT.txt"}) {
    // QFileInfo gives size 0 for a file that does not exist, so this one check catches both a
    // missing and an empty text.
    EXPECT_TRUE(QFileInfo(folder.filePath(file)).size() > 0) << file;
  }
}

TEST(OpenSourceLicensesMenu, EachInstallAddsItsOwnHelpMenu) {
  QMainWindow window;
  QMenu* first = install_open_source_licenses_menu(&window);
  QMenu* second = install_open_source_licenses_menu(&window);
  EXPECT_NE(first, second);
  EXPECT_EQ(window.menuBar()->actions().size(), 2);
  EXPECT_EQ(first->title(), "&Help");
  ASSERT_EQ(first->actions().size(), 1);
  EXPECT_EQ(first->actions().front()->text(), "Open Source Licenses…");
}

TEST(OpenSourceLicensesDialog, OnlyTheFolderButtonOpensTheFolder) {
  QMainWindow window;
  QList<QUrl> opened;
  const auto record = [&opened](const QUrl& url) { opened.append(url); };

  auto box = answer_next_box("Close");
  show_open_source_licenses(&window, record);
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->title, "Open Source Licenses");
  EXPECT_EQ(box->text, "Open-source software included");
  EXPECT_EQ(box->icon, QMessageBox::Information);
  EXPECT_TRUE(box->informative_text.startsWith("This application includes:"));
  EXPECT_TRUE(box->buttons.contains("Open License Folder"));
  EXPECT_TRUE(opened.isEmpty());

  box = answer_next_box(QString());  // Escape, like the window's close control
  show_open_source_licenses(&window, record);
  ASSERT_TRUE(box->shown);
  EXPECT_TRUE(opened.isEmpty());

  box = answer_next_box("Open License Folder");
  show_open_source_licenses(&window, record);
  // The list is shared by the three rounds, so a size of 1 counts openings across all of them. The
  // check is fatal because front() needs an element.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front(), QUrl::fromLocalFile(runtime_paths::open_source_licenses_directory()));
}

}  // namespace
}  // namespace video_tools_app
