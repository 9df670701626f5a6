#include "run/pool_stage.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "base/memory_budget.h"

namespace qm {

PoolStage::PoolStage(ConvertJob& job, unsigned threads)
    : job_(job),
      budget_(job.limits.budget),
      maxInFlight_(std::size_t{threads ? threads : 1} + kSpareWrites) {
  try {
    for (unsigned i = 0; i < (threads ? threads : 1); ++i) {
      threads_.Add([this] { Work(); });
    }
  } catch (...) {
    // Threads already started must not outlive a stage that never was.
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    threads_.Join();
    throw;
  }
}

PoolStage::~PoolStage() {
  WaitIdle();
  Flush(/*wait=*/true);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  threads_.Join();
}

void PoolStage::PushReady(Slot slot) {
  slot.ready = true;
  {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::move(slot));
    ++nextSlot_;
  }
  Flush();
}

void PoolStage::Line(std::string line) {
  Slot slot;
  slot.line = std::move(line);
  PushReady(std::move(slot));
}

void PoolStage::File(const std::string& name, FileContent& content) {
  RaiseWriteError();
  Slot slot;
  slot.isFile = true;
  slot.ticket = FileTicket(name, content, job_);
  if (job_.overwrite == Overwrite::SkipExisting && job_.output->Exists(name)) {
    slot.ticket.skipped = true;
    PushReady(std::move(slot));
    return;
  }

  // Room for what the kept content will hold, before anything is copied. A
  // picture handed over whole is counted already: the first ones go to the
  // pool as well, before the decoder's first entry tells what its entries
  // take (MemoryBudget::HandOverPicture).
  const std::size_t bytes = content.HeldBytes();
  const bool takesOver = content.KeepTakesOver();
  auto take = [&] {
    if (!budget_) return true;
    return takesOver ? budget_->HandOverPicture(bytes) : budget_->TryTakeWriting(bytes);
  };
  std::unique_lock lock(mutex_);
  bool taken = false;
  workDone_.wait(lock, [&] {
    if (inFlight_ == 0) return true;
    if (inFlight_ >= maxInFlight_ || bytesInFlight_ + bytes > kBytesInFlight) return false;
    taken = take();
    return taken;
  });
  if (!taken) taken = take();
  const std::size_t seq = nextSlot_++;
  slots_.push_back(std::move(slot));
  if (!taken) {
    // No room for a copy beside what the run holds, and no write to wait
    // for: written here, from what the caller holds, as on one thread.
    lock.unlock();
    FileTicket ticket = WriteSlot(seq, content);
    {
      std::lock_guard relock(mutex_);
      SettleSlot(seq, ticket);
    }
    Flush();
    RaiseWriteError();
    return;
  }
  ++inFlight_;
  bytesInFlight_ += bytes;
  lock.unlock();

  // The caller refills or releases what it handed over once this returns.
  // No memory for a copy is a file that could not be written.
  Task task;
  task.slot = seq;
  task.bytes = bytes;
  try {
    task.content = content.Keep();
  } catch (const std::bad_alloc&) {
    FileTicket ticket;
    ticket.result.error = ENOMEM;
    FinishTask(seq, ticket, bytes);
    return;
  }
  {
    std::lock_guard relock(mutex_);
    tasks_.push_back(std::move(task));
  }
  workReady_.notify_one();
}

void PoolStage::KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                         std::size_t counted) {
  // Until its write holds it, what the content holds is given back on any
  // way out.
  struct GiveBack {
    MemoryBudget* budget;
    std::size_t bytes;
    ~GiveBack() {
      if (budget && bytes) budget->Give(bytes);
    }
  } giveBack{budget_, counted};
  RaiseWriteError();
  Slot slot;
  slot.isFile = true;
  slot.ticket = FileTicket(name, *content, job_);
  if (job_.overwrite == Overwrite::SkipExisting && job_.output->Exists(name)) {
    slot.ticket.skipped = true;
    content.reset();
    PushReady(std::move(slot));
    return;
  }
  Task task;
  task.content = std::move(content);
  task.bytes = counted;
  {
    std::unique_lock lock(mutex_);
    workDone_.wait(lock, [&] {
      return inFlight_ == 0 ||
             (inFlight_ < maxInFlight_ && bytesInFlight_ + counted <= kBytesInFlight);
    });
    // Nothing is counted until both are queued.
    task.slot = nextSlot_;
    slots_.push_back(std::move(slot));
    try {
      tasks_.push_back(std::move(task));
    } catch (...) {
      slots_.pop_back();
      throw;
    }
    ++nextSlot_;
    ++inFlight_;
    bytesInFlight_ += counted;
    if (budget_) budget_->PassToWriting(counted);
    giveBack.bytes = 0;
  }
  workReady_.notify_one();
}

FileTicket PoolStage::WriteSlot(std::size_t seq, const FileContent& content) {
  FileTicket ticket;
  bool skip = false;
  {
    std::lock_guard lock(mutex_);
    // After a write that ended the job, later files are not started, as
    // on one thread, where the job would have stopped there.
    skip = errorSlot_ != kNone && seq > errorSlot_;
    ticket.name = slots_[seq - firstSlot_].ticket.name;
  }
  if (skip) return ticket;
  try {
    job_.pause.Checkpoint();
    WriteTicket(job_, ticket, content);
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (seq < errorSlot_) {
      errorSlot_ = seq;
      writeError_ = std::current_exception();
    }
  }
  return ticket;
}

void PoolStage::SettleSlot(std::size_t seq, FileTicket& ticket) {
  FileTicket& held = slots_[seq - firstSlot_].ticket;
  held.skipped = ticket.skipped;
  held.result = std::move(ticket.result);
  held.reason = std::move(ticket.reason);
  held.hashed = ticket.hashed;
  held.sha256 = ticket.sha256;
  held.bytes = ticket.bytes;
  slots_[seq - firstSlot_].ready = true;
}

void PoolStage::FinishTask(std::size_t seq, FileTicket& ticket, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    SettleSlot(seq, ticket);
    --inFlight_;
    bytesInFlight_ -= bytes;
    if (budget_) budget_->GiveWriting(bytes);
  }
  workDone_.notify_all();
  Flush();
}

void PoolStage::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    FileTicket ticket = WriteSlot(task.slot, *task.content);
    // What the write holds goes before the slot is released.
    task.content.reset();
    FinishTask(task.slot, ticket, task.bytes);
  }
}

void PoolStage::Flush(bool wait) {
  // A thread that cannot take the lock has counted its call first, so the
  // thread that holds it sees the count change once it has let go, and
  // looks again.
  flushCalls_.fetch_add(1);
  for (;;) {
    std::unique_lock flushing(flushMutex_, std::defer_lock);
    if (wait) {
      flushing.lock();
    } else if (!flushing.try_lock()) {
      return;
    }
    const std::uint64_t seen = flushCalls_.load();
    ReleaseReady();
    flushing.unlock();
    if (flushCalls_.load() == seen) return;
  }
}

void PoolStage::ReleaseReady() {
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
    try {
      if (slot.isFile) {
        line = ReleaseTicket(job_, slot.ticket, dropped);
      } else if (!dropped) {
        line = std::move(slot.line);
      }
    } catch (...) {
      // This may run on a pool thread, where nothing may escape. The file
      // was committed or dropped before its line was built; no memory for
      // the line (or a report the front end could not take) loses the line,
      // not the process.
      line.reset();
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
  Flush(/*wait=*/true);
  RaiseWriteError();
}

}  // namespace qm
