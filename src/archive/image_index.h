// The index of an image archive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "base/limits.h"

namespace qm {

// One record of the index: the group's entries lie one after another from
// `base`; an entryCount of 0 or less means none.
struct IndexGroup {
  std::uint32_t base = 0;
  std::int32_t entryCount = 0;
};

// The two fixed positions at which the index may lie.
inline constexpr std::uint64_t kIndexPosition1 = 0x10674283;  // 275202691
inline constexpr std::uint64_t kIndexPosition2 = 0x104B169A;  // 273356442
inline constexpr std::int32_t kMaxGroupCount = 255;
// End values are read at most this many at a time, so a table of millions
// of values costs a few hundred reads; after each this many values the
// caller is asked whether to go on (so an index of no more than this many
// is read whole, as before any request is looked at).
inline constexpr std::size_t kEndValuesPerRead = std::size_t{1} << 16;

// Index layout at position P (little-endian), G groups:
//   P            4  group count G, accepted from 0 to 255
//   P + 4        4  not interpreted
//   P + 8 + 8g   4  base of group g
//   P + 12 + 8g  4  entryCount of group g
//   P + 8 + 8G      end tables, one per group in reverse record order:
//                   4 bytes not interpreted, then entryCount end values
// Entry j of a group runs from base + end(j - 1) (end(-1) = 0) to
// base + end(j): its 4-byte compression word, then its body.
//
// Appends the entries of the last group first, each group's entries in
// end-table order. Refuses the index with its format error when neither
// position holds an acceptable count, or when the end tables run past the
// end of the archive, and with the too-large error when the list would
// take more than `maxListBytes`. Bytes of the index that lie past the end
// read as zero, so an archive shorter than the first position has an empty
// index. Writes one "%10x %10x" line per group, last group first, to
// `trace` unless it is null.
//
// After every kEndValuesPerRead end values, `proceed` (when given) is asked
// whether to go on. Returns false when it said no: the list then
// holds the entries read so far.
bool ReadIndex(ArchiveSource& archive, std::vector<ArchiveEntry>& entries,
               std::FILE* trace = stdout, std::size_t maxListBytes = Limits{}.maxEntryBytes,
               const std::function<bool()>& proceed = {});

}  // namespace qm
