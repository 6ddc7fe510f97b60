/*
 * Builds the notice of the open-source components and shows it from a Help menu entry. Opening the
 * dialog probes the ffmpeg program, parses its version output into an FfmpegBuild and hands that
 * to the notice text, where an absent build selects a wording of its own. The last probe is kept
 * in a function-local static, so that opening the dialog again need not start the program again.
 * Nothing locks that static, which ties probing to one thread.
 */
#include "video_tools_app/open_source_licenses.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <gmp.h>
#include <nlohmann/json.hpp>
#include <opencv2/core/version.hpp>

#include "video_tools_app/runtime_paths.hpp"

namespace video_tools_app {
namespace {

constexpr int kFfmpegTimeoutMs = 5000;

// The LGPL sentence appears for every build found; the flags only change its version or add to it.
// With gpl and version3 both set, the text names LGPL version 3 or later and then GPL version 3 or
// later; with gpl alone, it names 2.1 or later and then 2 or later.
QString ffmpeg_paragraph(const std::optional<FfmpegBuild>& ffmpeg) {
  if (!ffmpeg) {
    return QStringLiteral(
        "• FFmpeg — GNU Lesser General Public License version 2.1 or later. The application reads "
        "videos with the FFmpeg libraries installed with it and exports videos with the separate "
        "programs ffmpeg and ffprobe, which were not found on this system.");
  }
  const QString lgpl = ffmpeg->version3 ? QStringLiteral("version 3 or later")
                                        : QStringLiteral("version 2.1 or later");
  QString text = QStringLiteral("• FFmpeg %1 — GNU Lesser General Public License %2.")
                     .arg(ffmpeg->version, lgpl);
  text += QStringLiteral(" The application reads videos with the FFmpeg libraries installed with "
                         "it and exports videos with the separate programs ffmpeg and ffprobe "
                         "found on this system");
  if (ffmpeg->gpl) {
    const QString gpl = ffmpeg->version3 ? QStringLiteral("version 3 or later")
                                         : QStringLiteral("version 2 or later");
    text += QStringLiteral(", whose build includes GPL components and is therefore under the GNU "
                           "General Public License %1")
                .arg(gpl);
  }
  // The full stop waits until here because the GPL clause, when present, continues the sentence.
  // The nonfree remark is a sentence of its own.
  text += u'.';
  if (ffmpeg->nonfree) text += QStringLiteral(" That build also includes nonfree components.");
  return text;
}

}  // namespace

std::optional<FfmpegBuild> parse_ffmpeg_version(const QString& output) {
  static const QRegularExpression version_line(QStringLiteral(R"(^ffmpeg version (\S+))"),
                                               QRegularExpression::MultilineOption);
  static const QRegularExpression configuration_line(QStringLiteral(R"(^\s*configuration:(.*)$)"),
                                                     QRegularExpression::MultilineOption);
  const QRegularExpressionMatch version = version_line.match(output);
  // The version line alone decides whether the output counts as FFmpeg's. It may stand on any
  // line, since ^ matches at each line start with the multiline option.
  if (!version.hasMatch()) return std::nullopt;
  FfmpegBuild build;
  build.version = version.captured(1);
  // Splitting at spaces makes each option a whole entry, so a longer option that merely starts
  // with the same letters does not match. Without a configuration line the capture is empty and
  // the three flags come out false.
  const QStringList options =
      configuration_line.match(output).captured(1).split(u' ', Qt::SkipEmptyParts);
  build.gpl = options.contains(QStringLiteral("--enable-gpl"));
  build.version3 = options.contains(QStringLiteral("--enable-version3"));
  build.nonfree = options.contains(QStringLiteral("--enable-nonfree"));
  return build;
}

namespace {

std::optional<FfmpegBuild> run_ffmpeg_version(const QString& program) {
  QProcess ffmpeg;
  ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
  ffmpeg.start(program, {QStringLiteral("-hide_banner"), QStringLiteral("-version")},
               QIODevice::ReadOnly);
  // The wait also returns false when the program could not be started, not just after the timeout.
  // The second wait gives the killed process up to one more second to end before the QProcess is
  // destroyed.
  if (!ffmpeg.waitForFinished(kFfmpegTimeoutMs)) {
    ffmpeg.kill();
    ffmpeg.waitForFinished(1000);
    return std::nullopt;
  }
  if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return std::nullopt;
  return parse_ffmpeg_version(QString::fromUtf8(ffmpeg.readAll()));
}

}  // namespace

std::optional<FfmpegBuild> probe_ffmpeg() {
  const std::optional<QString> program = runtime_paths::find_executable(QStringLiteral("ffmpeg"));
  if (!program) return std::nullopt;
  // Starting ffmpeg takes most of a second; ask again only when another program is found.
  // User-interface thread only.
  struct Probe {
    QString program;
    QDateTime modified;
    std::optional<FfmpegBuild> build;
  };
  // A failed run is remembered too, as a Probe whose build is absent, so a program that fails is
  // not started again until its path or modification time changes.
  static std::optional<Probe> last;
  // Read before the run: if the program is replaced while it runs, the stored time is the old one
  // and the next call asks again.
  const QDateTime modified = QFileInfo(*program).lastModified();
  if (last && last->program == *program && last->modified == modified) return last->build;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  std::optional<FfmpegBuild> build = run_ffmpeg_version(*program);
  QGuiApplication::restoreOverrideCursor();
  last = Probe{*program, modified, build};
  return build;
}

// The Qt and GNU MP versions are asked of the libraries in use at run time; those of OpenCV and
// the JSON library come from header macros and are fixed at compile time.
QString open_source_notice(const std::optional<FfmpegBuild>& ffmpeg) {
  const QString nlohmann_version = QStringLiteral("%1.%2.%3")
                                       .arg(NLOHMANN_JSON_VERSION_MAJOR)
                                       .arg(NLOHMANN_JSON_VERSION_MINOR)
                                       .arg(NLOHMANN_JSON_VERSION_PATCH);
  const QStringList paragraphs = {
      QStringLiteral("This application includes:"),
      QStringLiteral("• Qt %1 — GNU Lesser General Public License version 3 (LGPLv3).")
          .arg(QString::fromLatin1(qVersion())),
      QStringLiteral("• OpenCV %1 — Apache License 2.0. Parts of its source remain under the BSD "
                     "3-Clause License, and its packaging carries additional notices for the "
                     "components it contains.")
          .arg(QStringLiteral(CV_VERSION)),
      QStringLiteral(
          "• Lucide Icons — ISC License. Feather-derived icons are under the MIT License."),
      ffmpeg_paragraph(ffmpeg),
      QStringLiteral("• GNU MP %1 — GNU Lesser General Public License version 3 or later "
                     "(LGPLv3+).")
          .arg(QString::fromLatin1(gmp_version)),
      QStringLiteral("• JSON for Modern C++ (nlohmann/json) %1 — MIT License.")
          .arg(nlohmann_version),
      QStringLiteral("The complete license texts, notices, source information, and Qt library "
                     "and FFmpeg replacement instructions are included with the application."),
  };
  return paragraphs.join(QStringLiteral("\n\n"));
}

QMenu* install_open_source_licenses_menu(QMainWindow* window) {
  QMenu* menu = window->menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* licenses = menu->addAction(QStringLiteral("Open Source Licenses…"));
  // The window is also the context object, so the connection ends with it and the captured pointer
  // is not used after its destruction.
  QObject::connect(licenses, &QAction::triggered, window,
                   [window] { show_open_source_licenses(window); });
  return menu;
}

void show_open_source_licenses(QWidget* window, const std::function<void(const QUrl&)>& open_url) {
  const QString folder = runtime_paths::open_source_licenses_directory();
  QMessageBox box(window);
  box.setWindowTitle(QStringLiteral("Open Source Licenses"));
  box.setIcon(QMessageBox::Information);
  box.setText(QStringLiteral("Open-source software included"));
  box.setInformativeText(open_source_notice(probe_ffmpeg()));
  QPushButton* open_folder =
      box.addButton(QStringLiteral("Open License Folder"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Close);
  box.exec();
  // Closing the box by its Close button or with Escape ends here. The button pointer belongs to
  // the box, which lives until the function returns.
  if (box.clickedButton() != open_folder) return;
  const QUrl url = QUrl::fromLocalFile(folder);
  if (open_url) {
    open_url(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace video_tools_app
