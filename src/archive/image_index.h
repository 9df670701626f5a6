// The index of an image archive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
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
//
// The list is derived from the index's layout, read by the one reader
// ReadIndexLayout uses (below).
bool ReadIndex(ArchiveSource& archive, std::vector<ArchiveEntry>& entries,
               std::FILE* trace = stdout, std::size_t maxListBytes = Limits{}.maxEntryBytes,
               const std::function<bool()>& proceed = {});

// Where one group's record and end values lie, and what they say.
struct IndexGroupLayout {
  IndexGroup record;
  std::uint64_t recordAt = 0;  // the position of its base field
  std::uint64_t endsAt = 0;    // the position of its first end value
  std::size_t firstEntry = 0;  // its first entry in the list (and in `ends`)
  std::size_t entries = 0;     // its end values read
};

// The index as it lies in the archive: the position in use, the groups in
// record order, and the end values in list order (the last group first).
struct IndexLayout {
  std::uint64_t position = kIndexPosition1;
  std::uint64_t bytes = 0;  // from the position to the end of the last end table
  // The first position holds a refused count and the index lies at the
  // second: those 4 bytes are what send a reader there.
  bool refusedAtFirst = false;
  std::vector<IndexGroupLayout> groups;
  std::vector<std::uint32_t> ends;

  std::span<const std::uint32_t> Ends(const IndexGroupLayout& g) const {
    return std::span(ends).subspan(g.firstEntry, g.entries);
  }
  // The bytes the group's entries cover from its base: up to its last end
  // value (0 when it has none).
  std::uint32_t UsedLength(const IndexGroupLayout& g) const {
    return g.entries ? ends[g.firstEntry + g.entries - 1] : 0;
  }
  // Whether the group's entries lie one after another: end values that step
  // by at least 4 and stay below 2^31, and a used range that ends below
  // 2^32. Only such a group can be laid out anew.
  bool Regular(const IndexGroupLayout& g) const;
};

// Reads the index with the positions, refusals, limits and requests of
// ReadIndex, without the trace; returns false when `proceed` said no (the
// layout then holds the end values read so far).
bool ReadIndexLayout(ArchiveSource& archive, IndexLayout& layout,
                     std::size_t maxListBytes = Limits{}.maxEntryBytes,
                     const std::function<bool()>& proceed = {});

// Appends the entries the layout lists, in list order, as ReadIndex lists
// them (it reads the same layout, its end values turned into entries as
// they are read).
void ListEntries(const IndexLayout& layout, std::vector<ArchiveEntry>& entries);
// The entry of a group that an end value closes, after the one before.
ArchiveEntry EntryOf(const IndexGroup& group, std::uint32_t prev, std::uint32_t end);

}  // namespace qm
