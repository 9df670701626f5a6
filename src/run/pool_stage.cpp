#include "run/pool_stage.h"

#include <new>
#include <system_error>

namespace qm {

PoolStage::PoolStage(LogTarget* log, PauseGate& pause, unsigned threads, Discard discard)
    : log_(log),
      pause_(pause),
      discard_(std::move(discard)),
      maxInFlight_(2 * std::size_t{threads ? threads : 1}) {
  try {
    for (unsigned i = 0; i < (threads ? threads : 1); ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  } catch (...) {
    // Threads already started must not outlive a stage that never was.
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) t.join();
    throw;
  }
}

PoolStage::~PoolStage() {
  WaitIdle();
  Flush();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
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

void PoolStage::File(const std::string& name, Write write, std::string written, std::string failed,
                     std::size_t bytes) {
  RaiseWriteError();
  std::unique_lock lock(mutex_);
  workDone_.wait(lock, [&] {
    const bool room =
        inFlight_ == 0 || (inFlight_ < maxInFlight_ && bytesInFlight_ + bytes <= kBytesInFlight);
    return room && !busyNames_.count(name);
  });
  ++busyNames_[name];
  ++inFlight_;
  bytesInFlight_ += bytes;
  slots_.push_back(Slot{});
  tasks_.push_back(
      Task{nextSlot_++, name, std::move(write), std::move(written), std::move(failed), bytes});
  lock.unlock();
  workReady_.notify_one();
}

void PoolStage::Work() {
  for (;;) {
    Task task;
    bool skip = false;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // After a write that ended the job, later files are not started, as
      // on one thread, where the job would have stopped there.
      skip = errorSlot_ != kNone && task.slot > errorSlot_;
    }
    bool ok = false;
    if (!skip) {
      try {
        pause_.Checkpoint();
        ok = RunOutputWrite(task.write);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (task.slot < errorSlot_) {
          errorSlot_ = task.slot;
          writeError_ = std::current_exception();
        }
      }
    }
    // The write and what it holds go before the slot is released.
    task.write = nullptr;
    Complete(task, ok);
  }
}

void PoolStage::Complete(Task& task, bool ok) {
  bool discard = false;
  {
    std::lock_guard lock(mutex_);
    // A file written after the write that ended the job would not exist on
    // one thread.
    discard = ok && Dropped(task.slot);
    Slot& slot = slots_[task.slot - firstSlot_];
    slot.line = ok ? std::move(task.written) : std::move(task.failed);
    slot.ready = true;
    if (--busyNames_[task.name] == 0) busyNames_.erase(task.name);
    --inFlight_;
    bytesInFlight_ -= task.bytes;
  }
  if (discard && discard_) discard_(task.name);
  workDone_.notify_all();
  Flush();
}

void PoolStage::Flush() {
  std::lock_guard flushing(flushMutex_);
  for (;;) {
    std::string line;
    bool dropped = false;
    {
      std::lock_guard lock(mutex_);
      if (slots_.empty() || !slots_.front().ready) return;
      line = std::move(slots_.front().line);
      dropped = Dropped(firstSlot_);
      slots_.pop_front();
      ++firstSlot_;
    }
    if (!log_ || dropped) continue;
    try {
      log_->Append(std::move(line));
    } catch (...) {
      // A log that cannot take a line loses that line, not the job.
    }
  }
}

void PoolStage::RaiseWriteError() {
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    if (!writeError_) return;
    std::swap(error, writeError_);
    // Lines from here on (the job's message) are released again.
    dropUntil_ = nextSlot_;
  }
  std::rethrow_exception(error);
}

void PoolStage::WaitIdle() {
  std::unique_lock lock(mutex_);
  workDone_.wait(lock, [&] { return inFlight_ == 0; });
}

void PoolStage::Drain() {
  WaitIdle();
  Flush();
  RaiseWriteError();
}

}  // namespace qm
