// Loading and inflating image-archive entries ahead of the decoder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "archive/archive_source.h"
#include "archive/entry_loader.h"
#include "base/archive_entry.h"
#include "base/limits.h"
#include "base/pause_gate.h"
#include "base/pooled_threads.h"

namespace qm {

// Loading an entry does not depend on decoder state, so loader threads read
// and inflate entries in list order, at most `window` ahead of the one the
// decoder has taken, and start no further entry while the loaded ones not
// yet taken hold kBytesAhead bytes or more. An entry whose load failed
// keeps its error until the decoder takes it: it is raised at that entry's
// turn, never earlier. Loaders stop at the pause gate before each entry and
// start none after an abort request. The source must allow reads from
// several threads (FileSource does).
//
// With a memory budget (limits.budget), a loader takes room in it before it
// starts an entry, at most kBytesAhead and never more than is free, and
// loads the entry only if it fits there; one that does not is left for
// Take() to load on the decoder's thread, as one thread would, and no
// loader starts another until the decoder has finished that one: the room
// is the decoder's first. The entry the decoder has taken stays counted
// until it takes the next one.
class EntryPrefetcher {
 public:
  // Throws std::system_error when no thread can be started (none is left
  // running then).
  EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                  const Limits& limits, PauseGate& pause, const std::atomic<bool>& abort,
                  unsigned threads, std::size_t window);
  ~EntryPrefetcher();
  EntryPrefetcher(const EntryPrefetcher&) = delete;
  EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

  // The data of entry `index` (taken in increasing order, empty entries
  // skipped); rethrows the error of its load.
  EntryData Take(std::size_t index);

  static constexpr std::size_t kBytesAhead = std::size_t{64} << 20;

 private:
  // Entry i's result waits in ring_[i % window_]: at most window_ entries
  // are claimed and not yet taken, so no two share a place, and storing a
  // result allocates nothing.
  struct Result {
    std::size_t index = 0;
    EntryData data;
    std::exception_ptr error;
    bool left = false;     // did not fit in its room: loaded by Take()
    std::size_t held = 0;  // counted in the budget for it
  };
  // Counts `bytes` for the decoder's entry in place of the one before.
  void HoldForDecoder(std::size_t bytes);
  // Loads entry `index` on the decoder's thread, counted as its entry.
  EntryData LoadForDecoder(std::size_t index);
  void Load();
  void Stop();

  ArchiveSource& archive_;
  const std::vector<ArchiveEntry>& entries_;
  Limits limits_;
  PauseGate& pause_;
  const std::atomic<bool>& abort_;
  std::size_t window_;

  std::mutex mutex_;
  std::condition_variable loadable_;  // loaders: room to claim, or stopping
  std::condition_variable loaded_;    // Take(): an entry finished
  std::size_t next_ = 0;              // the next index a loader claims
  std::size_t taken_ = 0;             // indexes below this were taken or skipped
  std::vector<std::optional<Result>> ring_;
  std::size_t readyBytes_ = 0;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t leftAt_ = kNone;  // the first entry left for Take() to load
  bool stopping_ = false;
  PooledThreads threads_;
};

}  // namespace qm
