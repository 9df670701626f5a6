// Where the job's log lines go: the window's list, or standard output.
#pragma once

#include <string>

namespace qm {

// Append() is called once per line, in order, one call at a time, but not
// always on the same thread: on the worker thread, and, in a run with more
// than one thread, also on the pool threads that write files (whichever
// thread finishes the file that lets the next lines go releases them). An
// implementation must not let its caller wait for good on another thread:
// the interface thread may be showing a message box, and the worker may be
// held by a pause at any of its safe points.
class LogTarget {
 public:
  virtual ~LogTarget() = default;
  virtual void Append(std::string line) = 0;
};

}  // namespace qm
