/*
 * Runs tasks on worker threads while a shared budget bounds the bytes they hold. Submit() takes a
 * task's bytes before queueing it, and they are given back once it has run or been dropped. A
 * task's exception is kept and thrown on the submitting side by the next Submit() or Wait().
 */
#include "pack/pack_tasks.h"

#include <system_error>

namespace qm {

std::size_t PackBudget::Free() const {
  std::lock_guard lock(mutex_);
  return held_ < limit_ ? limit_ - held_ : 0;
}

void PackBudget::Take(std::size_t bytes, std::size_t own) {
  std::unique_lock lock(mutex_);
  // A request above the limit would wait forever, so it goes ahead once only the caller's own
  // bytes are held. With a limit of 100, 40 held and 30 of them own, a request for 70 waits, as 40
  // is above 30.
  given_.wait(lock, [&] { return held_ <= own || (bytes <= limit_ && held_ <= limit_ - bytes); });
  held_ += bytes;
}

void PackBudget::Give(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes < held_ ? bytes : held_;
  }
  given_.notify_all();
}

// Never waits, so it can push the held bytes above the limit; Free() then gives 0.
void PackBudget::Add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ += bytes;
}

void PackBudget::WaitIdle() {
  std::unique_lock lock(mutex_);
  given_.wait(lock, [&] { return held_ == 0; });
}

PackTasks::PackTasks(unsigned threads, PackBudget& budget) : budget_(budget) {
  if (threads <= 1) return;
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.Add([this] { Work(); });
      ++workers_;
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: tasks then run in Submit()
    }
  }
}

PackTasks::~PackTasks() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const Task& t : queue_) budget_.Give(t.bytes);
    queue_.clear();
  }
  ready_.notify_all();
  threads_.Join();
}

void PackTasks::Run(Task& task) {
  try {
    task.run();
  } catch (...) {
    std::lock_guard lock(mutex_);
    // Only the first error is kept; later ones are dropped.
    if (!error_) error_ = std::current_exception();
  }
  task.run = nullptr;  // what it captured goes before its bytes are given back
  budget_.Give(task.bytes);
}

void PackTasks::Submit(std::function<void()> run, std::size_t bytes, std::size_t own) {
  Rethrow();
  // Bytes the caller already holds pass to the task: with 100 needed and 30 own, 70 are taken here
  // and all 100 given back after the run.
  budget_.Take(bytes - (own < bytes ? own : bytes), own);
  Task task{std::move(run), bytes};
  if (workers_ == 0) {
    Run(task);
    Rethrow();
    return;
  }
  std::unique_lock lock(mutex_);
  // Twice as many tasks as threads keep every thread busy.
  room_.wait(lock, [&] { return inFlight_ < 2 * workers_; });
  ++inFlight_;
  queue_.push_back(std::move(task));
  lock.unlock();
  ready_.notify_one();
}

void PackTasks::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    // After a failure queued tasks are discarded unrun, until Rethrow() clears the error.
    const bool drop = error_ != nullptr;
    lock.unlock();
    if (drop) {
      task.run = nullptr;
      budget_.Give(task.bytes);
    } else {
      Run(task);
    }
    lock.lock();
    // Lowered after the bytes are given back, so when Wait() sees 0 no task still holds any. Both
    // Submit() and Wait() sleep on room_, hence notify_all.
    --inFlight_;
    room_.notify_all();
  }
}

void PackTasks::Rethrow() {
  std::lock_guard lock(mutex_);
  if (error_) {
    std::exception_ptr e = error_;
    // Cleared so that an error is thrown once and later tasks run again.
    error_ = nullptr;
    std::rethrow_exception(e);
  }
}

void PackTasks::Wait() {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return inFlight_ == 0; });
  }
  Rethrow();
}

}  // namespace qm
