#pragma once
// Termination requests to the render command (SIGTERM from the desktop application's Cancel,
// SIGINT / SIGHUP from a terminal). Without this the command would die on the spot while its
// ffmpeg child finished the MP4 it had begun, and the overlay images would stay in the temporary
// folder. While a TerminationWatch lives, those signals are caught by a handler that only wakes
// one waiting thread, which stops every running child (the ffmpeg run then fails and its partial
// output is removed) so that the command can unwind normally.
//
// The signals are caught, not blocked: a blocked mask is inherited by every child, and an encoder
// started with SIGTERM blocked would ignore the very request meant to stop it. Children start
// with the default actions (exec resets caught signals). No-op outside Unix.

#include <atomic>
#include <thread>

namespace reradade_rador_uva {

class TerminationWatch {
 public:
  TerminationWatch();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // The signal number received, 0 while none came. Any thread.
  int received() const { return received_.load(); }
  // The exit status after a termination request: 0 for SIGTERM (the requested, clean end the
  // desktop application counts as "Cancelled"), 128 + the number for the others.
  int exit_status() const;

 private:
  std::atomic<int> received_{0};
  bool active_ = false;
  std::thread waiter_;
};

}  // namespace reradade_rador_uva
