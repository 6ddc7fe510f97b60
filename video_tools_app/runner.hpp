#pragma once
// Runs one child program at a time and streams its merged output as text.
//
// Threading: lives on the user-interface thread; every signal is emitted there from the event
// loop. Nothing blocks except the macOS pkill call inside cancel().

#include <QObject>
#include <QProcess>
#include <QStringConverter>

#include <optional>

#include "video_tools_app/commands.hpp"

namespace video_tools_app {

// UTF-8 decoding of a byte stream that arrives in pieces: invalid bytes become U+FFFD, a
// character split between two pieces is joined.
class Utf8StreamDecoder : public QStringDecoder {
 public:
  Utf8StreamDecoder() : QStringDecoder(QStringConverter::Utf8) {}
  // Bytes of an unfinished character held back for the next piece.
  bool has_pending_bytes() const { return state.remainingChars > 0; }
};

// Time between the termination request of cancel() and the forced kill.
inline constexpr int CANCEL_KILL_DELAY_MS = 2500;

// Asks the child (our own executable) to write every line the moment it is written.
inline constexpr char UNBUFFERED_OUTPUT_VARIABLE[] = "VZ_UNBUFFERED_OUTPUT";

class WorkflowRunner : public QObject {
  Q_OBJECT

 public:
  explicit WorkflowRunner(QObject* parent = nullptr);
  ~WorkflowRunner() override;

  // True while the child is starting or running.
  bool running() const;

  // Starts a run and returns at once. Throws std::runtime_error "A workflow is already
  // running." when one is under way, leaving it untouched.
  void start(const CommandSpec& command);

  // Requests termination now and kills the child 2500 ms later if that same run still lives.
  // On Unix the request also reaches the child's own children (its process group). Does nothing
  // when no run is under way.
  void cancel();

  // The command of the current or last run; absent before the first.
  const std::optional<CommandSpec>& current_command() const { return command_; }

 signals:
  void started(const QString& label);
  // A piece of output (not split or joined into lines), or a process error text ending in "\n".
  void output_received(const QString& text);
  void finished(bool succeeded, int exit_code);

 private:
  void read_output();
  void handle_error(QProcess::ProcessError error);
  void handle_finished(int exit_code);
  void send_termination();
  void kill_child();

  QProcess process_;
  std::optional<CommandSpec> command_;
  bool cancelled_ = false;
  // Counts runs, so that a kill timer armed for one run never touches a later one.
  quint64 run_id_ = 0;
  // One decoder per run: a character split between two reads is joined, not replaced.
  Utf8StreamDecoder decoder_;
};

}  // namespace video_tools_app
