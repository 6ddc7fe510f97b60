#pragma once
// The review frames of one video's hits, read ahead of the user. A small pool of worker threads
// ("hit-frame-1", ...), each with the video open, reads the frames of the hits around the one
// shown; the GUI thread turns each into a cached picture when the job's queued signal arrives.
// Frame i is also kept as the file "hit-{i:04d}.png" in a temporary folder, read back when the
// picture has left the cache. A frame not read yet is read on a worker ahead of the others while
// the GUI thread waits for it; the GUI thread never decodes.
//
// Threading: every member is called on the GUI thread (the thread that created the provider).
// Workers touch neither the picture cache nor the job table; a job's image travels in the job's
// shared future, and the queued signal only names the job.

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::hit_editor {

class FrameWorkerPool;
struct FrameJob;

inline constexpr int REVIEW_FRAME_MAX_WORKERS = 2;
// Pictures kept in memory at most, those nearest to the last one loaded.
inline constexpr int REVIEW_FRAME_CACHE_LIMIT = 24;
// Prefetch reach around the frame just shown, nearest first.
inline constexpr int REVIEW_FRAME_PREFETCH_OFFSETS[] = {1, -1, 2, -2};

class ReviewFrameProvider : public QObject {
  Q_OBJECT

 public:
  // Starts extracting the frames of the first two hits at once. Each hit's frame is taken at its
  // "timestamp" (0.0 when missing).
  ReviewFrameProvider(QString source, const HitEventList& hits, QObject* parent = nullptr);
  ~ReviewFrameProvider() override;

  // The picture of hit `index`: from the cache, else from its file, else from a worker (waiting
  // for its running read, or having one read it first). An empty picture when the frame cannot
  // be read; nothing is cached then, so the next call tries again. Queues the reading of the hits
  // up to two positions away.
  QPixmap load(int index, double seconds);

  // Ends the workers (queued reads are dropped, running ones cancelled and waited for, so that
  // closing never waits for a slow read) and deletes the folder. Only the first call does
  // anything; afterwards load() gives empty pictures.
  void close();
  bool is_closed() const { return closed_; }

  const QString& source() const { return source_; }
  int hit_count() const { return static_cast<int>(timestamps_.size()); }
  double timestamp(int index) const { return timestamps_.at(static_cast<std::size_t>(index)); }
  int worker_count() const;
  QString frames_directory() const;
  QString frame_path(int index) const;
  bool is_cached(int index) const { return cache_.contains(index); }
  // Hits whose extraction is queued or running, ascending.
  std::vector<int> pending_indexes() const;

 signals:
  // A worker has written (ok) or failed to write the frame file of a hit. Emitted on the GUI
  // thread after the job has left the job table.
  void frame_extracted(int index, bool ok);
  // Internal: emitted on the worker thread that ran the job, connected queued to finish_job.
  void extraction_done(int index, quint64 job_id, bool ok);

 private:
  void prefetch(int index);
  void finish_job(int index, quint64 job_id, bool ok);
  QPixmap read_frame(int index);
  void cache(int index, const QPixmap& picture);

  QString source_;
  std::vector<double> timestamps_;
  std::unique_ptr<QTemporaryDir> frames_;
  std::map<int, QPixmap> cache_;
  std::map<int, std::shared_ptr<FrameJob>> jobs_;
  std::unique_ptr<FrameWorkerPool> pool_;
  int shown_index_ = 0;  // the last hit whose picture load() gave
  bool closed_ = false;
};

}  // namespace reradade_rador_uva::hit_editor
