/*
 * Carries a termination signal from its handler through a pipe to a waiting thread, which can do
 * the work a handler must not. The handler writes the signal number as one byte; the thread stores
 * it and then stops the children. The pipe ends and previous actions are kept once per process, so
 * only one watch may live at a time.
 */
#include "reradade_rador_uva/video_overlay_termination.hpp"

#include "reradade_rador_uva/video_overlay_process.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

#ifdef __unix__
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace reradade_rador_uva {

#ifdef __unix__
namespace {

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the wake-up pipe, for the handler; -1 while no watch lives.
std::atomic<int> wake_fd{-1};
int read_fd = -1;
struct sigaction previous_actions[3];

// Async-signal-safe: one byte naming the signal into the pipe.
void on_signal(int signal_number) {
  const int saved = errno;
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationWatch::TerminationWatch() {
  int fds[2];
  // Without a pipe the watch stays inactive and the signal actions remain unchanged.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_fd = fds[0];
  // Stored before the handlers go in, so that the first signal already finds the pipe.
  wake_fd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    ::sigaction(kWatchedSignals[i], &action, &previous_actions[i]);
  }
  active_ = true;
  waiter_ = std::thread([this] {
    for (;;) {
      unsigned char byte = 0;
      const ssize_t got = ::read(read_fd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == 0) return;  // the watch ends
      received_.store(byte);
      // Kills the running ffmpeg (its run then throws) and refuses every later child.
      request_encoder_stop();
      vezureda_dederoza::detection::cancel_active_subprocesses();
      return;
    }
  });
}

TerminationWatch::~TerminationWatch() {
  if (!active_) return;
  // The old actions return first, so that later signals no longer reach the pipe about to be
  // closed.
  for (std::size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    ::sigaction(kWatchedSignals[i], &previous_actions[i], nullptr);
  }
  const int fd = wake_fd.exchange(-1);
  // Zero is no signal number, so it tells the thread to end. If a signal has already ended it, the
  // byte stays unread and join still returns.
  const unsigned char stop = 0;
  [[maybe_unused]] const ssize_t written = ::write(fd, &stop, 1);
  waiter_.join();
  ::close(fd);
  ::close(read_fd);
  read_fd = -1;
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
