#include "run/pool_stage.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace qm {

PoolStage::PoolStage(ConvertJob& job, unsigned threads)
    : job_(job), maxInFlight_(2 * std::size_t{threads ? threads : 1}) {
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
    Slot slot;
    slot.ready = true;
    slot.line = std::move(line);
    slots_.push_back(std::move(slot));
    ++nextSlot_;
  }
  Flush();
}

void PoolStage::File(const std::string& name, FileContent& content) {
  RaiseWriteError();
  Slot slot;
  slot.isFile = true;
  slot.ticket = FileTicket(name, content);
  Task task;
  if (job_.overwrite == Overwrite::SkipExisting && job_.output->Exists(name)) {
    slot.ticket.skipped = true;
  } else {
    // The caller refills or releases what it handed over once this returns.
    // No memory for a copy is a file that could not be written.
    try {
      task.content = content.Keep();
      task.bytes = task.content->HeldBytes();
    } catch (const std::bad_alloc&) {
      slot.ticket.result.error = ENOMEM;
    }
  }
  slot.ready = !task.content;
  std::unique_lock lock(mutex_);
  if (task.content) {
    workDone_.wait(lock, [&] {
      return inFlight_ == 0 ||
             (inFlight_ < maxInFlight_ && bytesInFlight_ + task.bytes <= kBytesInFlight);
    });
    ++inFlight_;
    bytesInFlight_ += task.bytes;
    task.slot = nextSlot_;
    tasks_.push_back(std::move(task));
  }
  const bool ready = slot.ready;
  slots_.push_back(std::move(slot));
  ++nextSlot_;
  lock.unlock();
  if (ready) {
    Flush();
  } else {
    workReady_.notify_one();
  }
}

void PoolStage::Work() {
  for (;;) {
    Task task;
    FileTicket ticket;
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
      ticket.name = slots_[task.slot - firstSlot_].ticket.name;
    }
    if (!skip) {
      try {
        job_.pause.Checkpoint();
        WriteTicket(job_, ticket, *task.content);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (task.slot < errorSlot_) {
          errorSlot_ = task.slot;
          writeError_ = std::current_exception();
        }
      }
    }
    // What the write holds goes before the slot is released.
    task.content.reset();
    {
      std::lock_guard lock(mutex_);
      FileTicket& held = slots_[task.slot - firstSlot_].ticket;
      held.skipped = ticket.skipped;
      held.result = std::move(ticket.result);
      held.reason = std::move(ticket.reason);
      slots_[task.slot - firstSlot_].ready = true;
      --inFlight_;
      bytesInFlight_ -= task.bytes;
    }
    workDone_.notify_all();
    Flush();
  }
}

void PoolStage::Flush() {
  std::lock_guard flushing(flushMutex_);
  for (;;) {
    Slot slot;
    bool dropped = false;
    {
      std::lock_guard lock(mutex_);
      if (slots_.empty() || !slots_.front().ready) return;
      slot = std::move(slots_.front());
      // Every write handed over before this one has finished, so an error
      // that ends the job before it is known by now.
      dropped = Dropped(firstSlot_);
      slots_.pop_front();
      ++firstSlot_;
    }
    std::optional<std::string> line;
    if (slot.isFile) {
      line = ReleaseTicket(job_, slot.ticket, dropped);
    } else if (!dropped) {
      line = std::move(slot.line);
    }
    if (!line || !job_.logList) continue;
    try {
      job_.logList->Append(std::move(*line));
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
