#pragma once
// A small bounded pool for the analysis's data-parallel steps (the soundtrack's level-free pass,
// its short-time spectra): at most four tasks run at once. Results keep the order of the inputs; the call waits for every started task and then rethrows the failure of the
// earliest failed input, so a cancellation raised by a task reaches the caller unchanged.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <sched.h>
#include <thread>
#include <type_traits>
#include <vector>

namespace vezureda_dederoza::detection {

inline constexpr std::size_t MEASUREMENT_POOL_MAX_WORKERS = 4;

// The workers worth starting: the cores this process may run on (a pinned run gets its own count),
// at most MEASUREMENT_POOL_MAX_WORKERS.
inline std::size_t analysis_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(cores, 1)), 1, MEASUREMENT_POOL_MAX_WORKERS);
}

// Calls fn(item) for every item on min(max_workers, items) threads (inline for a single item).
// fn must be safe to call concurrently; items are only read. After a failure no new item is
// started.
template <typename Item, typename Fn>
auto map_bounded(const std::vector<Item>& items, Fn&& fn,
                 std::size_t max_workers = MEASUREMENT_POOL_MAX_WORKERS)
    -> std::vector<std::invoke_result_t<Fn&, const Item&>> {
  using Result = std::invoke_result_t<Fn&, const Item&>;
  std::vector<Result> results;
  results.reserve(items.size());
  const std::size_t workers = std::min(std::max<std::size_t>(1, max_workers), items.size());
  if (workers <= 1) {
    for (const auto& item : items) results.push_back(fn(item));
    return results;
  }

  std::vector<std::optional<Result>> slots(items.size());
  std::vector<std::exception_ptr> failures(items.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    while (!failed.load()) {
      const std::size_t index = next.fetch_add(1);
      if (index >= items.size()) return;
      try {
        slots[index].emplace(fn(items[index]));
      } catch (...) {
        failures[index] = std::current_exception();
        failed.store(true);
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(work);
  }  // joins every worker
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace vezureda_dederoza::detection
