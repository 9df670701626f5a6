// The memory a pack holds, and its work on the process's kept threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "base/pooled_threads.h"

namespace qm {

struct PackOptions;

// One budget over what a pack holds at once: the entry the plan has loaded,
// and everything a task holds (entry data, the original's pictures, the
// replacement, what it encodes, what verification reads back). Held bytes
// stay within the limit, except that one holder is always let in alone,
// however large: what one thread would hold.
class PackBudget {
 public:
  explicit PackBudget(std::size_t limit) : limit_(limit) {}
  PackBudget(const PackBudget&) = delete;
  PackBudget& operator=(const PackBudget&) = delete;

  std::size_t limit() const { return limit_; }
  // What is not held now; another thread may only give bytes back.
  std::size_t Free() const;
  // Waits until `bytes` more fit beside what is held, or until nothing but
  // `own` (bytes the caller holds already) is held; then counts them.
  void Take(std::size_t bytes, std::size_t own = 0);
  void Give(std::size_t bytes);
  // Counts bytes already in hand, whether or not they fit.
  void Add(std::size_t bytes);
  // Waits until nothing is held.
  void WaitIdle();

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable given_;
  std::size_t held_ = 0;
};

// Independent tasks (comparing, re-encoding, reading back) on the kept
// threads of base/pooled_threads, or on the caller's thread when there is
// one thread or none to be had. A task is queued once its bytes are taken
// from the budget and gives them back once it has run. The first exception
// a task throws is rethrown by Wait(); the tasks queued after it are
// dropped, so a stop request ends the work after the tasks in hand.
class PackTasks {
 public:
  PackTasks(unsigned threads, PackBudget& budget);
  ~PackTasks();
  PackTasks(const PackTasks&) = delete;
  PackTasks& operator=(const PackTasks&) = delete;

  // `bytes` is what the task holds, `own` the part of it the caller has
  // taken from the budget already (and hands over to the task).
  void Submit(std::function<void()> task, std::size_t bytes, std::size_t own = 0);
  // Returns once every queued task has run or been dropped; rethrows the
  // first exception.
  void Wait();

 private:
  struct Task {
    std::function<void()> run;
    std::size_t bytes = 0;
  };
  void Work();
  void Run(Task& task);
  void Rethrow();

  PackBudget& budget_;
  std::size_t workers_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;  // workers: a task, or stopping
  std::condition_variable room_;   // Submit and Wait: room in the queue, or idle
  std::deque<Task> queue_;
  std::size_t inFlight_ = 0;
  std::exception_ptr error_;
  bool stopping_ = false;
  PooledThreads threads_;  // last: joined before the rest goes
};

}  // namespace qm
