// Holding and releasing a running conversion.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qm {

// The worker calls Checkpoint() at its safe points: before each entry and
// around each output file, where it holds no file or lock that another
// thread could need. While the gate is held, Checkpoint() blocks; Release()
// lets it go on exactly where it stopped. The interface thread never waits
// on the worker here: Hold() and Release() only flip a flag.
class PauseGate {
 public:
  void Hold();
  void Release();
  bool IsHeld() const;
  void Checkpoint();

  // True while a thread is blocked inside Checkpoint(); for tests and for
  // a front end that wants to show that the hold has taken effect.
  bool IsWaiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int waiting_ = 0;  // threads blocked in Checkpoint()
};

}  // namespace qm
