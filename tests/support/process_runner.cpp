/*
 * Programs are run to completion through QProcess, and a failed start or a timeout is reported in
 * the ProcessResult instead of being thrown. The project's own executable takes the same path as
 * any other program.
 */
#include "support/process_runner.hpp"

#include <QProcess>

namespace vz_test {

std::vector<std::string> ProcessResult::error_lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line feed adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
  // "" and "b".
  while (start < standard_error.size()) {
    size_t end = standard_error.find('\n', start);
    if (end == std::string::npos) end = standard_error.size();
    lines.push_back(standard_error.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ProcessResult::last_error_line() const {
  const std::vector<std::string> lines = error_lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->empty()) return *it;
  }
  return {};
}

ProcessResult run_program(const QString& program, const QStringList& arguments,
                          const RunOptions& options) {
  QProcess process;
  if (options.environment) process.setProcessEnvironment(*options.environment);
  if (!options.working_directory.isEmpty()) process.setWorkingDirectory(options.working_directory);
  process.start(program, arguments);
  ProcessResult result;
  // With no process there is no output, so Qt's error text stands in for standard error and
  // exit_code stays -1.
  if (!process.waitForStarted()) {
    result.crashed = true;
    result.standard_error = process.errorString().toStdString();
    return result;
  }
  // Gives the program end-of-file on standard input, so one that reads it does not wait until the
  // timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(static_cast<int>(options.timeout.count()))) {
    // The second wait lets the killed process end before its status is read; whatever it printed
    // earlier is still collected below.
    process.kill();
    process.waitForFinished();
    result.crashed = true;
  }
  result.standard_output = process.readAllStandardOutput().toStdString();
  result.standard_error = process.readAllStandardError().toStdString();
  if (process.exitStatus() != QProcess::NormalExit) result.crashed = true;
  result.exit_code = process.exitCode();
  return result;
}

QString binary_path() { return QStringLiteral(VZ_TEST_BINARY); }

ProcessResult run_binary(const QStringList& arguments, const RunOptions& options) {
  return run_program(binary_path(), arguments, options);
}

}  // namespace vz_test
