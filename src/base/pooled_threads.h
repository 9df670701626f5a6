// Threads kept for the life of the process and lent to one task at a time,
// so that a conversion's writers and loaders do not start and stop threads
// for every job: a window session or a command line that converts many
// archives starts them once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace qm {

// The threads a run asks for: `jobs`, or with 0 one per hardware thread.
unsigned ThreadsFor(unsigned jobs);

// The threads lent to one owner (a pool stage, a prefetcher), used as a
// vector of std::thread would be: Add() runs a body on a thread of its own,
// Join() waits until every body has returned. A lent thread is taken from
// the process's idle threads, or started when none is idle; once its body
// has returned it goes back to them. Everything a body did happens before
// Join() returns. The destructor joins.
class PooledThreads {
 public:
  PooledThreads() = default;
  ~PooledThreads() { Join(); }
  PooledThreads(const PooledThreads&) = delete;
  PooledThreads& operator=(const PooledThreads&) = delete;

  // Runs `body` on another thread. Throws std::system_error when no thread
  // can be had (or std::bad_alloc); bodies already added keep running.
  void Add(std::function<void()> body);
  // Waits until every body added has returned.
  void Join();

  // Threads of the process waiting to be lent (for tests).
  static std::size_t IdleCount();

 private:
  friend class ThreadStore;
  void Finished();

  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t running_ = 0;
};

}  // namespace qm
