// Where the job's log lines go: the window's list, or standard output.
#pragma once

#include <string>

namespace qm {

// Append() is called on the worker thread, once per line, in order. An
// implementation must not let the worker wait for good on another thread: the
// interface thread may be showing a message box, and the worker may be held
// by a pause at any of its safe points.
class LogTarget {
 public:
  virtual ~LogTarget() = default;
  virtual void Append(std::string line) = 0;
};

}  // namespace qm
