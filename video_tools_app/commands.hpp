#pragma once
// One invocation of a child program: what to start, with which arguments, where.

#include <QString>
#include <QStringList>

#include <optional>

namespace video_tools_app {

// The folder a child run starts in unless the caller names another: the application root.
QString default_working_directory();

// A value: build it once and hand copies around; the runner keeps its own copy.
struct CommandSpec {
  // Short name of the run, handed to WorkflowRunner::started ("Analyzing videos").
  QString label{};
  // Path of the executable.
  QString program{};
  // Passed to the child one by one, never through a shell.
  QStringList arguments{};
  // The file or folder the run is expected to create; for the caller, the runner ignores it.
  std::optional<QString> output_path{};
  QString working_directory = default_working_directory();

  // The program followed by all arguments.
  QStringList command() const;
};

}  // namespace video_tools_app
