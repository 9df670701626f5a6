// `quillmoor list`: what archives hold and which files a conversion writes
// for each entry, without writing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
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
  // What a conversion with the default options writes while it handles this
  // entry, in order.
  std::vector<std::string> files;
};

struct ListError {
  std::string message;  // the core's text, as the log shows it
  std::string reason;   // in English, or the system's reason
  std::optional<std::size_t> entry;  // the entry a conversion would stop at
};

struct Listing {
  std::string path;  // as given
  std::string kind;  // voice, image, or unsupported
  std::vector<ListedEntry> entries;
  std::optional<ListError> error;
};

// Reads the archive at `path` as a conversion with the default options
// would, from a fresh decoder state, and describes every entry in the order
// of conversion. When the archive cannot be read at all, `error` says why
// and `entries` is empty; when a conversion would stop at an entry, every
// entry is still listed, `error` names that entry, and `files` lists only
// what is written before it.
Listing ListArchive(const std::string& path);

std::string ListingJson(const std::vector<Listing>& listings);
std::string ListingText(const Listing& listing);

// Returns the exit status: 1 when an archive could not be read.
int RunList(const ListOptions& options, Console& console);

}  // namespace qm::cli
