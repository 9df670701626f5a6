// Not built yet: pixel blocks and palettes write nothing.
#include "codec/decoders.h"

namespace qm {
std::uint32_t ReadIndexed(EntryBytes, const ArchiveEntry& entry, ConvertJob&, bool) {
  return entry.size;
}
}  // namespace qm
