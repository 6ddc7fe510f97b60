#include "video_tools_app/runner.hpp"

#include <QProcessEnvironment>
#include <QTimer>

#include <stdexcept>

#include "video_tools_app/runtime_paths.hpp"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace video_tools_app {
namespace {

#ifdef Q_OS_UNIX
// Runs in the child between fork and exec, so only async-signal-safe calls belong here.
void prepare_child() {
  // A process group of its own lets cancel() reach the child's children too (the ffmpeg
  // processes of an analysis), which a signal to the child alone would leave running.
  ::setpgid(0, 0);
#ifdef Q_OS_LINUX
  // Outside the terminal's process group the child no longer sees the terminal's Ctrl+C; end it
  // when the application itself dies.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

// The child's process group, or 0 while the child has not made its own yet (just after fork).
pid_t own_process_group(qint64 pid) {
  if (pid <= 0) return 0;
  return ::getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid) ? static_cast<pid_t>(pid)
                                                                       : 0;
}
#endif

}  // namespace

WorkflowRunner::WorkflowRunner(QObject* parent) : QObject(parent) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_UNIX
  process_.setChildProcessModifier(prepare_child);
#endif
  connect(&process_, &QProcess::started, this, [this] {
    if (command_) emit started(command_->label);
  });
  connect(&process_, &QProcess::readyReadStandardOutput, this, &WorkflowRunner::read_output);
  connect(&process_, &QProcess::errorOccurred, this, &WorkflowRunner::handle_error);
  connect(&process_, &QProcess::finished, this,
          [this](int exit_code, QProcess::ExitStatus) { handle_finished(exit_code); });
}

WorkflowRunner::~WorkflowRunner() {
  // Nothing may reach this object's slots while it is being torn down.
  process_.disconnect(this);
  if (running()) {
    kill_child();
    process_.waitForFinished(3000);
  }
}

bool WorkflowRunner::running() const { return process_.state() != QProcess::NotRunning; }

void WorkflowRunner::start(const CommandSpec& command) {
  if (running()) throw std::runtime_error("A workflow is already running.");
  command_ = command;
  cancelled_ = false;
  ++run_id_;
  decoder_.resetState();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
  environment.insert(QString::fromLatin1(UNBUFFERED_OUTPUT_VARIABLE), QStringLiteral("1"));
  environment.insert(QStringLiteral("PATH"), runtime_paths::executable_search_path());
  process_.setProcessEnvironment(environment);
  process_.setWorkingDirectory(command.working_directory);
  process_.setProgram(command.program);
  process_.setArguments(command.arguments);
  process_.start(QIODevice::ReadOnly);
}

void WorkflowRunner::cancel() {
  if (!running()) return;
  cancelled_ = true;
  send_termination();
  const quint64 cancelled_run = run_id_;
  // A coarse timer may fire up to 5 % early; the child is owed its full grace period.
  QTimer::singleShot(CANCEL_KILL_DELAY_MS, Qt::PreciseTimer, this, [this, cancelled_run] {
    if (run_id_ == cancelled_run && running()) kill_child();
  });
}

void WorkflowRunner::read_output() {
  const QByteArray bytes = process_.readAllStandardOutput();
  if (bytes.isEmpty()) return;
  const QString text = decoder_.decode(bytes);
  if (!text.isEmpty()) emit output_received(text);
}

void WorkflowRunner::handle_error(QProcess::ProcessError) {
  const QString message = process_.errorString();
  if (!message.isEmpty()) emit output_received(message + QLatin1Char('\n'));
}

void WorkflowRunner::handle_finished(int exit_code) {
  read_output();
  // The child ended in the middle of a character: show the broken tail like any invalid byte.
  if (decoder_.has_pending_bytes()) {
    decoder_.resetState();
    emit output_received(QString(QChar::ReplacementCharacter));
  }
  emit finished(exit_code == 0 && !cancelled_, exit_code);
}

void WorkflowRunner::send_termination() {
  const qint64 pid = process_.processId();
#ifdef Q_OS_MACOS
  if (pid > 0) {
    QProcess pkill;
    pkill.setProcessChannelMode(QProcess::MergedChannels);
    pkill.start(QStringLiteral("/usr/bin/pkill"),
                {QStringLiteral("-TERM"), QStringLiteral("-P"), QString::number(pid)});
    pkill.waitForFinished(-1);
  }
#endif
#ifdef Q_OS_UNIX
  if (const pid_t group = own_process_group(pid)) {
    ::kill(-group, SIGTERM);
    return;
  }
#else
  Q_UNUSED(pid);
#endif
  process_.terminate();
}

void WorkflowRunner::kill_child() {
#ifdef Q_OS_UNIX
  if (const pid_t group = own_process_group(process_.processId())) ::kill(-group, SIGKILL);
#endif
  process_.kill();
}

}  // namespace video_tools_app
