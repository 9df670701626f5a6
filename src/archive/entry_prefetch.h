// Loading and inflating image-archive entries ahead of the decoder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "archive/entry_loader.h"
#include "base/archive_entry.h"
#include "base/limits.h"
#include "base/output_sink.h"
#include "base/pause_gate.h"
#include "base/pooled_threads.h"

namespace qm {

// One output of an entry decoded ahead: a file kept whole, or a line.
struct DecodedOutput {
  std::string name;                      // the file's name, or the line
  std::unique_ptr<FileContent> content;  // null for a line
  std::size_t bytes = 0;                 // what the content holds, counted in the budget
};

// What an entry's handler gave on a loader thread: its outputs in order,
// then the job error that ended it, if one did. Both are given out at the
// entry's turn, so the log reads as on one thread.
struct DecodedEntry {
  EntryKind kind = EntryKind::Raw;
  std::vector<DecodedOutput> outputs;
  std::exception_ptr error;
  std::size_t bytes() const {
    std::size_t sum = 0;
    for (const DecodedOutput& output : outputs) sum += output.bytes;
    return sum;
  }
};

// Decodes, on the loader threads, the entries whose handling depends on
// nothing the entries before them leave behind.
class AheadDecoder {
 public:
  virtual ~AheadDecoder() = default;
  // The most that decoding `data` holds at once beside the data, or nothing
  // for an entry that is decoded in order, on the decoder's thread (one
  // that carries state, or whose header the decoder is left to refuse).
  virtual std::optional<std::size_t> Need(const EntryData& data) const = 0;
  // Decodes the data, which it may take over. The job error of the data
  // is kept in the result; running out of memory throws (std::bad_alloc or
  // the out-of-memory job error), and the entry is then left to the decoder
  // with its data.
  virtual DecodedEntry Decode(EntryData& data, const ArchiveEntry& entry) const = 0;
};

// An entry as the decoder takes it: its data, or what a loader decoded of
// it.
struct TakenEntry {
  EntryData data;
  std::unique_ptr<DecodedEntry> decoded;
};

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
//
// With an AheadDecoder, a loader also decodes the entries it says it can,
// when the room their decoding needs fits in the budget beside what is
// held (it never waits for it; one that does not fit is handed on
// undecoded). What it decodes stays counted, from before it exists until
// the pool writes that hold it give it back; the entry's data are freed.
class EntryPrefetcher {
 public:
  // Throws std::system_error when no thread can be started (none is left
  // running then).
  EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                  const Limits& limits, PauseGate& pause, const std::atomic<bool>& abort,
                  unsigned threads, std::size_t window, const AheadDecoder* ahead = nullptr);
  ~EntryPrefetcher();
  EntryPrefetcher(const EntryPrefetcher&) = delete;
  EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

  // The data of entry `index` (taken in increasing order, empty entries
  // skipped), or what a loader decoded of it; rethrows the error of its
  // load. The bytes a decoded entry's outputs hold stay counted in the
  // budget, for their writes to take over (OutputStage::KeptFile).
  TakenEntry Take(std::size_t index);

  static constexpr std::size_t kBytesAhead = std::size_t{64} << 20;
  // No entry is decoded ahead beyond this much held by the entries ready
  // (one is, whatever its size): it is handed on undecoded instead, for the
  // decoder to decode when it gets there. While the writers are what the run
  // waits for, the decoder has time for it; when the decoder is, little is
  // ready and the loaders decode.
  static constexpr std::size_t kDecodedAhead = std::size_t{4} << 20;
  // While the pool's writes hold less than this (at the start of a run, or
  // behind a stretch of entries only the decoder can decode), the entries
  // ready may hold the rest of it: the writers are short of pictures, and
  // the decoder alone makes them more slowly than they write them. What the
  // writes and the entries ready hold together then stays below what the
  // writes hold once they are busy.
  static constexpr std::size_t kFeedWrites = std::size_t{32} << 20;

 private:
  // Entry i's result waits in ring_[i % window_]: at most window_ entries
  // are claimed and not yet taken, so no two share a place, and storing a
  // result allocates nothing.
  struct Result {
    std::size_t index = 0;
    EntryData data;
    std::exception_ptr error;
    std::unique_ptr<DecodedEntry> decoded;
    bool left = false;     // did not fit in its room: loaded by Take()
    std::size_t held = 0;  // counted in the budget for it
  };
  // Decodes the loaded entry of `result` when the decoder says it can and
  // its room fits; otherwise leaves it as it is.
  void DecodeAhead(Result& result);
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
  const AheadDecoder* ahead_;

  std::mutex mutex_;
  std::condition_variable loadable_;  // loaders: room to claim, or stopping
  std::condition_variable loaded_;    // Take(): an entry finished
  std::size_t next_ = 0;              // the next index a loader claims
  std::size_t taken_ = 0;             // indexes below this were taken or skipped
  std::vector<std::optional<Result>> ring_;
  std::size_t readyBytes_ = 0;  // held by the results not yet taken
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t leftAt_ = kNone;  // the first entry left for Take() to load
  bool stopping_ = false;
  PooledThreads threads_;
};

}  // namespace qm
