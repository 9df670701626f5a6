// Loading and inflating image-archive entries ahead of the decoder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/archive_source.h"
#include "archive/image_archive.h"
#include "job/limits.h"

namespace qm {

// Loading an entry does not depend on decoder state, so loader threads read
// and inflate entries in list order, at most `window` ahead of the one the
// decoder has taken, and start no further entry while the loaded ones not
// yet taken hold kBytesAhead bytes or more. An entry whose load failed keeps its error until the
// decoder takes it: it is raised at that entry's turn, never earlier.
// The source must allow reads from several threads (FileSource and
// MemorySource do).
class EntryPrefetcher {
 public:
  EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                  const Limits& limits, unsigned threads, std::size_t window);
  ~EntryPrefetcher();
  EntryPrefetcher(const EntryPrefetcher&) = delete;
  EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

  // The data of entry `index` (taken in increasing order, empty entries
  // skipped); rethrows the error of its load.
  EntryData Take(std::size_t index);

  static constexpr std::size_t kBytesAhead = std::size_t{64} << 20;

 private:
  struct Result {
    EntryData data;
    std::exception_ptr error;
  };
  void Load();

  ArchiveSource& archive_;
  const std::vector<ArchiveEntry>& entries_;
  Limits limits_;
  std::size_t window_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;   // the next index a loader claims
  std::size_t taken_ = 0;  // indexes below this were taken or skipped
  std::map<std::size_t, Result> ready_;
  std::size_t readyBytes_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qm
