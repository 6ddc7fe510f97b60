#pragma once
// The desktop application's start: the Qt application with its names, icon, font and theme, the
// main window, the tutorial and the missing-tools warning, then the event loop.

#include <QStringList>

namespace reradade_rador_uva::ui {

// Returns the process exit code. `argc` must outlive the call (Qt keeps a reference). Video files
// and folders named on the command line are added to the sources as a drop would add them.
int run(int& argc, char** argv);

// The arguments of a desktop start that name existing files or folders, in order.
QStringList command_line_sources(const QStringList& arguments);

}  // namespace reradade_rador_uva::ui
