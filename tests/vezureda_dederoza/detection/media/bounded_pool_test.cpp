/*
 * Runs map_bounded over numbered items whose uneven sleeps make them finish out of order, then
 * checks the order of the results, the limit on parallel calls and which failure reaches the
 * caller.
 */
#include "vezureda_dederoza/detection/media/bounded_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <stdexcept>

namespace vezureda_dederoza::detection {
namespace {

TEST(BoundedPoolTest, KeepsInputOrderWithAtMostFourAtOnce) {
  std::vector<int> items(23);
  std::iota(items.begin(), items.end(), 0);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const auto results = map_bounded(items, [&](int item) {
    const int now = ++running;
    int seen = most.load();
    // A failed exchange reloads seen, so the loop ends once most holds at least now, and a slower
    // worker cannot lower the recorded peak.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(item % 3 == 0 ? 15 : 2));
    --running;
    return item * 10;
  });
  ASSERT_EQ(results.size(), items.size());
  for (std::size_t index = 0; index < items.size(); ++index) EXPECT_EQ(results[index], items[index] * 10);
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2);
  EXPECT_TRUE(map_bounded(std::vector<int>{}, [](int item) { return item; }).empty());
}

TEST(BoundedPoolTest, RethrowsTheEarliestFailureAfterEveryWorkerStopped) {
  std::vector<int> items(12);
  std::iota(items.begin(), items.end(), 0);
  std::atomic<int> running{0};
  try {
    map_bounded(items, [&](int item) {
      ++running;
      // Item 3 sleeps longest, so item 5 usually throws first, yet the failure expected is the one
      // earliest in input order.
      std::this_thread::sleep_for(std::chrono::milliseconds(item == 3 ? 20 : 1));
      --running;
      if (item == 3 || item == 5) throw std::runtime_error("failed " + std::to_string(item));
      return item;
    });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed 3");
  }
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
