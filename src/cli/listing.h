// `quillmoor list`: what archives hold and which files a conversion writes
// for each entry, without writing anything.
//
// A listing is written as it is read, entry by entry and name by name: what
// it holds at any time is one entry's data and one row, never the names of
// every file, so an entry that gives millions of files costs no more
// memory than one that gives one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/convert_command.h"
#include "cli/options.h"

namespace qm::cli {

struct ListedEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::string storage = "stored";  // stored, compressed, or empty (skipped by the entry loop)
  std::uint64_t dataLength = 0;
  // Image archives: MC, CF, CP, CX, pixel block, palette, raw, empty.
  // Voice archives: ogg, wav, or raw (no known signature).
  std::string format;
  std::optional<std::int64_t> width, height, count;
};

struct ListError {
  std::string message;               // the core's text, as the log shows it
  std::string reason;                // in English, or the system's reason
  std::optional<std::size_t> entry;  // the entry a conversion would stop at
  std::uint32_t offset = 0;          // that entry's offset
};

// Where a listing goes as it is read. For each archive: BeginArchive, then
// for each entry BeginEntry, the name of each file a conversion with the
// default options writes while it handles the entry, in order, and
// EndEntry; then EndArchive, which also ends an entry left open by an
// error that stopped the reading part way.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  virtual void BeginArchive(const std::string& path, const std::string& kind) = 0;
  virtual void BeginEntry(const ListedEntry& entry) = 0;
  virtual void File(const std::string& name) = 0;
  virtual void EndEntry() = 0;
  virtual void EndArchive(const std::optional<ListError>& error) = 0;
  // After the last archive.
  virtual void EndListing() {}
};

// Reads the archive at `path` as a conversion with the default options
// would, from a fresh decoder state, and gives every entry to `out` in the
// order of conversion. Returns why the archive cannot be read (no entry is
// given then, or only those before the one that could not be read), or the
// job error a conversion would stop with, naming its entry: every entry is
// still given, and those from that one on without files. Throws
// ListStopped once `stop` has been asked.
std::optional<ListError> ListArchive(const std::string& path, ListingWriter& out,
                                     const StopRequest& stop);

struct ListStopped {};

// Returns the exit status: 1 when an archive could not be read, 128 + the
// signal after a stop request.
int RunList(const ListOptions& options, Console& console, const StopRequest& stop);

}  // namespace qm::cli
