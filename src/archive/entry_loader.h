// Loading one image-archive entry: its compression word, its body, and
// inflation when the body is a zlib stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/limits.h"
#include "codec/entry_kind.h"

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
  // The body, or its inflated bytes. Of a stored body that runs past the end
  // of the archive only the part in the archive is held; `zerosPastEnd`
  // zero bytes stand for the rest until EntryView makes them real.
  std::vector<std::uint8_t> bytes;
  std::size_t zerosPastEnd = 0;
  // Of data loaded by LoadEntryHeadOfPixelBlock: the bytes after `bytes`
  // (and before the zeros past the end) that were read and not kept.
  std::size_t notHeld = 0;
  // The data length: what the decoders are given.
  std::size_t length() const { return bytes.size() + notHeld + zerosPastEnd; }
};

// Reads one non-empty entry and inflates it when its compression word says
// so. Bytes past the end of the archive read as zero, but cost nothing until
// they are used: a stored body keeps them as zerosPastEnd, and a compressed
// one is inflated from the bytes in the archive followed by zeros. A body or
// inflated data larger than limits.maxEntryBytes is refused with a job error.
EntryData LoadEntry(ArchiveSource& archive, const ArchiveEntry& entry, const Limits& limits);

// LoadEntry for a loader that may hold at most `room` bytes for it: the
// body read and, for a compressed one, its inflated bytes. Nothing when the
// entry needs more (it is left to be loaded where it is used); the errors
// of LoadEntry otherwise.
std::optional<EntryData> LoadEntryWithin(ArchiveSource& archive, const ArchiveEntry& entry,
                                         const Limits& limits, std::size_t room);

// LoadEntry for a reader that needs of a pixel block only its header and
// length (a listing): of a pixel block's data only the first eight bytes
// are kept and the rest is counted in `notHeld`; any other entry is loaded
// in full. The same errors as LoadEntry. Such data go to no decoder.
EntryData LoadEntryHeadOfPixelBlock(ArchiveSource& archive, const ArchiveEntry& entry,
                                    const Limits& limits);

// The kind of the entry data, from their first eight bytes.
EntryKind KindOf(const EntryData& data);

// The entry data as their handler reads them. A palette's colours are its
// first 1024 bytes and nothing after them is read, so a palette is given at
// most those, zeros and all: an entry wholly past the end of the archive is
// always a palette, and costs nothing. For every other kind the zeros are
// made real and counted in `zerosMade`, the job's running total; past
// `limit` the job ends with the past-the-end message instead of writing or
// decoding more bytes that are not in the archive.
std::span<const std::uint8_t> EntryView(EntryData& data, std::uint64_t& zerosMade,
                                        std::size_t limit);

// Inflates a whole zlib stream through a 1024-byte output window and
// appends the bytes to `out`; returns their number. The stream is `source`
// followed by `zerosAfter` zero bytes. Input after the end of the stream is
// ignored. Throws the zlib messages on a corrupt or truncated stream, and
// the too-large message past `limit` bytes.
std::uint32_t InflateEntry(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& out,
                           std::size_t limit = Limits{}.maxEntryBytes, std::size_t zerosAfter = 0);

}  // namespace qm
