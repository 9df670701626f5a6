// The process's lent threads: bodies run on other threads, Join() waits for
// them, and threads go back to be lent again instead of ending.
#include "base/pooled_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace qm {
namespace {

TEST(PooledThreadsTest, JoinWaitsForEveryBodyAndSeesWhatItDid) {
  std::vector<int> results(6, 0);
  std::atomic<int> started{0};
  PooledThreads threads;
  for (int i = 0; i < 6; ++i) {
    threads.Add([&, i] {
      ++started;
      // The bodies meet, so each has a thread of its own.
      while (started.load() < 6) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(i));
      results[static_cast<std::size_t>(i)] = i + 1;  // plain writes, read after Join
    });
  }
  threads.Join();
  EXPECT_EQ(results, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  threads.Join();  // nothing left to wait for
}

TEST(PooledThreadsTest, ThreadsAreLentAgainInsteadOfStartedAnew) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  const auto round = [&] {
    PooledThreads threads;
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) {
      threads.Add([&] {
        ++started;
        while (started.load() < 4) std::this_thread::yield();
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
    }
  };  // the destructor joins
  round();
  const std::size_t first = seen.size();
  EXPECT_EQ(first, 4u);
  EXPECT_GE(PooledThreads::IdleCount(), 4u);
  for (int i = 0; i < 20; ++i) round();
  // Twenty more rounds of four ran on the threads of the first.
  EXPECT_EQ(seen.size(), first);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace qm
