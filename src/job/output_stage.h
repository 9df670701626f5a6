// The ordered output stage of a conversion: every file the job writes and
// every line it logs pass through it, so that files can be written on a pool
// of threads while the log still reads exactly as a one-thread run gives it.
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

#include "job/log_target.h"
#include "job/pause_gate.h"

namespace qm {

class OutputStage {
 public:
  // Creates the file and returns whether every byte of it was written. Runs
  // at once on a one-thread stage, later on a pool thread otherwise, so it
  // must own what it writes unless Deferred() is false.
  using Write = std::function<bool()>;

  virtual ~OutputStage() = default;
  // A log line, released after the lines of every file handed over before it.
  virtual void Line(std::string line) = 0;
  // A file named `name`; its line (`written` or `failed`) is logged in its
  // place once the write has finished. `bytes` is what the write holds in
  // memory until it has run (a copy of a picture or of entry data). A write
  // that runs out of memory is a file that could not be written; a job
  // error raised by a write (an archive that cannot be read) ends the job.
  virtual void File(const std::string& name, Write write, std::string written,
                    std::string failed, std::size_t bytes) = 0;
  // Returns once every file handed over is written and every line logged.
  virtual void Drain() = 0;
  // Whether File() returns before the write has run.
  virtual bool Deferred() const = 0;
};

// Writes each file at once, on the calling thread: the strictly sequential
// path, with no extra thread and no copy.
class DirectStage final : public OutputStage {
 public:
  explicit DirectStage(LogTarget* log) : log_(log) {}
  void Line(std::string line) override;
  void File(const std::string& name, Write write, std::string written, std::string failed,
            std::size_t bytes) override;
  void Drain() override {}
  bool Deferred() const override { return false; }

 private:
  LogTarget* log_;
};

// Runs the writes on `threads` pool threads, at most twice as many in flight
// as there are threads and at most kBytesInFlight bytes held by them (File()
// waits for room; one write is always let through, whatever its size). Two files of the same name are written
// one after the other in the order they were handed over, so the later one
// wins as it would in one thread. Pool threads stop at the job's pause gate
// before each file.
class PoolStage final : public OutputStage {
 public:
  PoolStage(LogTarget* log, PauseGate& pause, unsigned threads);
  ~PoolStage() override;
  PoolStage(const PoolStage&) = delete;
  PoolStage& operator=(const PoolStage&) = delete;

  void Line(std::string line) override;
  void File(const std::string& name, Write write, std::string written, std::string failed,
            std::size_t bytes) override;
  // Also raises, on the calling thread, a job error that a write raised.
  void Drain() override;
  bool Deferred() const override { return true; }

  static constexpr std::size_t kBytesInFlight = std::size_t{96} << 20;

 private:
  struct Slot {
    bool ready = false;
    bool dropped = false;  // a write skipped after a job error: no line
    std::string line;
  };
  struct Task {
    std::size_t slot;  // sequence number of its log line
    std::string name;
    Write write;
    std::string written, failed;
    std::size_t bytes = 0;
  };

  void Work();
  void Complete(const Task& task, bool ok, bool dropped = false);
  void Flush();
  void RaiseWriteError();

  LogTarget* log_;
  PauseGate& pause_;
  std::size_t maxInFlight_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;      // lines not yet released, in order
  std::size_t firstSlot_ = 0;   // sequence number of slots_.front()
  std::size_t nextSlot_ = 0;
  std::deque<Task> tasks_;      // waiting for a pool thread
  std::size_t inFlight_ = 0;    // waiting or running
  std::size_t bytesInFlight_ = 0;
  std::exception_ptr writeError_;  // the first job error of a write, not yet raised
  bool failed_ = false;            // a write raised a job error: start no further write
  std::map<std::string, int> busyNames_;
  bool stopping_ = false;

  std::mutex flushMutex_;  // one thread releases lines at a time, in order
  std::vector<std::thread> threads_;
};

}  // namespace qm
