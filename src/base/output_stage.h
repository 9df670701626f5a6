// The ordered output stage of a conversion: every file the job writes and
// every line it logs pass through it, so that files can be written on a pool
// of threads while the log still reads exactly as a one-thread run gives it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/log_target.h"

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
  virtual void File(const std::string& name, Write write, std::string written, std::string failed,
                    std::size_t bytes) = 0;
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

// Runs one write; running out of memory is a file that could not be
// written, and a job error passes to the caller.
bool RunOutputWrite(const OutputStage::Write& write);

}  // namespace qm
