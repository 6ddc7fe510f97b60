#pragma once
// Mode dispatch of the one executable: the desktop application, --run-export, --render-overlays.

#include <optional>
#include <string>
#include <vector>

namespace reradade_rador_uva::entrypoint {

int main(int argc, char** argv);

}  // namespace reradade_rador_uva::entrypoint
