// The pool that writes a conversion's files on several threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_target.h"
#include "base/output_stage.h"
#include "base/pause_gate.h"

namespace qm {

// Runs the writes on `threads` pool threads, at most twice as many in flight
// as there are threads and at most kBytesInFlight bytes held by them (File()
// waits for room; one write is always let through, whatever its size). Two
// files of the same name are written one after the other in the order they
// were handed over, so the later one wins as it would in one thread. Pool
// threads stop at the job's pause gate before each file.
//
// A write that raises a job error ends the job as it would on one thread:
// its file's failure line is the last line released before the error, files
// handed over after it are not written (or, when one was already being
// written, discarded), and their lines are dropped; the error is raised on
// the caller's thread by the next File() or Drain().
class PoolStage final : public OutputStage {
 public:
  using Discard = std::function<void(const std::string& name)>;
  // Throws std::system_error when no thread can be started (none is left
  // running then).
  PoolStage(LogTarget* log, PauseGate& pause, unsigned threads, Discard discard = {});
  ~PoolStage() override;
  PoolStage(const PoolStage&) = delete;
  PoolStage& operator=(const PoolStage&) = delete;

  void Line(std::string line) override;
  void File(const std::string& name, Write write, std::string written, std::string failed,
            std::size_t bytes) override;
  void Drain() override;
  bool Deferred() const override { return true; }

  static constexpr std::size_t kBytesInFlight = std::size_t{96} << 20;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Slot {
    bool ready = false;
    std::string line;
  };
  struct Task {
    std::size_t slot = 0;  // sequence number of its log line
    std::string name;
    Write write;
    std::string written, failed;
    std::size_t bytes = 0;
  };

  void Work();
  void Complete(Task& task, bool ok);
  void Flush();
  void RaiseWriteError();
  void WaitIdle();
  // Whether the line of slot `seq` goes unreleased because an earlier write
  // ended the job. Called with mutex_ held.
  bool Dropped(std::size_t seq) const {
    return errorSlot_ != kNone && seq > errorSlot_ && seq < dropUntil_;
  }

  LogTarget* log_;
  PauseGate& pause_;
  Discard discard_;
  std::size_t maxInFlight_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // pool threads: a task, or stopping
  std::condition_variable workDone_;   // File() and Drain(): room, a free name, idle
  std::deque<Slot> slots_;             // lines not yet released, in order
  std::size_t firstSlot_ = 0;          // sequence number of slots_.front()
  std::size_t nextSlot_ = 0;
  std::deque<Task> tasks_;    // waiting for a pool thread
  std::size_t inFlight_ = 0;  // waiting or running
  std::size_t bytesInFlight_ = 0;
  std::map<std::string, int> busyNames_;
  // The first write (in order) that raised a job error, and the error until
  // it is raised to the caller; lines from errorSlot_ + 1 to dropUntil_ - 1
  // are dropped.
  std::size_t errorSlot_ = kNone;
  std::size_t dropUntil_ = kNone;
  std::exception_ptr writeError_;
  bool stopping_ = false;

  std::mutex flushMutex_;  // one thread releases lines at a time, in order
  std::vector<std::thread> threads_;
};

}  // namespace qm
