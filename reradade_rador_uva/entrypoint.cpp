#include "reradade_rador_uva/entrypoint.hpp"

#include <QApplication>
#include <QLabel>

#include <iostream>

#include "vezureda_dederoza/timer_exporter.hpp"

namespace reradade_rador_uva::entrypoint {

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!arguments.empty() && arguments.front() == "--run-export") {
    return vezureda_dederoza::timer_exporter::main({arguments.begin() + 1, arguments.end()});
  }
  if (!arguments.empty() && arguments.front() == "--render-overlays") {
    std::cerr << "usage: vuzudera-zodezo --render-overlays MANIFEST\n"
              << "error: overlay rendering is not available yet." << std::endl;
    return 2;
  }
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Vuzudera Zodezo"));
  window.setWindowTitle(QStringLiteral("Vuzudera Zodezo"));
  window.resize(480, 240);
  window.show();
  return app.exec();
}

}  // namespace reradade_rador_uva::entrypoint
