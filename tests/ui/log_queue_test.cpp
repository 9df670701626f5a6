// The hand-over of log lines from a worker thread to the interface thread.
#include "ui/log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qm::ui {
namespace {

TEST(LogQueueTest, WorkerNeverWaitsAndLinesArriveInOrderAfterOneWake) {
  std::atomic<int> wakes{0};
  auto queue = std::make_shared<LogQueue>([&] { wakes.fetch_add(1); });

  // The interface thread takes nothing while the worker runs: a hand-over
  // that waited for it would never let join() return.
  constexpr int kLines = 20000;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) queue->Append("line " + std::to_string(i));
  });
  worker.join();
  // One wake-up stood for the whole burst.
  EXPECT_EQ(wakes.load(), 1);

  const std::vector<std::string> taken = queue->Take();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(taken[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  }
  EXPECT_TRUE(queue->Take().empty());

  // Taken once, the next line wakes the window again.
  queue->Append("after");
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(queue->Take(), std::vector<std::string>{"after"});
}

TEST(LogQueueTest, DetachedQueueDropsLinesAndNeverWakesAgain) {
  std::atomic<int> wakes{0};
  auto queue = std::make_shared<LogQueue>([&] { wakes.fetch_add(1); });
  queue->Append("queued before detach");
  queue->Detach();
  EXPECT_FALSE(queue->Attached());
  // The worker may still be running after the window has gone.
  std::thread worker([queue] {
    for (int i = 0; i < 1000; ++i) queue->Append("late");
  });
  worker.join();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(queue->Take().empty());
  // With no delivery pending, a detached queue still wakes no one.
  queue->Append("later");
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(queue->Take().empty());
}

}  // namespace
}  // namespace qm::ui
