// The hand-over of log lines from the worker to the interface thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_target.h"

namespace qm::ui {

// The job's log target while a window runs. Append() runs on the worker or
// on a pool thread of the run, one call at a time, lines in order: it only
// queues the line under a short lock and, when no delivery is pending,
// calls `wake` once (which must post, never wait, as a window's message post
// does); it never waits for the interface thread, which may be showing a
// message box. The interface thread takes the lines in order. The queue is
// shared by the window and the worker, so it outlives whichever lets go
// first; once detached, lines are dropped and `wake` is never called again.
class LogQueue final : public LogTarget {
 public:
  explicit LogQueue(std::function<void()> wake);

  void Append(std::string line) override;

  // Interface thread: takes every waiting line, oldest first.
  std::vector<std::string> Take();
  // Interface thread: no more wake-ups; later lines are dropped. Called
  // before the window goes away.
  void Detach();
  bool Attached() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::function<void()> wake_;
  bool pending_ = false;
};

}  // namespace qm::ui
