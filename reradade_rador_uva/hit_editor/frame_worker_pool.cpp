/*
 * Runs frame extractions on threads that share one locked queue and delivers each outcome through
 * the job's promise before calling the finished callback. A job's atomic state decides who owns
 * its promise: the worker that moves it from queued to running, or the caller whose withdraw()
 * succeeds. Shutdown closes the queue, fails what is still waiting in it, signals the running jobs
 * and joins the threads.
 */
#include "reradade_rador_uva/hit_editor/frame_worker_pool.hpp"

#include <QThread>

#include "reradade_rador_uva/hit_editor/review_frame.hpp"

namespace reradade_rador_uva::hit_editor {

// The result is initialised from the promise, so the promise must stay declared before it in the
// struct.
FrameJob::FrameJob(int index, double seconds, QString source, QString output, std::uint64_t id)
    : index(index),
      seconds(seconds),
      source(std::move(source)),
      output(std::move(output)),
      id(id),
      result(promise.get_future().share()) {}

bool FrameJob::withdraw() {
  int expected = queued;
  return state.compare_exchange_strong(expected, withdrawn);
}

FrameWorkerPool::FrameWorkerPool(int workers, Extract extract, Finished on_finished)
    : extract_(std::move(extract)), on_finished_(std::move(on_finished)) {
  for (int n = 1; n <= workers; ++n) {
    QThread* thread = QThread::create([this] { run(); });
    // Qt gives the system thread this name when it starts.
    thread->setObjectName(QStringLiteral("hit-frame-%1").arg(n));
    threads_.push_back(thread);
    thread->start();
  }
}

FrameWorkerPool::~FrameWorkerPool() { shutdown(); }

void FrameWorkerPool::submit(std::shared_ptr<FrameJob> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void FrameWorkerPool::shutdown() {
  std::deque<std::shared_ptr<FrameJob>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Both conditions matter: a pool created with no workers has no threads, yet its first
    // shutdown must still fail the queued jobs.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
  }
  cancel_.store(true);
  wake_.notify_all();
  for (const auto& job : dropped) {
    // A job withdrawn earlier stays in the queue, and its promise belongs to whoever withdrew it,
    // so it is passed over here.
    if (job->withdraw()) {
      job->promise.set_exception(
          std::make_exception_ptr(ReviewFrameError("The frame extraction was cancelled.")));
    }
  }
  for (QThread* thread : threads_) {
    thread->wait();
    delete thread;
  }
  threads_.clear();
}

void FrameWorkerPool::run() {
  for (;;) {
    std::shared_ptr<FrameJob> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    int expected = FrameJob::queued;
    // Losing this exchange means the job was withdrawn while it waited; it is skipped without a
    // callback.
    if (!job->state.compare_exchange_strong(expected, FrameJob::running)) continue;
    bool ok = true;
    try {
      job->promise.set_value(extract_(job->source, job->seconds, job->output, cancel_));
    } catch (...) {
      ok = false;
      job->promise.set_exception(std::current_exception());
    }
    // Stored after the promise is set, so whoever reads this state finds the result ready.
    job->state.store(FrameJob::finished);
    on_finished_(*job, ok);
  }
}

}  // namespace reradade_rador_uva::hit_editor
