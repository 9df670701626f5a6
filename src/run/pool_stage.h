// The pool that writes a conversion's files on several threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/output_stage.h"
#include "base/pooled_threads.h"

namespace qm {

class MemoryBudget;

// Runs the writes on `threads` pool threads, at most kSpareWrites more in
// flight than there are threads and at most kBytesInFlight bytes held by
// them (File() waits for room). With the run's memory budget
// (limits.budget), what a kept file holds is counted there as well, before
// it is copied (a picture handed over whole, before the decoder's first
// entry is finished, passes from the decoder's count to the write's); a file that does not fit
// beside what the run holds once no write is left in flight is written on the caller's thread from
// what the caller holds, as on one thread, so no copy is made. Without a budget one write is always
// let through, whatever its size. Each file is written under a temporary name and released in the
// order it was handed over: committed under its name and its line logged, so two files of one name
// end as on one thread, the later one in place. Pool threads stop at the job's pause gate before
// each file. Lines are released, files committed and the job's onFile called by whichever thread
// finds the next line ready: the caller's thread or a pool thread, one at a time. A thread that
// finds another releasing does not wait for it: that one releases what became ready meanwhile as
// well, and goes back to its own work after.
//
// A write that raises a job error ends the job as it would on one thread:
// its file's failure line is the last line released before the error, files
// handed over after it are not written (or, when one was already being
// written, removed at its release), and their lines are dropped; the error
// is raised on the caller's thread by the next File() or Drain(). Whether a
// line is dropped is decided when it is released, after every earlier write
// has finished, so a late error is never missed.
class PoolStage final : public OutputStage {
 public:
  // Throws std::system_error when no thread can be started (none is left
  // running then).
  PoolStage(ConvertJob& job, unsigned threads);
  ~PoolStage() override;
  PoolStage(const PoolStage&) = delete;
  PoolStage& operator=(const PoolStage&) = delete;

  void Line(std::string line) override;
  void File(const std::string& name, FileContent& content) override;
  // Waits only for a place among the writes in flight: what the content
  // holds is counted in the budget already and passes to its write.
  void KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                std::size_t counted) override;
  void Drain() override;

  static constexpr std::size_t kBytesInFlight = std::size_t{96} << 20;
  // Writes waiting for a thread, beyond one per thread: enough that a thread
  // that finishes finds the next file ready while the decoder makes one
  // more. Each waiting write holds a whole picture; more of them cost
  // memory and no time (320 pictures of 800 x 600 on 15 threads: the same
  // seconds, 77 MiB at most instead of 103 with twice as many as threads).
  static constexpr std::size_t kSpareWrites = 2;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Slot {
    bool ready = false;
    bool isFile = false;
    std::string line;   // a plain line
    FileTicket ticket;  // a file
  };
  struct Task {
    std::size_t slot = 0;  // sequence number of its log line
    std::unique_ptr<FileContent> content;
    std::size_t bytes = 0;
  };

  void Work();
  // Queues a slot that needs no write (a line, a skipped file) and releases
  // what is ready.
  void PushReady(Slot slot);
  // Settles the write of slot `seq`, gives back what it held and releases
  // what is ready.
  void FinishTask(std::size_t seq, FileTicket& ticket, std::size_t bytes);
  // Writes the file of slot `seq` (unless an earlier write ended the job)
  // and records a job error it raises.
  FileTicket WriteSlot(std::size_t seq, const FileContent& content);
  // Stores the outcome in slot `seq` and marks it ready. Called with mutex_
  // held.
  void SettleSlot(std::size_t seq, FileTicket& ticket);
  // Releases the lines that are ready, in order. Unless `wait`, returns at
  // once when another thread is releasing, which then releases these too;
  // with `wait`, returns once every line ready before the call is released.
  void Flush(bool wait = false);
  // One pass of Flush, with flushMutex_ held.
  void ReleaseReady();
  void RaiseWriteError();
  void WaitIdle();
  // Whether the line of slot `seq` goes unreleased because an earlier write
  // ended the job. Called with mutex_ held.
  bool Dropped(std::size_t seq) const {
    return errorSlot_ != kNone && seq > errorSlot_ && seq < dropUntil_;
  }

  ConvertJob& job_;
  MemoryBudget* const budget_;  // the run's, as it was when the stage began
  std::size_t maxInFlight_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // pool threads: a task, or stopping
  std::condition_variable workDone_;   // File() and Drain(): room, idle
  std::deque<Slot> slots_;             // lines not yet released, in order
  std::size_t firstSlot_ = 0;          // sequence number of slots_.front()
  std::size_t nextSlot_ = 0;
  std::deque<Task> tasks_;    // waiting for a pool thread
  std::size_t inFlight_ = 0;  // waiting or running
  std::size_t bytesInFlight_ = 0;
  // The first write (in order) that raised a job error, and the error until
  // it is raised to the caller; lines from errorSlot_ + 1 to dropUntil_ - 1
  // are dropped.
  std::size_t errorSlot_ = kNone;
  std::size_t dropUntil_ = kNone;
  std::exception_ptr writeError_;
  bool stopping_ = false;

  std::mutex flushMutex_;  // one thread releases lines at a time, in order
  // Calls of Flush so far: the releasing thread looks again when it has
  // grown while it released.
  std::atomic<std::uint64_t> flushCalls_{0};
  PooledThreads threads_;
};

}  // namespace qm
