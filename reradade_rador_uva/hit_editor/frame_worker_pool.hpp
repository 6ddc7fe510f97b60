#pragma once
// The worker threads behind ReviewFrameProvider: a queue of frame extractions run by at most two
// threads named "hit-frame-{n}". Each job writes the frame file and reads it back into an image, so
// that the GUI thread does not spend the decoding time when the user steps to the hit. A queued
// job can be withdrawn by the GUI thread (to run it itself at once); a job that has started is
// always run to its end.
//
// Threading: submit() and shutdown() are called on the GUI thread; the finished callback runs on
// a worker thread and must only hand the result on (the provider emits a queued signal).

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace reradade_rador_uva::hit_editor {

// One frame to extract. The state changes queued -> running -> finished on a worker, or
// queued -> withdrawn on the GUI thread; whoever wins the change from queued runs it.
struct FrameJob {
  enum State : int { queued, running, finished, withdrawn };

  FrameJob(int index, double seconds, QString source, QString output, std::uint64_t id);

  // Takes a queued job away from the workers; false when one has started it already.
  bool withdraw();

  const int index;
  const double seconds;
  const QString source;
  const QString output;
  const std::uint64_t id;
  std::atomic<int> state{queued};
  // Set by the worker that ran the job: the frame read back from its file, or the failure.
  std::promise<QImage> promise;
  std::shared_future<QImage> result;
};

class FrameWorkerPool {
 public:
  using Finished = std::function<void(const FrameJob& job, bool ok)>;
  // Writes the frame file and returns its picture; throws on failure, and soon after `cancel`
  // turns true. Called on worker threads.
  using Extract = std::function<QImage(const QString& source, double seconds,
                                       const QString& output, const std::atomic<bool>& cancel)>;

  FrameWorkerPool(int workers, Extract extract, Finished on_finished);
  ~FrameWorkerPool();
  FrameWorkerPool(const FrameWorkerPool&) = delete;
  FrameWorkerPool& operator=(const FrameWorkerPool&) = delete;

  void submit(std::shared_ptr<FrameJob> job);
  // Drops the queued jobs (their results fail with ReviewFrameError), asks the running ones to
  // stop (their ffmpeg children are killed) and waits for them to end. Idempotent.
  void shutdown();
  int worker_count() const { return static_cast<int>(threads_.size()); }

 private:
  void run();

  Extract extract_;
  Finished on_finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<FrameJob>> queue_;  // guarded by mutex_
  bool stopping_ = false;                        // guarded by mutex_
  std::atomic<bool> cancel_{false};              // read by running jobs without the lock
  std::vector<QThread*> threads_;
};

}  // namespace reradade_rador_uva::hit_editor
