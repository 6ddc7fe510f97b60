#include "reradade_rador_uva/entrypoint.hpp"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "reradade_rador_uva/ui/desktop_app.hpp"
#include "reradade_rador_uva/video_overlay.hpp"
#include "vezureda_dederoza/timer_exporter.hpp"

namespace reradade_rador_uva::entrypoint {
namespace {

int run_export(int argc, char** argv, const std::vector<std::string>& arguments) {
  // A core application only: the command must run without a display.
  QCoreApplication app(argc, argv);
  return vezureda_dederoza::timer_exporter::main(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string mode = arguments.empty() ? std::string() : arguments.front();
  if (mode == "--run-export") {
    return run_export(argc, argv, {arguments.begin() + 1, arguments.end()});
  }
  // The render command creates its own off-screen GUI application.
  if (mode == "--render-overlays") {
    return reradade_rador_uva::video_overlay::main({arguments.begin() + 1, arguments.end()});
  }
  // The desktop application; any further arguments are videos or folders to add.
  return reradade_rador_uva::ui::run(argc, argv);
}

}  // namespace reradade_rador_uva::entrypoint
