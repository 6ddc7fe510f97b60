#pragma once
// Tracked child processes: every ffmpeg/ffprobe child of the analysis runs through this runner,
// which keeps a registry of running children (one lock) and a process-wide cancellation flag.
// Safe to call from the analysis thread and from worker threads at the same time.

#include <chrono>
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

struct SubprocessOptions {
  std::optional<std::string> input;  // written to the child's standard input
  bool capture_output = true;        // both outputs to pipes
  bool check = false;                // raise CommandFailed on a non-zero exit
  std::optional<std::chrono::milliseconds> timeout;
};

struct CompletedProcess {
  std::vector<std::string> command;
  int exit_status = 0;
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

// A child ended with a non-zero status while check was requested; what() is the raw summary.
class CommandFailed : public AnalysisError {
 public:
  CommandFailed(CompletedProcess result, const std::string& message)
      : AnalysisError(message), result_(std::move(result)) {}
  const CompletedProcess& result() const { return result_; }

 private:
  CompletedProcess result_;
};

class SubprocessTimeout : public AnalysisError {
 public:
  SubprocessTimeout(CompletedProcess partial, const std::string& message)
      : AnalysisError(message), partial_(std::move(partial)) {}
  const CompletedProcess& partial() const { return partial_; }

 private:
  CompletedProcess partial_;
};

CompletedProcess run_subprocess(const std::vector<std::string>& command,
                                const SubprocessOptions& options = {});

// Standard output as text; a failure becomes an AnalysisError with the child's error text.
std::string run_command(const std::vector<std::string>& command);
// Standard output as raw bytes.
std::string run_command_bytes(const std::vector<std::string>& command);

void cancel_active_subprocesses();
void reset_subprocess_cancellation();

}  // namespace vezureda_dederoza::detection
