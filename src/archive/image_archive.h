// Image archives: the entry loop, inflation and the kinds of entry data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/archive_source.h"
#include "job/convert_job.h"
#include "job/limits.h"

namespace qm {

// Entry layout at its offset (little-endian):
//   0  4     compression word: 0 = body stored, anything else = zlib stream
//   4  size  body
inline constexpr std::size_t kCompressionWordBytes = 4;

// What entry data are, by their tag or the shape of their first 8 bytes.
enum class EntryKind { MC, CF, CP, CX, PixelBlock, Raw, Palette };

// The tests in their order; the first that holds decides. Data of fewer
// than 2 bytes, or of fewer than 8 bytes without a tag, are dumped raw: the
// shape tests need bytes 0 to 7.
EntryKind ClassifyEntry(std::span<const std::uint8_t> data);
std::string_view EntryKindName(EntryKind kind);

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

// Hands entry data to their decoder, or writes them raw.
void HandleEntry(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job);

// Runs a whole image archive. Returns JOB_DONE, or JOB_ABORTED after the
// entry at which the abort request was seen; job errors pass through.
std::uint32_t ExtractArch(ArchiveSource& archive, ConvertJob& job);

}  // namespace qm
