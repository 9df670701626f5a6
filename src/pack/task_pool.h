// Independent work (decoding an original picture, reading its replacement,
// re-encoding and deflating) on a few threads, with the memory the waiting
// and running tasks hold bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class TaskPool {
 public:
  // threads <= 1, or no thread to be had: every task runs inside Submit().
  TaskPool(unsigned threads, std::size_t bytesInFlight);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Waits until the tasks in flight hold less than the budget (one task is
  // always let through, whatever its size), then queues `task`, which holds
  // `bytes` until it has run. An exception a task throws is kept and
  // rethrown by Wait(); later tasks still run.
  void Submit(std::function<void()> task, std::size_t bytes);
  // Returns once every task has run; rethrows the first exception.
  void Wait();

 private:
  struct Task {
    std::function<void()> run;
    std::size_t bytes = 0;
  };
  void Work();
  void Run(Task& task);

  std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable ready_;  // workers: a task, or stopping
  std::condition_variable room_;   // Submit and Wait: room, or idle
  std::deque<Task> queue_;
  std::size_t inFlight_ = 0;
  std::size_t bytes_ = 0;
  std::exception_ptr error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qm
