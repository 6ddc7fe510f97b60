#pragma once
// Still frames of many times read by several readers of one video at once, each picture the very
// one a single reader gives when asked for the same times in the same order.
//
// The times are split into runs that a single reader would reach by separate seeks: it seeks
// whenever the next time lies before the last picture it gave, beyond the stretch of key-frame
// interval it is decoding, or after pictures it skipped; and a reader that has just sought is in
// the state of a freshly opened one. Each run is read by its own reader. The split is planned from
// the index and confirmed after reading: where the run before a boundary leaves its reader
// decoding on instead of seeking, the two runs are joined and read again by one reader.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "vezureda_dederoza/detection/media/frame_reader.hpp"

namespace vezureda_dederoza::detection {

struct PooledReadCounts {
  std::size_t runs = 0;     // runs planned from the index
  std::size_t rereads = 0;  // joined runs read again because a planned boundary did not hold
};

// Calls read(reader, index) for every index of `seconds`, in order within each run, on up to
// `workers` threads (each run opens the video itself; `reader` is null when it cannot be opened,
// as MediaError). read may be called more than once for an index, always from a reader in the
// same state as the single reader at that time; its last call for each index is the one to keep.
// Calls for one index never overlap; calls for different indices may. A failure other than
// MediaError on open (a cancellation among them) passes through once every started run stopped.
void read_frames_in_seek_runs(const std::filesystem::path& path, const std::vector<double>& seconds,
                              std::size_t workers,
                              const std::function<void(VideoFrameReader*, std::size_t)>& read,
                              PooledReadCounts* counts = nullptr);

// fn(reader, seconds) for every time, as a single reader would give it in that order, read by up
// to `workers` readers at once; the results in the order of `seconds`.
template <typename Fn>
auto read_frames_pooled(const std::filesystem::path& path, const std::vector<double>& seconds,
                        std::size_t workers, Fn&& fn, PooledReadCounts* counts = nullptr)
    -> std::vector<std::invoke_result_t<Fn&, VideoFrameReader*, double>> {
  using Result = std::invoke_result_t<Fn&, VideoFrameReader*, double>;
  std::vector<std::optional<Result>> slots(seconds.size());
  read_frames_in_seek_runs(
      path, seconds, workers,
      [&](VideoFrameReader* reader, std::size_t index) { slots[index] = fn(reader, seconds[index]); },
      counts);
  std::vector<Result> results;
  results.reserve(slots.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace vezureda_dederoza::detection
