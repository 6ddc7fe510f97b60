#pragma once
// Runs a program (usually the real executable) and captures what it printed and how it ended.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vz_test {

struct ProcessResult {
  int exit_code = -1;
  bool crashed = false;    // ended by a signal, failed to start or timed out
  std::string standard_output;
  std::string standard_error;

  std::vector<std::string> error_lines() const;  // standard error split at line feeds
  std::string last_error_line() const;            // last non-empty line of standard error
};

struct RunOptions {
  std::optional<QProcessEnvironment> environment;  // the test process's environment when absent
  QString working_directory;                        // the current folder when empty
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

ProcessResult run_program(const QString& program, const QStringList& arguments,
                          const RunOptions& options = {});

// The project's executable (VZ_TEST_BINARY).
QString binary_path();
ProcessResult run_binary(const QStringList& arguments, const RunOptions& options = {});

}  // namespace vz_test
