/*
 * Serves an archive from pieces kept in placing order, unsorted and possibly overlapping. ReadAt
 * and NextData therefore scan the whole list, and both cut pieces at size_, which SetSize may have
 * lowered.
 */
#include "support/memory_source.h"

#include <algorithm>
#include <cstring>

namespace qm {

void MemorySource::Place(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
  size_ = std::max(size_, pos + bytes.size());
  pieces_.emplace_back(pos, std::move(bytes));
}

void MemorySource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  // Zeros first, for gaps and bytes past the end; the pieces are then copied in placing order, so
  // later ones win.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const std::uint64_t end = pos + out.size();
  for (const auto& [at, bytes] : pieces_) {
    const std::uint64_t from = std::max(at, pos);
    const std::uint64_t to = std::min<std::uint64_t>({at + bytes.size(), end, size_});
    if (from >= to) continue;
    std::memcpy(out.data() + (from - pos), bytes.data() + (from - at), to - from);
  }
}

platform::DataRange MemorySource::NextData(std::uint64_t pos) {
  // The earliest piece that reaches past `pos`, then every piece that
  // touches the range so far, until none does.
  platform::DataRange range{pos, pos};
  bool found = false;
  for (const auto& [at, bytes] : pieces_) {
    const std::uint64_t end = std::min(at + bytes.size(), size_);
    if (end <= pos || at >= end) continue;
    const std::uint64_t begin = std::max(at, pos);
    if (!found || begin < range.begin) range = {begin, end};
    found = true;
  }
  // One pass can miss a join, as pieces are unsorted: with 0-4, 8-12 and 4-8 the first pass ends
  // at 8, the second at 12.
  for (bool grew = found; grew;) {
    grew = false;
    for (const auto& [at, bytes] : pieces_) {
      const std::uint64_t end = std::min(at + bytes.size(), size_);
      if (at <= range.end && end > range.end && at < end) {
        range.end = end;
        grew = true;
      }
    }
  }
  return range;
}

}  // namespace qm
