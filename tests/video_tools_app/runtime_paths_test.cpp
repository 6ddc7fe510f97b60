// Runtime paths in both layouts: the development layout of this machine, and packaged layouts
// built as fake bundle folders; the macOS and Windows rules through their explicit facts.

#include "video_tools_app/runtime_paths.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

namespace video_tools_app::runtime_paths {
namespace {

namespace fs = std::filesystem;

// Stands in for the process environment, so the Windows rules can be tested on another system. The
// returned function owns the map and can outlive this call. A missing name gives nullopt, which
// differs from a variable set to an empty value.
EnvironmentLookup fake_environment(std::map<QString, QString> values) {
  return [values = std::move(values)](const QString& name) -> std::optional<QString> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Restores the detected layout however the test ends.
struct LayoutOverride {
  // Takes effect for the functions that ask for the current layout, such as is_packaged(). The
  // ones ending in _for get their layout as an argument and need no override.
  explicit LayoutOverride(RuntimeLayout layout) {
    testing::set_runtime_layout_override(std::move(layout));
  }
  // Clears the override instead of bringing back a previous one, so two of these objects must not
  // overlap. It also runs when a failed assertion leaves the test early, which keeps a fake layout
  // out of later tests.
  ~LayoutOverride() { testing::set_runtime_layout_override(std::nullopt); }
};

class RuntimePathsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

  // Returns the full path so that tests can build expectations from it. It uses EXPECT because the
  // ASSERT macros work only in functions returning void.
  QString make_folder(const QString& relative) {
    const QString path = temp_.filePath(relative);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }

  // Makes a file that passes for an installed program. Only its presence and permissions matter to
  // the lookup.
  QString make_program(const QString& relative) {
    const QString path = temp_.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Without the owner's execute permission the file would not count as an executable, and the
    // lookup would pass over it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  QTemporaryDir temp_;
};

// Needs a machine with ffmpeg installed, and expects the search path to be PATH unchanged. An app
// icon is named with its suffix, whereas a workflow icon is named without one and gets ".svg"
// added.
TEST_F(RuntimePathsTest, DevelopmentLayoutUsesTheSourceTreeAndPath) {
  EXPECT_FALSE(is_packaged());
  EXPECT_FALSE(bundled_executable_directory());
  EXPECT_EQ(executable_search_path(), qEnvironmentVariable("PATH"));
  const QString root = QDir::cleanPath(QStringLiteral(VZ_TEST_SOURCE_DIR));
  EXPECT_EQ(video_tools_resource_directory(), root);
  EXPECT_EQ(open_source_licenses_directory(), root + "/resources/open-source-licenses");
  EXPECT_EQ(app_icon_path("vuzudera-zodezo.png"),
            root + "/resources/app-icons/vuzudera-zodezo.png");
  EXPECT_EQ(workflow_icon_path("zoom-in"), root + "/resources/workflow-icons/lucide/zoom-in.svg");

  const std::optional<QString> ffmpeg = find_executable("ffmpeg");
  ASSERT_TRUE(ffmpeg);
  EXPECT_TRUE(QFileInfo(*ffmpeg).isExecutable());
  EXPECT_FALSE(find_executable("vuzudera-no-such-program"));
}

TEST_F(RuntimePathsTest, PackagedBundleProvidesItsOwnFfmpegFirst) {
  const QString bundle = make_folder("bundle");
  const QString own_ffmpeg = make_program("bundle/FFmpeg/bin/ffmpeg");
  // The fields are the packaged flag, the optional bundle root, the executable and the application
  // root. In this layout the two roots are the same folder.
  const LayoutOverride layout({true, bundle, bundle + "/vuzudera-zodezo", bundle});

  EXPECT_TRUE(is_packaged());
  EXPECT_EQ(bundled_executable_directory(), temp_.filePath("bundle/FFmpeg/bin"));
  EXPECT_EQ(executable_search_path(),
            temp_.filePath("bundle/FFmpeg/bin") + ":" + qEnvironmentVariable("PATH"));
  // Found in the bundle although PATH has an ffmpeg too.
  EXPECT_EQ(find_executable("ffmpeg"), own_ffmpeg);
  // Missing data folders fall back to the bundle's own names.
  EXPECT_EQ(video_tools_resource_directory(), bundle + "/video-tools");
  // Neither data folder exists at this point, so both answers are the names the bundle would use,
  // returned without a check that they are there.
  EXPECT_EQ(open_source_licenses_directory(), bundle + "/OpenSourceLicenses");
  make_folder("bundle/video-tools");
  EXPECT_EQ(app_icon_path("a.png"), bundle + "/video-tools/resources/app-icons/a.png");
}

// The host system is an argument, so the macOS rules are checked on any machine that can create
// the folders. Both FFmpeg folders exist, which makes the result show precedence: macOS prefers
// Frameworks/FFmpeg to the one below the bundle root.
TEST_F(RuntimePathsTest, MacApplicationBundleFindsContentsFolders) {
  const QString contents = make_folder("App.app/Contents");
  make_folder("App.app/Contents/MacOS");
  make_folder("App.app/Contents/Resources/video-tools");
  make_folder("App.app/Contents/Resources/OpenSourceLicenses");
  make_folder("App.app/Contents/Frameworks/FFmpeg/bin");
  make_folder("App.app/Contents/Frameworks/data/FFmpeg/bin");
  const RuntimeLayout layout{true, contents + "/Frameworks/data", contents + "/MacOS/app",
                             contents};

  EXPECT_EQ(resource_directory_for(layout), contents + "/Resources/video-tools");
  EXPECT_EQ(open_source_licenses_directory_for(layout), contents + "/Resources/OpenSourceLicenses");
  const auto bundled = bundled_executable_directory_for(layout, HostSystem::macos);
  EXPECT_EQ(bundled, contents + "/Frameworks/FFmpeg/bin");
  // The order decides which program wins: the bundled folder, then Homebrew's two folders, then
  // PATH.
  EXPECT_EQ(search_path_for(HostSystem::macos, bundled, {}, "/usr/bin:/bin"),
            contents + "/Frameworks/FFmpeg/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  // Elsewhere only the bundle root's FFmpeg folder counts.
  EXPECT_EQ(bundled_executable_directory_for(layout, HostSystem::other),
            contents + "/Frameworks/data/FFmpeg/bin");

  // Development layout on macOS: Homebrew's folders, then PATH.
  EXPECT_EQ(search_path_for(HostSystem::macos, std::nullopt, {}, "/usr/bin"),
            "/opt/homebrew/bin:/usr/local/bin:/usr/bin");
  // Not packaged: no bundled folder whatever exists.
  EXPECT_FALSE(bundled_executable_directory_for(
      {false, std::nullopt, contents + "/MacOS/app", contents}, HostSystem::macos));
}

// With no bundle root, Windows still finds FFmpeg through the application root's _internal folder,
// while the other host has nowhere to look and returns nothing.
TEST_F(RuntimePathsTest, WindowsBundleKeepsFfmpegInItsInternalFolder) {
  const QString app = make_folder("App");
  make_folder("App/_internal/FFmpeg/bin");
  const RuntimeLayout layout{true, std::nullopt, app + "/vuzudera-zodezo.exe", app};
  EXPECT_EQ(bundled_executable_directory_for(layout, HostSystem::windows),
            app + "/_internal/FFmpeg/bin");
  EXPECT_FALSE(bundled_executable_directory_for(layout, HostSystem::other));
  // Without a bundle root the resources are in the application root.
  EXPECT_EQ(resource_directory_for(layout), app);
  // Here the licenses keep their source tree location below the resources, unlike the
  // OpenSourceLicenses folder of a layout with a bundle root.
  EXPECT_EQ(open_source_licenses_directory_for(layout), app + "/resources/open-source-licenses");
}

TEST_F(RuntimePathsTest, WindowsToolFoldersExpandPersistedPathsAndRemoveDuplicates) {
  const EnvironmentLookup environment =
      fake_environment({{"TOOLS", "C:\\Tools"},
                        {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"},
                        {"USERPROFILE", "C:\\Users\\u"},
                        {"ProgramData", "C:\\ProgramData"}});
  // All three spellings of a reference expand, and the braces end the name so that "x" can follow
  // directly. Unknown names stay as written, "%%" and "$$" shrink to one sign, and a "%" that is
  // never closed stays as it is.
  EXPECT_EQ(expand_environment_references(
                "%TOOLS%\\bin;$TOOLS;${TOOLS}x;%NOPE%;$NOPE;100%%;$$;%OPEN", environment),
            "C:\\Tools\\bin;C:\\Tools;C:\\Toolsx;%NOPE%;$NOPE;100%;$;%OPEN");

  // Splitting at ";" gives four pieces. The empty one and the one holding just a space are
  // dropped, and the others are trimmed and expanded.
  const QStringList user = persisted_path_entries(" %TOOLS%\\bin ;;C:\\Shared; ", environment);
  EXPECT_EQ(user, (QStringList{"C:\\Tools\\bin", "C:\\Shared"}));
  const QStringList machine = persisted_path_entries("C:\\Shared;C:\\Windows", environment);
  // C:\Shared is in both lists and keeps its first position, so user entries come before machine
  // entries. The package managers' folders follow.
  const QStringList folders = windows_tool_directories(user + machine, environment);
  // ChocolateyInstall is unset, so Chocolatey's folder is inside ProgramData.
  EXPECT_EQ(folders,
            (QStringList{"C:\\Tools\\bin", "C:\\Shared", "C:\\Windows",
                         "C:\\Users\\u\\AppData\\Local\\Microsoft\\WinGet\\Links",
                         "C:\\Users\\u\\scoop\\shims", "C:\\ProgramData\\chocolatey\\bin"}));
  // ChocolateyInstall wins over ProgramData, and its trailing backslash is not doubled.
  // LOCALAPPDATA and USERPROFILE are unset here, so WinGet and Scoop add no folder.
  EXPECT_EQ(windows_tool_directories({}, fake_environment({{"ChocolateyInstall", "D:\\choco\\"},
                                                           {"ProgramData", "C:\\ProgramData"}})),
            QStringList{"D:\\choco\\bin"});

  // Windows joins with ";" and turns the bundled folder's forward slashes into backslashes. The
  // tool folders go between the bundled folder and PATH.
  EXPECT_EQ(search_path_for(HostSystem::windows, QString("C:/App/_internal/FFmpeg/bin"),
                            {"C:\\Tools\\bin", "C:\\Shared"}, "C:\\Windows;C:\\Other"),
            "C:\\App\\_internal\\FFmpeg\\bin;C:\\Tools\\bin;C:\\Shared;C:\\Windows;C:\\Other");
  EXPECT_EQ(search_path_for(HostSystem::other, std::nullopt, {"C:\\Tools"}, ""), "");
}

TEST_F(RuntimePathsTest, RevealShowsTheContainingFolderOnLinux) {
  const QString real = make_folder("real");
  ASSERT_TRUE(QFile::link(real, temp_.filePath("link")));
  // Links are resolved although the file itself does not exist.
  const QString resolved = resolved_reveal_path(temp_.filePath("link/clip-splits.mp4"));
  // The folder is resolved and the file name is put back on. The expected value uses the canonical
  // path too, since the temporary folder may itself be reached through a link.
  EXPECT_EQ(resolved, QFileInfo(real).canonicalFilePath() + "/clip-splits.mp4");
  EXPECT_EQ(resolved_reveal_path("~/videos/a.mp4"), QDir::homePath() + "/videos/a.mp4");

  // xdg-open gets the containing folder, because given the file it would open the video itself.
  // The macOS command can select a file, so it gets the full path.
  EXPECT_EQ(reveal_command(resolved, HostSystem::other),
            (RevealCommand{"xdg-open", {QFileInfo(real).canonicalFilePath()}}));
  EXPECT_EQ(reveal_command("/Users/u/a.mp4", HostSystem::macos),
            (RevealCommand{"open", {"-R", "/Users/u/a.mp4"}}));
  EXPECT_EQ(reveal_command("C:/Videos/a.mp4", HostSystem::windows).program, "explorer.exe");
  EXPECT_EQ(reveal_command("C:/Videos/a.mp4", HostSystem::windows).arguments.front(), "/select,");
}

TEST_F(RuntimePathsTest, RevealWithoutAFileManagerSaysSo) {
  // The expected message names xdg-open, so the test makes sense only where that is the program
  // used.
  if (current_host_system() != HostSystem::other) GTEST_SKIP() << "xdg-open is the Linux program";
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", temp_.path().toUtf8());  // no xdg-open here
  const std::optional<QString> error = reveal_path(temp_.filePath("clip.mp4"));
  // PATH belongs to the whole process and is put back before the first assertion. A failure that
  // returned earlier would leave later tests, such as the ffmpeg lookup, without their programs.
  qputenv("PATH", path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->toStdString(),
            "No file manager could be opened: xdg-open is not installed on this system.");
  EXPECT_EQ(file_manager_name(HostSystem::macos), "Finder");
  EXPECT_EQ(file_manager_name(HostSystem::windows), "File Explorer");
  EXPECT_EQ(file_manager_name(HostSystem::other), "the file manager");
}

}  // namespace
}  // namespace video_tools_app::runtime_paths
