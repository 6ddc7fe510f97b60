/*
 * Runs frame reads on worker threads that share one queue, kept with urgent jobs ahead of
 * prefetches. Each worker claims the front job under mutex_, reads the frame without the lock,
 * then settles the job's promise, stores the picture and reports the end. An interrupted prefetch
 * goes back into the queue with its promise still open.
 */
#include "reradade_rador_uva/hit_editor/frame_worker_pool.hpp"

#include <QThread>
#include <QtDebug>

#include <algorithm>

#include "reradade_rador_uva/hit_editor/review_frame.hpp"

namespace reradade_rador_uva::hit_editor {

// Members are initialised in the order of their declaration, so promise must stay declared before
// result, which takes its future from it.
FrameJob::FrameJob(int index, double seconds, QString output, std::uint64_t id, bool urgent)
    : index(index),
      seconds(seconds),
      output(std::move(output)),
      id(id),
      urgent(urgent),
      result(promise.get_future().share()) {}

// Competes with the claim in run() for the change from queued, so only one side wins. The job
// stays in the queue, where run() skips it, and its promise is left unsettled.
bool FrameJob::withdraw() {
  int expected = queued;
  return state.compare_exchange_strong(expected, withdrawn);
}

FrameWorkerPool::FrameWorkerPool(QString source, int workers, Extract extract, Store store,
                                 Finished on_finished)
    : source_(std::move(source)),
      extract_(std::move(extract)),
      store_(std::move(store)),
      on_finished_(std::move(on_finished)) {
  for (int n = 1; n <= workers; ++n) {
    auto worker = std::make_unique<Worker>();
    // The thread keeps this plain pointer; it stays valid when workers_ grows because the vector
    // moves only the unique_ptr.
    Worker* self = worker.get();
    worker->thread = QThread::create([this, self] { run(*self); });
    // Qt gives the system thread this name when it starts.
    worker->thread->setObjectName(QStringLiteral("hit-frame-%1").arg(n));
    workers_.push_back(std::move(worker));
  }
  for (const auto& worker : workers_) worker->thread->start();
}

FrameWorkerPool::~FrameWorkerPool() { shutdown(); }

void FrameWorkerPool::submit(std::shared_ptr<FrameJob> job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Appending keeps urgent jobs in front only if the job is a prefetch.
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void FrameWorkerPool::submit_first(std::shared_ptr<FrameJob> job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      // Settled at once, because no worker will take the job and a waiting caller would block.
      job->promise.set_exception(
          std::make_exception_ptr(ReviewFrameError("The frame extraction was cancelled.")));
      return;
    }
    // Behind other urgent jobs, before every prefetch.
    const auto first_prefetch = std::find_if(queue_.begin(), queue_.end(),
                                             [](const auto& queued) { return !queued->urgent; });
    // With U for urgent and P for prefetch, adding U2 to U1 P1 P2 gives U1 U2 P1 P2.
    queue_.insert(first_prefetch, std::move(job));
    // The frame someone waits for gets the whole machine: running prefetches stop and are read
    // again once no urgent job is left.
    for (const auto& worker : workers_) {
      if (worker->current && !worker->current->urgent) worker->stop.store(true);
    }
  }
  wake_.notify_all();
}

void FrameWorkerPool::requeue(std::shared_ptr<FrameJob> job) {
  // Without this, neither withdraw() nor the next claim in run() could take the job.
  job->state.store(FrameJob::queued);
  const auto first_prefetch = std::find_if(queue_.begin(), queue_.end(),
                                           [](const auto& queued) { return !queued->urgent; });
  queue_.insert(first_prefetch, std::move(job));
}

void FrameWorkerPool::shutdown() {
  std::deque<std::shared_ptr<FrameJob>> dropped;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
    for (const auto& worker : workers_) worker->stop.store(true);
  }
  wake_.notify_all();
  for (const auto& job : dropped) {
    // False for jobs withdrawn earlier but still in the queue; their promises are left alone.
    if (job->withdraw()) {
      job->promise.set_exception(
          std::make_exception_ptr(ReviewFrameError("The frame extraction was cancelled.")));
    }
  }
  for (const auto& worker : workers_) {
    // Waits without holding mutex_, which the workers need in order to finish. A Worker may be
    // freed only after its thread has ended.
    worker->thread->wait();
    delete worker->thread;
  }
  workers_.clear();
}

void FrameWorkerPool::run(Worker& worker) {
  // The worker's own reader: the video stays open from one job to the next.
  ReviewFrameReader reader(source_);
  for (;;) {
    std::shared_ptr<FrameJob> job;
    {
      std::unique_lock lock(mutex_);
      // While a frame someone waits for is read, prefetches wait.
      wake_.wait(lock, [this] {
        return stopping_ || (!queue_.empty() && (queue_.front()->urgent || urgent_running_ == 0));
      });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      int expected = FrameJob::queued;
      if (!job->state.compare_exchange_strong(expected, FrameJob::running)) continue;
      worker.current = job;
      // Reset under the same lock that publishes current, so a stop request meant for this job
      // cannot be lost, nor one for the previous job hit it.
      worker.stop.store(false);
      if (job->urgent) ++urgent_running_;
    }
    QImage picture;
    std::exception_ptr failure;
    try {
      picture = extract_(reader, *job, worker.stop);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      worker.current.reset();
      // The last urgent read has ended, so all workers held back from prefetches are woken.
      if (job->urgent && --urgent_running_ == 0) wake_.notify_all();
      // Interrupted for a frame someone waits for: this one is read again later.
      if (failure && worker.stop.load() && !stopping_ && !job->urgent) {
        requeue(std::move(job));
        wake_.notify_one();
        continue;
      }
    }
    if (failure) {
      job->promise.set_exception(failure);
      job->state.store(FrameJob::finished);
      on_finished_(*job, false);
      continue;
    }
    // Settled before storing, so a waiting caller gets the picture without the delay of the file.
    // If storing throws a std::exception, it is logged and the job still counts as successful.
    job->promise.set_value(picture);
    try {
      store_(*job, picture);
    } catch (const std::exception& error) {
      qWarning("%s", error.what());
    }
    job->state.store(FrameJob::finished);
    on_finished_(*job, true);
  }
}

}  // namespace reradade_rador_uva::hit_editor
