// Loading one image-archive entry: its compression word, its body, and
// inflation when the body is a zlib stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/limits.h"

namespace qm {

// Entry layout at its offset (little-endian):
//   0  4     compression word: 0 = body stored, anything else = zlib stream
//   4  size  body
inline constexpr std::size_t kCompressionWordBytes = 4;

// An entry of size 0, or with its top bit set, holds nothing.
inline bool IsEmptyEntry(const ArchiveEntry& entry) {
  return static_cast<std::int32_t>(entry.size) <= 0;
}

struct EntryData {
  bool compressed = false;
  std::vector<std::uint8_t> bytes;  // the body, or its inflated bytes
};

// Reads one non-empty entry and inflates it when its compression word says
// so. Bytes past the end of the archive read as zero. A body or inflated
// data larger than limits.maxEntryBytes is refused with a job error.
EntryData LoadEntry(ArchiveSource& archive, const ArchiveEntry& entry, const Limits& limits);

// Inflates a whole zlib stream through a 1024-byte output window and
// appends the bytes to `out`; returns their number. Input after the end of
// the stream is ignored. Throws the zlib messages on a corrupt or truncated
// stream, and the too-large message past `limit` bytes.
std::uint32_t InflateEntry(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& out,
                           std::size_t limit = Limits{}.maxEntryBytes);

}  // namespace qm
