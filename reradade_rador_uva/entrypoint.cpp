#include "reradade_rador_uva/entrypoint.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include <iostream>
#include <string>
#include <vector>

#include "vezureda_dederoza/timer_exporter.hpp"

namespace reradade_rador_uva::entrypoint {
namespace {

constexpr const char* kProductName = "Vuzudera Zodezo";

int run_export(int argc, char** argv, const std::vector<std::string>& arguments) {
  // A core application only: the command must run without a display.
  QCoreApplication app(argc, argv);
  return vezureda_dederoza::timer_exporter::main(arguments);
}

int run_render_overlays() {
  std::cerr << "usage: vuzudera-zodezo --render-overlays MANIFEST\n"
            << "vuzudera-zodezo --render-overlays: error: overlay rendering is not available yet"
            << std::endl;
  return 2;
}

int run_desktop(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kProductName));
  QLabel window(QString::fromUtf8(kProductName));
  window.setAlignment(Qt::AlignCenter);
  window.setWindowTitle(QString::fromUtf8(kProductName));
  window.resize(480, 240);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string mode = arguments.empty() ? std::string() : arguments.front();
  if (mode == "--run-export") {
    return run_export(argc, argv, {arguments.begin() + 1, arguments.end()});
  }
  if (mode == "--render-overlays") return run_render_overlays();
  return run_desktop(argc, argv);
}

}  // namespace reradade_rador_uva::entrypoint
