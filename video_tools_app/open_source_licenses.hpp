#pragma once
// The Help menu entry "Open Source Licenses…" and the notice behind it. The notice names the
// versions of the components this copy of the application was built against or finds at run
// time, so that it stays true for every build.

#include <QMainWindow>
#include <QMenu>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace video_tools_app {

// What `ffmpeg -version` says about the FFmpeg programs the application runs.
struct FfmpegBuild {
  QString version;
  // Built with --enable-gpl: the build as a whole is under the GPL.
  bool gpl = false;
  // Built with --enable-version3: (L)GPL version 3 instead of 2.1 / 2.
  bool version3 = false;
  // Built with --enable-nonfree.
  bool nonfree = false;
};

// Reads the output of `ffmpeg -version`; absent when it is not FFmpeg's.
std::optional<FfmpegBuild> parse_ffmpeg_version(const QString& output);

// Asks the `ffmpeg` that child runs would find; absent when there is none or it fails. The first
// call blocks while ffmpeg starts (under a second here, at most 5 s); later calls reuse the
// answer while the same, unchanged program is found. User-interface thread only.
std::optional<FfmpegBuild> probe_ffmpeg();

// The notice text: "This application includes:", one "• " paragraph per component, and the
// closing paragraph, separated by empty lines.
QString open_source_notice(const std::optional<FfmpegBuild>& ffmpeg);

// Adds a new "&Help" menu with "Open Source Licenses…" to the window's menu bar and returns it.
QMenu* install_open_source_licenses_menu(QMainWindow* window);

// Shows the notice modally. "Open License Folder" hands the licence folder to `open_url` (the
// desktop services by default); any other way of closing does nothing more.
void show_open_source_licenses(QWidget* window,
                               const std::function<void(const QUrl&)>& open_url = {});

}  // namespace video_tools_app
