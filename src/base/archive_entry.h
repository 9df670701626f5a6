// One entry of an archive, as its table or index gives it.
#pragma once

#include <cstdint>

namespace qm {

// offset: where the entry begins, from the start of the archive; outputs are
// named by it. size: the stored length of the body (for an image-archive
// entry, the bytes after its 4-byte compression word; for a voice clip, the
// clip's length).
struct ArchiveEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

}  // namespace qm
