/*
 * Routes three termination signals to one waiting thread for as long as the object lives. The
 * constructor blocks them and starts the waiter, which records the first signal and cancels the
 * subprocesses; the destructor ends the waiter and restores the earlier signal mask. Outside Unix
 * all of it does nothing.
 */
#include "reradade_rador_uva/video_overlay_termination.hpp"

#include "vezureda_dederoza/detection/media/process.hpp"

#ifdef __unix__
#include <pthread.h>

#include <csignal>
#include <cstring>
#endif

namespace reradade_rador_uva {

#ifdef __unix__
namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

static_assert(sizeof(sigset_t) <= 128, "previous_mask_ must hold a sigset_t");

TerminationWatch::TerminationWatch() {
  const sigset_t set = watched_signals();
  sigset_t previous;
  // Must precede the thread, which inherits the mask and needs the signals blocked for `sigwait`.
  // On failure `active_` stays false and the destructor has nothing to undo.
  if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return;
  std::memcpy(previous_mask_, &previous, sizeof previous);
  active_ = true;
  waiter_ = std::thread([this, set] {
    for (;;) {
      int signal_number = 0;
      if (sigwait(&set, &signal_number) != 0) continue;
      if (stopping_.load()) return;
      received_.store(signal_number);
      // Kills the running ffmpeg (its run then throws) and refuses every later child.
      vezureda_dederoza::detection::cancel_active_subprocesses();
      return;
    }
  });
}

TerminationWatch::~TerminationWatch() {
  if (!active_) return;
  if (received_.load() == 0) {
    // Wake the waiter with a signal it is told to ignore.
    stopping_.store(true);
    pthread_kill(waiter_.native_handle(), SIGTERM);
  }
  // Joined before the mask is restored, so the waiter never outlives the members it uses.
  waiter_.join();
  sigset_t previous;
  std::memcpy(&previous, previous_mask_, sizeof previous);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int TerminationWatch::exit_status() const {
  const int signal_number = received_.load();
  // SIGINT, number 2, gives 130.
  return signal_number == SIGTERM ? 0 : 128 + signal_number;
}

#else

TerminationWatch::TerminationWatch() = default;
TerminationWatch::~TerminationWatch() = default;
int TerminationWatch::exit_status() const { return 0; }

#endif

}  // namespace reradade_rador_uva
