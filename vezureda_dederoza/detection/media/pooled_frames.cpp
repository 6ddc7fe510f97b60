#include "vezureda_dederoza/detection/media/pooled_frames.hpp"

#include <memory>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"

namespace vezureda_dederoza::detection {
namespace {

struct Run {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last index
  bool read = false;
  // Whether the run's reader, after its last time, would seek for the next run's first time.
  bool seeks_after = true;
};

std::unique_ptr<VideoFrameReader> opened(const std::filesystem::path& path) {
  try {
    return std::make_unique<VideoFrameReader>(path);
  } catch (const MediaError&) {
    // Each time is then read without a picture, as by a single reader that could not open it.
    return nullptr;
  }
}

}  // namespace

void read_frames_in_seek_runs(const std::filesystem::path& path, const std::vector<double>& seconds,
                              std::size_t workers,
                              const std::function<void(VideoFrameReader*, std::size_t)>& read,
                              PooledReadCounts* counts) {
  if (seconds.empty()) return;
  std::vector<Run> runs{{0, seconds.size()}};
  if (workers > 1 && seconds.size() > 1) {
    if (const std::unique_ptr<VideoFrameReader> planner = opened(path)) {
      runs.clear();
      std::size_t begin = 0;
      for (std::size_t i = 1; i < seconds.size(); ++i) {
        if (planner->expects_seek_between(seconds[i - 1], seconds[i])) {
          runs.push_back({begin, i});
          begin = i;
        }
      }
      runs.push_back({begin, seconds.size()});
    }
  }
  if (counts != nullptr) *counts = {runs.size(), 0};

  const auto read_run = [&](std::size_t which) {
    const Run& run = runs[which];
    const std::unique_ptr<VideoFrameReader> reader = opened(path);
    for (std::size_t i = run.begin; i < run.end; ++i) read(reader.get(), i);
    return run.end == seconds.size() || !reader || reader->seeks_for(seconds[run.end]);
  };
  // Every run whose start is confirmed by the run before it holds the single reader's pictures;
  // a run after an unconfirmed boundary is joined to the one before and read again, until all
  // boundaries hold (the first run always starts as the single reader does).
  for (bool first = true;; first = false) {
    std::vector<std::size_t> unread;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!runs[i].read) unread.push_back(i);
    }
    if (counts != nullptr && !first) counts->rereads += unread.size();
    const std::vector<bool> seeks = map_bounded(unread, read_run, workers);
    for (std::size_t i = 0; i < unread.size(); ++i) {
      runs[unread[i]].read = true;
      runs[unread[i]].seeks_after = seeks[i];
    }
    std::vector<Run> joined;
    bool changed = false;
    for (const Run& run : runs) {
      if (!joined.empty() && !joined.back().seeks_after) {
        joined.back() = {joined.back().begin, run.end};
        changed = true;
      } else {
        joined.push_back(run);
      }
    }
    if (!changed) return;
    runs = std::move(joined);
  }
}

}  // namespace vezureda_dederoza::detection
