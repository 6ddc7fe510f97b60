/*
 * Has an ffmpeg child write one scaled frame to a file while the calling thread waits.
 * extract_review_frame() takes its command line from review_frame_arguments() and then polls the
 * child, so that a cancel flag set by another thread is noticed. A failed start, a cancel, a bad
 * exit and a missing picture all end in a ReviewFrameError.
 */
#include "reradade_rador_uva/hit_editor/review_frame.hpp"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>

#include "video_tools_app/runtime_paths.hpp"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace reradade_rador_uva::hit_editor {

QStringList review_frame_arguments(const QString& source, double seconds, const QString& output) {
  // Infinity would pass through std::max, hence the finite check. A time of -2.5 becomes
  // "0.000000".
  const double start = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  // "-ss" stands before "-i", so ffmpeg seeks in the input instead of decoding everything up to
  // that time. The scale filter fits the picture into the box: 1080x1920 becomes 405x720.
  return {QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-nostdin"),
          QStringLiteral("-ss"),
          QString::number(start, 'f', 6),
          QStringLiteral("-i"),
          source,
          QStringLiteral("-frames:v"),
          QStringLiteral("1"),
          QStringLiteral("-vf"),
          QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease")
              .arg(REVIEW_FRAME_WIDTH)
              .arg(REVIEW_FRAME_HEIGHT),
          QStringLiteral("-y"),
          output};
}

void extract_review_frame(const QString& source, double seconds, const QString& output,
                          const std::atomic<bool>* cancel) {
  const QString program = video_tools_app::runtime_paths::find_executable(QStringLiteral("ffmpeg"))
                              .value_or(QStringLiteral("ffmpeg"));
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
  process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
    arguments->flags |= CREATE_NO_WINDOW;
  });
#endif
  process.start(program, review_frame_arguments(source, seconds, output));
  if (!process.waitForStarted(-1)) {
    throw ReviewFrameError("Could not start " + program.toStdString() + ".");
  }
  // ffmpeg's output is captured only so that it never reaches the user's terminal.
  while (!process.waitForFinished(REVIEW_FRAME_CANCEL_POLL_MS)) {
    // waitForFinished() also returns false for a process that is no longer running; without this
    // check the loop could go on forever.
    if (process.state() == QProcess::NotRunning) break;
    // The flag is looked at only after a wait has timed out, so a child that finishes within the
    // first 50 ms keeps its frame even if a cancel was requested.
    if (cancel != nullptr && cancel->load()) {
      process.kill();
      // The child must be gone before its output is removed, or it could still hold the file open
      // or write to it.
      process.waitForFinished(-1);
      QFile::remove(output);
      throw ReviewFrameError("The frame extraction was cancelled.");
    }
  }
  // The exit code means something only after a normal exit, so a crash is tested first.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // A frame cut short would otherwise be taken for a finished one on the next visit.
    QFile::remove(output);
    const QString details = QString::fromUtf8(process.readAllStandardError()).trimmed();
    throw ReviewFrameError(details.isEmpty()
                               ? "ffmpeg could not extract the frame at " +
                                     QString::number(seconds, 'f', 2).toStdString() + " s."
                               : details.toStdString());
  }
  // Seeking past the last frame ends without an error and without a picture.
  if (!QFile::exists(output)) {
    throw ReviewFrameError("The video has no frame at " +
                           QString::number(seconds, 'f', 2).toStdString() + " s.");
  }
}

}  // namespace reradade_rador_uva::hit_editor
