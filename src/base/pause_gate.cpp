/*
 * Blocks threads at their checkpoints while a mutex-guarded flag is set; clearing it wakes them
 * all.
 */
#include "base/pause_gate.h"

namespace qm {

void PauseGate::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void PauseGate::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

bool PauseGate::IsHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool PauseGate::IsWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_ > 0;
}

void PauseGate::Checkpoint() {
  std::unique_lock lock(mutex_);
  if (!held_) return;
  ++waiting_;
  // The flag is rechecked under the lock on waking, so a Hold() that comes first keeps the thread
  // blocked.
  released_.wait(lock, [this] { return !held_; });
  --waiting_;
}

}  // namespace qm
