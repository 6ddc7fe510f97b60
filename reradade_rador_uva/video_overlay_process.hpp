#pragma once
// The render's encoder child. It runs with the signals of a fresh process (none blocked, default
// actions), so that a termination request reaches it; on Linux it is also tied to the render
// command's life (PR_SET_PDEATHSIG), so that a render killed hard never leaves an encoder running
// as an orphan. Its messages go to the command's standard error; it reads nothing.
//
// Main thread of the render command only; `request_encoder_stop` may be called from any thread
// (the termination watch's).

#include <string>
#include <vector>

namespace reradade_rador_uva {

// Runs the command (program first, never through a shell) and waits for it; returns its exit
// status, -1 when it ended by a signal. Throws RenderProcessError when it cannot be started, and
// RenderStopped (after killing it) once a stop was requested.
int run_encoder(const std::vector<std::string>& command);

// Stops the running encoder and every later one, for the rest of the process.
void request_encoder_stop();

}  // namespace reradade_rador_uva
