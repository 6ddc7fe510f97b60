/*
 * Starts one encoder child, waits for it in short slices and turns its end into a return value or
 * an exception. A process-wide flag links the two entry points: request_encoder_stop sets it, and
 * run_encoder tests it before the start, between slices and after the end. Nothing here clears the
 * flag, so once set it refuses later runs as well.
 */
#include "reradade_rador_uva/video_overlay_process.hpp"

#include <QProcess>
#include <QStringList>
#include <atomic>

#include "reradade_rador_uva/video_overlay_ffmpeg.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace reradade_rador_uva {
namespace {

std::atomic<bool> stop_requested{false};

constexpr int kWaitSliceMs = 100;

}  // namespace

void request_encoder_stop() { stop_requested.store(true); }

int run_encoder(const std::vector<std::string>& command) {
  if (command.empty()) throw RenderProcessError("No encoder program was given.");
  if (stop_requested.load()) throw RenderStopped();
  QProcess process;
  process.setProgram(QString::fromStdString(command.front()));
  QStringList arguments;
  for (auto it = command.begin() + 1; it != command.end(); ++it) {
    arguments << QString::fromStdString(*it);
  }
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
#ifdef __linux__
  // Between fork and exec, in the child: only async-signal-safe calls.
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
      ::signal(signal_number, SIG_DFL);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the command died before the request took hold
  });
#endif
  process.start();
  if (!process.waitForStarted(-1)) {
    throw RenderProcessError("Missing required executable: " + command.front() + ".");
  }
  while (!process.waitForFinished(kWaitSliceMs)) {
    // waitForFinished also returns false when the child is already over, so without this test the
    // loop could spin forever.
    if (process.state() == QProcess::NotRunning) break;
    if (stop_requested.load()) {
      process.kill();
      // Waits without a limit so that the killed child is gone before `process` is destroyed by
      // the throw.
      process.waitForFinished(-1);
      throw RenderStopped();
    }
  }
  // A stop that arrives as the child ends wins over its exit status.
  if (stop_requested.load()) throw RenderStopped();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace reradade_rador_uva
