/*
 * Supplies a run's default folder from runtime_paths and joins program and arguments into one
 * list, program first.
 */
#include "video_tools_app/commands.hpp"

#include "video_tools_app/runtime_paths.hpp"

namespace video_tools_app {

QString default_working_directory() { return runtime_paths::video_tools_resource_directory(); }

QStringList CommandSpec::command() const {
  QStringList all{program};
  all += arguments;
  return all;
}

}  // namespace video_tools_app
