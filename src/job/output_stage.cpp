/*
 * Runs the file writes of a job and releases their log lines in the order they were handed over.
 * In the pool, each line or file takes a slot at the back of one queue; a finished write fills its
 * slot, and Flush() releases slots from the front until it meets one that is not ready. mutex_
 * guards the queues and counts, and changed_ wakes threads waiting for room, for work or for an
 * idle pool.
 */
#include "job/output_stage.h"

namespace qm {

void DirectStage::Line(std::string line) {
  if (log_) log_->Append(std::move(line));
}

void DirectStage::File(const std::string&, Write write, std::string written, std::string failed) {
  const bool ok = write();
  Line(ok ? std::move(written) : std::move(failed));
}

PoolStage::PoolStage(LogTarget* log, PauseGate& pause, unsigned threads)
    : log_(log), pause_(pause), maxInFlight_(2 * std::size_t{threads ? threads : 1}) {
  for (unsigned i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { Work(); });
}

PoolStage::~PoolStage() {
  Drain();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PoolStage::Line(std::string line) {
  {
    std::lock_guard lock(mutex_);
    slots_.push_back(Slot{true, std::move(line)});
    ++nextSlot_;
  }
  Flush();
}

void PoolStage::File(const std::string& name, Write write, std::string written,
                     std::string failed) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return inFlight_ < maxInFlight_ && !busyNames_.count(name); });
  ++busyNames_[name];
  ++inFlight_;
  slots_.push_back(Slot{});
  tasks_.push_back(Task{nextSlot_++, name, std::move(write), std::move(written), std::move(failed)});
  lock.unlock();
  changed_.notify_all();
}

void PoolStage::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Empty here means stopping, so tasks still queued are run before a thread ends.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    pause_.Checkpoint();
    const bool ok = task.write();
    Complete(task, ok);
  }
}

void PoolStage::Complete(const Task& task, bool ok) {
  {
    std::lock_guard lock(mutex_);
    // The slot is still queued, since Flush() stops at one that is not ready; with firstSlot_ 5,
    // task slot 7 is index 2.
    Slot& slot = slots_[task.slot - firstSlot_];
    slot.line = ok ? task.written : task.failed;
    slot.ready = true;
    if (--busyNames_[task.name] == 0) busyNames_.erase(task.name);
    --inFlight_;
  }
  changed_.notify_all();
  Flush();
}

void PoolStage::Flush() {
  // Held from the pop to the append, so two threads cannot swap lines, while mutex_ stays free
  // during the append.
  std::lock_guard flushing(flushMutex_);
  for (;;) {
    std::string line;
    {
      std::lock_guard lock(mutex_);
      if (slots_.empty() || !slots_.front().ready) return;
      line = std::move(slots_.front().line);
      slots_.pop_front();
      ++firstSlot_;
    }
    if (log_) log_->Append(std::move(line));
  }
}

void PoolStage::Drain() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inFlight_ == 0; });
  }
  // Complete() lowers inFlight_ before it flushes, so the last lines may still be queued here.
  Flush();
}

}  // namespace qm
