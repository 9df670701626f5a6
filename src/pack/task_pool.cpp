/*
 * Runs submitted tasks on worker threads, in the order queued, or in the caller when there are
 * none. Submit() counts a task and its bytes in, a worker counts them out, and Wait() blocks until
 * none is in flight. One mutex guards the queue, the counts and the kept exception.
 */
#include "pack/task_pool.h"

#include <system_error>

namespace qm {

TaskPool::TaskPool(unsigned threads, std::size_t bytesInFlight) : budget_(bytesInFlight) {
  if (threads <= 1) return;
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: tasks then run in Submit()
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TaskPool::Run(Task& task) {
  try {
    task.run();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::current_exception();
  }
}

void TaskPool::Submit(std::function<void()> run, std::size_t bytes) {
  Task task{std::move(run), bytes};
  if (threads_.empty()) {
    Run(task);
    return;
  }
  std::unique_lock lock(mutex_);
  // With a budget of 100 and 60 in flight, a task of 50 waits for room; one of 150 waits until
  // nothing is in flight.
  room_.wait(lock, [&] { return inFlight_ == 0 || bytes_ + bytes <= budget_; });
  // Twice as many tasks as threads keep every thread busy.
  room_.wait(lock, [&] { return inFlight_ < 2 * threads_.size(); });
  ++inFlight_;
  bytes_ += bytes;
  queue_.push_back(std::move(task));
  lock.unlock();
  ready_.notify_one();
}

void TaskPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping ends a worker only once the queue is empty, so the destructor still runs what was
    // queued.
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Run(task);
    task.run = nullptr;  // what it captured goes before its bytes are given back
    lock.lock();
    --inFlight_;
    bytes_ -= task.bytes;
    room_.notify_all();
  }
}

void TaskPool::Wait() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return inFlight_ == 0; });
  if (error_) {
    std::exception_ptr e = error_;
    // Cleared so that the next Wait() does not throw it again.
    error_ = nullptr;
    std::rethrow_exception(e);
  }
}

}  // namespace qm
