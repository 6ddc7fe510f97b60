#include "reradade_rador_uva/hit_editor/review_frame_provider.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "reradade_rador_uva/hit_editor/frame_worker_pool.hpp"
#include "reradade_rador_uva/hit_editor/review_frame.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

std::vector<double> hit_timestamps(const HitEventList& hits) {
  std::vector<double> timestamps;
  timestamps.reserve(hits.size());
  for (const Json& hit : hits) timestamps.push_back(lenient_number(member(hit, "timestamp"), 0.0));
  return timestamps;
}

std::uint64_t next_job_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

ReviewFrameProvider::ReviewFrameProvider(QString source, const HitEventList& hits, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      timestamps_(hit_timestamps(hits)),
      frames_(std::make_unique<QTemporaryDir>(QDir::temp().filePath(
          QStringLiteral("zodezo-hit-frames-XXXXXX")))) {
  if (!frames_->isValid()) {
    qWarning("Could not create a folder for review frames: %s",
             qPrintable(frames_->errorString()));
  }
  const int workers = std::min(REVIEW_FRAME_MAX_WORKERS, std::max(1, hit_count()));
  // The finished signal is emitted on a worker thread and taken up here on the GUI thread.
  connect(this, &ReviewFrameProvider::extraction_done, this, &ReviewFrameProvider::finish_job,
          Qt::QueuedConnection);
  pool_ = std::make_unique<FrameWorkerPool>(
      source_, workers,
      [](ReviewFrameReader& reader, const FrameJob& job, const std::atomic<bool>& cancel) {
        return reader.frame(job.seconds, &cancel);
      },
      [](const FrameJob& job, const QImage& picture) { save_review_frame(picture, job.output); },
      [this](const FrameJob& job, bool ok) { emit extraction_done(job.index, job.id, ok); });
  prefetch(0);
  prefetch(1);
}

ReviewFrameProvider::~ReviewFrameProvider() { close(); }

int ReviewFrameProvider::worker_count() const { return pool_ ? pool_->worker_count() : 0; }

QString ReviewFrameProvider::frames_directory() const { return frames_ ? frames_->path() : QString(); }

QString ReviewFrameProvider::frame_path(int index) const {
  return QDir(frames_directory())
      .filePath(QStringLiteral("hit-%1.png").arg(index, 4, 10, QLatin1Char('0')));
}

std::vector<int> ReviewFrameProvider::pending_indexes() const {
  std::vector<int> indexes;
  for (const auto& [index, job] : jobs_) indexes.push_back(index);
  return indexes;
}

QPixmap ReviewFrameProvider::load(int index, double seconds) {
  // Without its folder there is nowhere to write frames (never the working directory).
  if (closed_ || index < 0 || !frames_->isValid()) return {};
  if (const auto cached = cache_.find(index); cached != cache_.end()) {
    // Prefetched pictures are cached before they are shown, so a cached hit moves the prefetch
    // on as well.
    shown_index_ = index;
    for (const int offset : REVIEW_FRAME_PREFETCH_OFFSETS) prefetch(index + offset);
    return cached->second;
  }

  const QString path = frame_path(index);
  QPixmap picture;
  try {
    std::shared_ptr<FrameJob> job;
    if (const auto pending = jobs_.find(index); pending != jobs_.end()) {
      job = pending->second;
      jobs_.erase(pending);
      // A job no worker has started yet is taken back and read ahead of every other.
      if (job->withdraw()) job.reset();
    } else if (QFileInfo::exists(path)) {
      picture = read_frame(index);
      if (picture.isNull()) return {};
    }
    if (!job && picture.isNull()) {
      job = std::make_shared<FrameJob>(index, seconds, path, next_job_id(), true);
      pool_->submit_first(job);
    }
    // The frame is read on a worker (whose video is already open); this thread only waits for
    // its picture. Rethrows the worker's failure.
    if (job) picture = QPixmap::fromImage(job->result.get());
  } catch (const std::exception& error) {
    // Nothing is cached, so the next visit of this hit tries again.
    qWarning("Could not extract the review frame of hit %d: %s", index + 1, error.what());
    return {};
  }

  if (picture.isNull()) return {};
  shown_index_ = index;
  cache(index, picture);
  for (const int offset : REVIEW_FRAME_PREFETCH_OFFSETS) prefetch(index + offset);
  return picture;
}

void ReviewFrameProvider::cache(int index, const QPixmap& picture) {
  cache_[index] = picture;
  // Each picture holds up to 1280x720 pixels: keep those nearest to the hit on screen; the others
  // are read from their files again when the user comes back to them.
  while (static_cast<int>(cache_.size()) > REVIEW_FRAME_CACHE_LIMIT) {
    const auto farthest = std::max_element(cache_.begin(), cache_.end(), [this](auto& a, auto& b) {
      return std::abs(a.first - shown_index_) < std::abs(b.first - shown_index_);
    });
    cache_.erase(farthest);
  }
}

void ReviewFrameProvider::finish_job(int index, quint64 job_id, bool ok) {
  if (closed_) return;
  const auto found = jobs_.find(index);
  // A job that load() has taken over already is done with.
  if (found != jobs_.end() && found->second->id == job_id) {
    const std::shared_ptr<FrameJob> job = found->second;
    jobs_.erase(found);
    if (ok) cache(index, QPixmap::fromImage(job->result.get()));  // ready: does not block
  }
  emit frame_extracted(index, ok);
}

QPixmap ReviewFrameProvider::read_frame(int index) {
  const QString path = frame_path(index);
  QPixmap picture(path);
  if (picture.isNull()) {
    // An unreadable file would otherwise stop every later visit from extracting it again.
    qWarning("Could not read the review frame %s.", qPrintable(path));
    QFile::remove(path);
  }
  return picture;
}

void ReviewFrameProvider::prefetch(int index) {
  if (closed_ || index < 0 || index >= hit_count() || !frames_->isValid()) return;
  if (cache_.contains(index) || jobs_.contains(index)) return;
  const QString path = frame_path(index);
  if (QFileInfo::exists(path)) return;
  auto job = std::make_shared<FrameJob>(index, timestamp(index), path, next_job_id());
  jobs_.emplace(index, job);
  pool_->submit(std::move(job));
}

void ReviewFrameProvider::close() {
  if (closed_) return;
  closed_ = true;
  pool_->shutdown();
  jobs_.clear();
  cache_.clear();
  if (frames_ && frames_->isValid() && !frames_->remove()) {
    qWarning("Could not delete the review frame folder %s.", qPrintable(frames_->path()));
  }
}

}  // namespace reradade_rador_uva::hit_editor
