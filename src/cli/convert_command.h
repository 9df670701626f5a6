// `quillmoor convert`: one conversion job per archive, in order, in this
// process, so decoder state carries from one archive to the next as in one
// run of the window.
#pragma once

#include <atomic>

#include "cli/console.h"
#include "cli/options.h"

namespace qm::cli {

// A request to stop, made from a signal handler (or the console's control
// handler thread): `signal` is the signal that asked (0 while none has), and
// `abort` points at the running job's abort flag while a job runs, so the
// request reaches the job at its next entry without waiting for anyone.
// Both are lock-free atomics, which a signal handler may store to.
struct StopRequest {
  std::atomic<int> signal{0};
  std::atomic<std::atomic<bool>*> abort{nullptr};

  void Request(int number) {
    signal.store(number);
    if (std::atomic<bool>* flag = abort.load()) flag->store(true);
  }
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// After a stop request the entry in hand is finished and no further archive
// starts. Returns the exit status.
int RunConvert(const ConvertOptions& options, Console& console, StopRequest& stop);

}  // namespace qm::cli
