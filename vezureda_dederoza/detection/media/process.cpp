#include "vezureda_dederoza/detection/media/process.hpp"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#else
#include <csignal>
#endif

namespace vezureda_dederoza::detection {
namespace {

// A way to kill one running child from any thread. QProcess itself may only be touched by the
// thread that owns it, so the registry keeps an operating-system handle instead. On Linux that is
// a pidfd, which stays bound to this child even after it has been reaped, so a kill can never hit
// a process that later reuses the pid.
class ChildHandle {
 public:
  explicit ChildHandle(qint64 pid) : pid_(pid) {
#if defined(Q_OS_WIN)
    handle_ = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
#elif defined(Q_OS_LINUX)
    // Through syscall(): some glibc versions declare the wrappers without C linkage.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
    if (pidfd_ < 0 && errno == ESRCH) gone_ = true;
#endif
  }
  ~ChildHandle() {
#if defined(Q_OS_WIN)
    if (handle_) CloseHandle(handle_);
#elif defined(Q_OS_LINUX)
    if (pidfd_ >= 0) ::close(pidfd_);
#endif
  }
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;

  // Ignores a child that is already gone.
  void kill() const noexcept {
#if defined(Q_OS_WIN)
    if (handle_) TerminateProcess(handle_, 1);
#elif defined(Q_OS_LINUX)
    if (gone_) return;
    if (pidfd_ >= 0) {
      ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0u);
    } else if (pid_ > 0) {
      ::kill(static_cast<pid_t>(pid_), SIGKILL);  // kernel without pidfd support
    }
#else
    if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
#endif
  }

 private:
  qint64 pid_;
#if defined(Q_OS_WIN)
  HANDLE handle_ = nullptr;
#elif defined(Q_OS_LINUX)
  int pidfd_ = -1;
  bool gone_ = false;
#endif
};

std::atomic<bool> cancellation_requested{false};

// Guards only the registry; never held while a child is started, waited for or killed.
std::mutex registry_mutex;
std::vector<std::shared_ptr<const ChildHandle>> running_children;

void register_child(const std::shared_ptr<const ChildHandle>& child) {
  const std::lock_guard lock(registry_mutex);
  running_children.push_back(child);
}

void unregister_child(const std::shared_ptr<const ChildHandle>& child) {
  const std::lock_guard lock(registry_mutex);
  std::erase(running_children, child);
}

std::string join_command(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& part : command) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

void append(std::string& target, const QByteArray& bytes) {
  target.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string trimmed_utf8(const QString& text) { return text.trimmed().toStdString(); }

// Kills and reaps the child unless it has already ended; used on every way out of a run.
void stop_if_running(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(-1);
}

constexpr qint64 kReadChunkBytes = 1 << 20;
constexpr int kWaitSliceMs = 1000;

}  // namespace

CompletedProcess run_subprocess(const std::vector<std::string>& command,
                                const SubprocessOptions& options) {
  if (command.empty()) throw std::invalid_argument("run_subprocess needs a program to run.");
  if (cancellation_requested.load()) throw SubprocessCancelled();

  QProcess process;
  process.setProgram(QString::fromStdString(command.front()));
  QStringList arguments;
  for (auto it = command.begin() + 1; it != command.end(); ++it) {
    arguments << QString::fromStdString(*it);
  }
  process.setArguments(arguments);
  process.setProcessChannelMode(options.capture_output ? QProcess::SeparateChannels
                                                       : QProcess::ForwardedChannels);
  // Without input data the child reads nothing: ffmpeg would otherwise take keystrokes meant for
  // a terminal as commands.
  if (!options.input) process.setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
  const DWORD creation_flags =
      options.creation_flags ? static_cast<DWORD>(*options.creation_flags) : CREATE_NO_WINDOW;
  process.setCreateProcessArgumentsModifier(
      [creation_flags](QProcess::CreateProcessArguments* args) { args->flags |= creation_flags; });
#endif

  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) {
    if (process.error() == QProcess::FailedToStart) throw ExecutableNotFound(command.front());
    throw AnalysisError("Could not start " + command.front() + ": " +
                        process.errorString().toStdString());
  }

  const auto child = std::make_shared<const ChildHandle>(process.processId());
  register_child(child);
  if (cancellation_requested.load()) process.kill();

  CompletedProcess result;
  result.command = command;
  bool timed_out = false;
  try {
    if (options.input) {
      process.write(options.input->data(), static_cast<qint64>(options.input->size()));
    }
    process.closeWriteChannel();

    std::vector<char> chunk;
    const auto drain = [&] {
      if (!options.capture_output) return;
      process.setReadChannel(QProcess::StandardOutput);
      while (process.bytesAvailable() > 0) {
        if (options.on_output) {
          chunk.resize(static_cast<std::size_t>(kReadChunkBytes));
          const qint64 n = process.read(chunk.data(), kReadChunkBytes);
          if (n <= 0) break;
          options.on_output(chunk.data(), static_cast<std::size_t>(n));
        } else {
          append(result.output, process.readAllStandardOutput());
        }
      }
      append(result.error_output, process.readAllStandardError());
    };

    const QDeadlineTimer deadline =
        options.timeout ? QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(
                              *options.timeout))
                        : QDeadlineTimer(QDeadlineTimer::Forever);
    // Output is taken as it arrives, so neither pipe can fill up and stall the child, and a large
    // output is handed on in pieces instead of piling up inside QProcess.
    for (;;) {
      drain();
      if (process.state() == QProcess::NotRunning) break;
      if (deadline.hasExpired()) {
        timed_out = true;
        stop_if_running(process);
        drain();
        break;
      }
      const int slice =
          deadline.isForever()
              ? kWaitSliceMs
              : static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kWaitSliceMs));
      QElapsedTimer waited;
      waited.start();
      const bool got_output = options.capture_output && process.waitForReadyRead(slice);
      // waitForReadyRead returns at once when standard output is already closed (or not captured)
      // while the child still runs; wait for its end instead of spinning.
      if (!got_output && process.state() != QProcess::NotRunning && waited.elapsed() < slice / 2) {
        process.waitForFinished(slice);
      }
    }
    process.waitForFinished(-1);
    drain();
  } catch (...) {
    stop_if_running(process);
    unregister_child(child);
    throw;
  }
  unregister_child(child);

  result.exit_status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  if (timed_out) {
    const auto ms = options.timeout->count();
    throw SubprocessTimeout(std::move(result), "Command timed out after " + std::to_string(ms) +
                                                   " ms: " + join_command(command));
  }
  if (cancellation_requested.load()) throw SubprocessCancelled();
  if (options.check && result.exit_status != 0) {
    const std::string summary = "Command '" + join_command(command) +
                                "' returned non-zero exit status " +
                                std::to_string(result.exit_status) + ".";
    throw CommandFailed(std::move(result), summary);
  }
  return result;
}

std::string run_command(const std::vector<std::string>& command) {
  SubprocessOptions options;
  options.check = true;
  try {
    CompletedProcess result = run_subprocess(command, options);
    return QString::fromLocal8Bit(result.output.data(),
                                  static_cast<qsizetype>(result.output.size()))
        .toStdString();
  } catch (const CommandFailed& failure) {
    const CompletedProcess& result = failure.result();
    std::string message = trimmed_utf8(QString::fromLocal8Bit(
        result.error_output.data(), static_cast<qsizetype>(result.error_output.size())));
    if (message.empty()) {
      message = trimmed_utf8(QString::fromLocal8Bit(result.output.data(),
                                                    static_cast<qsizetype>(result.output.size())));
    }
    if (message.empty()) message = "Command failed: " + join_command(command);
    throw CommandFailed(result, message);
  }
}

void run_command_streamed(const std::vector<std::string>& command, const OutputConsumer& consume) {
  SubprocessOptions options;
  options.check = true;
  options.on_output = consume;
  try {
    run_subprocess(command, options);
  } catch (const CommandFailed& failure) {
    const CompletedProcess& result = failure.result();
    std::string message = trimmed_utf8(QString::fromUtf8(
        result.error_output.data(), static_cast<qsizetype>(result.error_output.size())));
    if (message.empty()) message = "Command failed: " + join_command(command);
    throw CommandFailed(result, message);
  }
}

std::string run_command_bytes(const std::vector<std::string>& command) {
  std::string output;
  run_command_streamed(
      command, [&output](const char* data, std::size_t size) { output.append(data, size); });
  return output;
}

void cancel_active_subprocesses() {
  cancellation_requested.store(true);
  std::vector<std::shared_ptr<const ChildHandle>> children;
  {
    const std::lock_guard lock(registry_mutex);
    children = running_children;
  }
  for (const auto& child : children) child->kill();
}

void reset_subprocess_cancellation() { cancellation_requested.store(false); }

bool media_cancellation_requested() { return cancellation_requested.load(); }

}  // namespace vezureda_dederoza::detection
