#pragma once
// Tracked child processes: every ffmpeg/ffprobe child of the analysis runs through this runner,
// which keeps a registry of running children (one lock) and a process-wide cancellation flag.
// Safe to call from the analysis thread and from worker threads at the same time; each call owns
// its child for its whole life, and cancellation reaches children of every thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {

// The cancellation flag stopped a child: "Media analysis was cancelled."
class SubprocessCancelled : public AnalysisError {
 public:
  SubprocessCancelled() : AnalysisError("Media analysis was cancelled.") {}
};

// Receives a child's standard output piece by piece, in order, as it arrives. Called on the
// thread that runs the child. May throw; the child is then killed and the exception passes on.
using OutputConsumer = std::function<void(const char* data, std::size_t size)>;

struct SubprocessOptions {
  std::optional<std::string> input;  // written to the child's standard input, which is then closed
  bool capture_output = true;        // both outputs to pipes; otherwise they go to ours
  bool check = false;                // raise CommandFailed on a non-zero exit
  std::optional<std::chrono::milliseconds> timeout;
  // When set (and capturing), standard output goes here instead of CompletedProcess::output, so a
  // large output is never held in memory twice.
  OutputConsumer on_output;
  // Windows only: process creation flags; absent means "no console window".
  std::optional<unsigned long> creation_flags;
};

struct CompletedProcess {
  std::vector<std::string> command;
  int exit_status = 0;       // -1 when the child was ended by a signal
  std::string output;        // standard output bytes
  std::string error_output;  // standard error bytes
};

// The program could not be started (not found or not executable).
class ExecutableNotFound : public AnalysisError {
 public:
  explicit ExecutableNotFound(const std::string& program)
      : AnalysisError("Missing required executable: " + program), program_(program) {}
  const std::string& program() const { return program_; }

 private:
  std::string program_;
};

// A child ended with a non-zero status while check was requested. run_subprocess gives a raw
// summary as the message; the command helpers give the user-facing message.
class CommandFailed : public AnalysisError {
 public:
  CommandFailed(CompletedProcess result, const std::string& message)
      : AnalysisError(message), result_(std::move(result)) {}
  const CompletedProcess& result() const { return result_; }

 private:
  CompletedProcess result_;
};

// The time-out passed; the child was killed and the output it had written is kept.
class SubprocessTimeout : public AnalysisError {
 public:
  SubprocessTimeout(CompletedProcess partial, const std::string& message)
      : AnalysisError(message), partial_(std::move(partial)) {}
  const CompletedProcess& partial() const { return partial_; }

 private:
  CompletedProcess partial_;
};

// Runs the command (program first, searched on PATH; never through a shell) and waits for it.
// Throws SubprocessCancelled, ExecutableNotFound, SubprocessTimeout, or CommandFailed (check).
CompletedProcess run_subprocess(const std::vector<std::string>& command,
                                const SubprocessOptions& options = {});

// Standard output as text (the system's text encoding turned into UTF-8). A non-zero exit
// becomes a CommandFailed whose message is the child's trimmed error output, else its trimmed
// standard output, else "Command failed: {command}".
std::string run_command(const std::vector<std::string>& command);
// Standard output as raw bytes. A non-zero exit becomes a CommandFailed whose message is the
// child's error output (UTF-8, trimmed), else "Command failed: {command}".
std::string run_command_bytes(const std::vector<std::string>& command);
// run_command_bytes with the output handed to `consume` as it arrives instead of collected.
void run_command_streamed(const std::vector<std::string>& command, const OutputConsumer& consume);

// Sets the cancellation flag and kills every running child, from any thread. Every child started
// afterwards fails before it starts, until reset_subprocess_cancellation().
void cancel_active_subprocesses();
void reset_subprocess_cancellation();
// Whether that flag is set. The in-process media work (decoding, frame reading) polls it and then
// fails with SubprocessCancelled, as a child would.
bool media_cancellation_requested();

}  // namespace vezureda_dederoza::detection
