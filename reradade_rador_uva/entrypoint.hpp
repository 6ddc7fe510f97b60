#pragma once
// Mode dispatch of the one executable: the desktop application (no argument, or videos and
// folders to add to its sources), the analysis and export command (--run-export) and the overlay
// render command (--render-overlays). Only the first argument is looked at, compared exactly.

namespace reradade_rador_uva::entrypoint {

// Returns the process exit status.
int main(int argc, char** argv);

}  // namespace reradade_rador_uva::entrypoint
