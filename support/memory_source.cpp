#include "support/memory_source.h"

#include <algorithm>
#include <cstring>

namespace qm {

void MemorySource::Place(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
  size_ = std::max(size_, pos + bytes.size());
  pieces_.emplace_back(pos, std::move(bytes));
}

void MemorySource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const std::uint64_t end = pos + out.size();
  for (const auto& [at, bytes] : pieces_) {
    const std::uint64_t from = std::max(at, pos);
    const std::uint64_t to = std::min<std::uint64_t>({at + bytes.size(), end, size_});
    if (from >= to) continue;
    std::memcpy(out.data() + (from - pos), bytes.data() + (from - at), to - from);
  }
}

}  // namespace qm
