// Where the replaced clips of a voice pack go.
#include <algorithm>

#include "pack/messages.h"
#include "pack/voice_pack.h"

namespace qm {

// Where each replaced clip goes, and the new size of the archive. A clip
// stays when it does not grow, touches no other clip and not the table;
// the others go past the archive's bytes, its table and every clip, one
// after another. A clip of no bytes still has its offset for a name, so
// it counts as one byte: no two clips end up with one name.
std::uint64_t VoicePack::Place() {
  std::uint64_t size = source_->Size();
  std::uint64_t end = std::max(size, TableEnd());
  for (const ArchiveEntry& c : table_) {
    end = std::max(end, std::uint64_t{c.offset} + std::max<std::uint32_t>(c.size, 1));
  }
  for (auto& [offset, plan] : plans_) {
    if (!plan.from) continue;
    std::uint32_t oldSize = 0;
    for (const ArchiveEntry& c : table_) {
      if (c.offset == offset) oldSize = std::max(oldSize, c.size);
    }
    bool stays = plan.newSize <= oldSize && offset >= TableEnd();
    for (std::size_t i = 0; stays && i < table_.size(); ++i) {
      const ArchiveEntry& c = table_[i];
      if (c.offset != offset && c.offset < std::uint64_t{offset} + plan.newSize &&
          offset < std::uint64_t{c.offset} + c.size) {
        stays = false;
      }
    }
    if (!stays) {
      const std::uint64_t room = std::max<std::uint32_t>(plan.newSize, 1);
      if (end + room > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
      plan.newOffset = static_cast<std::uint32_t>(end);
      end += room;
      size = std::max(size, std::uint64_t{plan.newOffset} + plan.newSize);
    }
  }
  return size;
}

}  // namespace qm
