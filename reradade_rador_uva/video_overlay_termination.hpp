#pragma once
// Termination requests to the render command (SIGTERM from the desktop application's Cancel,
// SIGINT / SIGHUP from a terminal). Without this the command would die on the spot while its
// ffmpeg child finished the MP4 it had begun: a cut-off video left under the output name, and the
// overlay images left in the temporary folder. While a TerminationWatch lives, those signals are
// taken by one waiting thread instead, which stops every running child (the ffmpeg run then fails
// and its partial output is removed) so that the command can unwind normally.
//
// Create it first thing on the main thread, before any other thread exists: the signals are
// blocked in the creating thread and every thread started after it. No-op outside Unix.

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
  std::atomic<bool> stopping_{false};
  bool active_ = false;
#ifdef __unix__
  unsigned char previous_mask_[128]{};  // sigset_t, kept opaque to keep <csignal> out of here
#endif
  std::thread waiter_;
};

}  // namespace reradade_rador_uva
