// Where an image archive's index lies and what it says, field by field, so
// that a new archive can patch it in place.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_source.h"

namespace qm {

struct GroupLayout {
  std::uint32_t base = 0;
  std::int32_t entryCount = 0;  // 0 or less: none
  std::vector<std::uint32_t> ends;
  std::uint64_t recordAt = 0;    // position of the base field of its record
  std::uint64_t endTableAt = 0;  // position of its first end value
  // End values that step by at least 4 and stay below 2^31 from the base:
  // entries lie one after another, so the group can be laid out anew.
  bool regular = true;
  std::uint64_t Length() const { return ends.empty() ? 0 : ends.back(); }
};

struct IndexLayout {
  std::uint64_t position = 0;  // the index position in use
  std::uint64_t bytes = 0;     // the index's length from there
  // Set when the first position holds a refused count and the index lies at
  // the second: those 4 bytes are what sends a reader there.
  bool refusedAtFirst = false;
  std::vector<GroupLayout> groups;  // in record order
};

// Reads the index as ReadIndex does (same positions, same refusals, its
// job error) without the trace.
IndexLayout ReadIndexLayout(ArchiveSource& archive);

// One entry of the list a conversion walks: the last group first.
struct ListedEntry {
  std::size_t group = 0;
  std::size_t index = 0;  // within the group
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
std::vector<ListedEntry> ListEntries(const IndexLayout& layout);

}  // namespace qm
