// Writing the structures of the two archive kinds: the image archive's
// index and entry bodies, and the voice archive's clip table. Each is the
// exact inverse of its reader (image_index.h, entry_loader.h,
// voice_archive.h); the layouts are repeated here beside the writers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/image_index.h"
#include "base/archive_entry.h"

namespace qm {

// Voice archive clip table (little-endian; k from 0 to N - 1):
//   0        2  clip count N, at most 65535
//   2 + 12k  4  not interpreted (`filler` here)
//   6 + 12k  4  clip offset, from the start of the file
//  10 + 12k  4  clip size
inline constexpr std::size_t kClipCountBytes = 2;
inline constexpr std::size_t kClipRecordBytes = 12;
inline constexpr std::size_t kMaxClips = 0xFFFF;

// The table for `clips` in order. Throws std::length_error for more than
// kMaxClips clips.
std::vector<std::uint8_t> EncodeClipTable(std::span<const ArchiveEntry> clips,
                                          std::uint32_t filler = 0);

// The bytes of an index (layout in image_index.h): the group count, 4 bytes
// not interpreted, the group records, then the end tables in reverse record
// order, each 4 bytes not interpreted and then its group's end values.
// `groupCount` is written as given, so a caller may write a count that the
// reader refuses; a group writes at most entryCount of its end values, and
// no more than it has. Throws std::invalid_argument when endValues and
// groups differ in length.
std::vector<std::uint8_t> EncodeIndex(const std::vector<IndexGroup>& groups,
                                      const std::vector<std::vector<std::uint32_t>>& endValues,
                                      std::uint32_t groupCount);

// One entry as it is stored (layout in entry_loader.h): the 4-byte
// compression word, then the data as they are when the word is 0, else the
// data zlib-compressed at `level`.
std::vector<std::uint8_t> EncodeEntryBody(std::span<const std::uint8_t> data,
                                          std::uint32_t compressionWord, int level = 6);

// zlib-compresses bytes into a stream with header and check value. Throws
// std::runtime_error when zlib fails.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data, int level = 6);

}  // namespace qm
