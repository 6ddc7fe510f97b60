#pragma once
// The worker threads behind ReviewFrameProvider: a queue of frame reads run by at most two
// threads named "hit-frame-{n}", each with its own reader of the video kept open between jobs.
// A job reads the frame, hands its picture over, then writes the frame file, so that the GUI
// thread neither decodes nor waits for the file. A queued job can be withdrawn by the GUI thread;
// a job the GUI thread waits for goes to the front of the queue and interrupts the running
// prefetches, which are queued again behind it and wait until no such job is left.
//
// Threading: submit(), submit_first() and shutdown() are called on the GUI thread; the extract,
// store and finished callbacks run on a worker thread and must only hand the result on (the
// provider emits a queued signal).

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

class ReviewFrameReader;

// One frame to read. The state changes queued -> running -> finished on a worker, or
// queued -> withdrawn on the GUI thread; whoever wins the change from queued runs it. An
// interrupted job goes from running back to queued.
struct FrameJob {
  enum State : int { queued, running, finished, withdrawn };

  FrameJob(int index, double seconds, QString output, std::uint64_t id, bool urgent = false);

  // Takes a queued job away from the workers; false when one has started it already.
  bool withdraw();

  const int index;
  const double seconds;
  const QString output;
  const std::uint64_t id;
  const bool urgent;  // someone waits for it: it is never interrupted
  std::atomic<int> state{queued};
  // Set by the worker that ran the job: the frame, or the failure.
  std::promise<QImage> promise;
  std::shared_future<QImage> result;
};

class FrameWorkerPool {
 public:
  using Finished = std::function<void(const FrameJob& job, bool ok)>;
  // Reads the job's frame with the worker's reader; throws on failure, and soon after `cancel`
  // turns true. Called on worker threads.
  using Extract = std::function<QImage(ReviewFrameReader& reader, const FrameJob& job,
                                       const std::atomic<bool>& cancel)>;
  // Keeps the picture of a finished job (writes its file); a failure is only reported.
  using Store = std::function<void(const FrameJob& job, const QImage& picture)>;

  FrameWorkerPool(QString source, int workers, Extract extract, Store store, Finished on_finished);
  ~FrameWorkerPool();
  FrameWorkerPool(const FrameWorkerPool&) = delete;
  FrameWorkerPool& operator=(const FrameWorkerPool&) = delete;

  void submit(std::shared_ptr<FrameJob> job);
  // Before every queued prefetch; running prefetches are interrupted and wait until it is read.
  void submit_first(std::shared_ptr<FrameJob> job);
  // Drops the queued jobs (their results fail with ReviewFrameError), stops the running ones
  // (their reads are cancelled) and waits for the workers to end. Idempotent.
  void shutdown();
  int worker_count() const { return static_cast<int>(workers_.size()); }

 private:
  struct Worker {
    QThread* thread = nullptr;
    std::atomic<bool> stop{false};       // read by the running job without the lock
    std::shared_ptr<FrameJob> current;   // guarded by mutex_
  };

  void run(Worker& worker);
  // Puts an interrupted job back behind the urgent jobs at the front. Called with mutex_ held.
  void requeue(std::shared_ptr<FrameJob> job);

  QString source_;
  Extract extract_;
  Store store_;
  Finished on_finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<FrameJob>> queue_;  // guarded by mutex_
  bool stopping_ = false;                        // guarded by mutex_
  int urgent_running_ = 0;                       // guarded by mutex_
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace reradade_rador_uva::hit_editor
