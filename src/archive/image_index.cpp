#include "archive/image_index.h"

#include "archive/messages.h"
#include "base/job_error.h"

namespace qm {

void ReadIndex(ArchiveSource& archive, std::vector<ArchiveEntry>& entries, std::FILE* trace) {
  ArchiveCursor cursor(archive, kIndexPosition1);
  std::int32_t groupCount = cursor.I32();
  if (groupCount < 0 || groupCount > kMaxGroupCount) {
    cursor.Seek(kIndexPosition2);
    const std::uint32_t second = cursor.U32();
    if (second > static_cast<std::uint32_t>(kMaxGroupCount)) ThrowJobError(kMsgReadIndex);
    groupCount = static_cast<std::int32_t>(second);
  }
  cursor.Skip(4);

  std::vector<IndexGroup> groups(static_cast<std::size_t>(groupCount));
  std::uint64_t endTableBytes = 0;
  for (IndexGroup& group : groups) {
    group.base = cursor.U32();
    group.entryCount = cursor.I32();
    endTableBytes += 4 + (group.entryCount > 0 ? 4 * std::uint64_t(group.entryCount) : 0);
  }
  // End values past the end of the archive would all read as zero; an index
  // that claims them is not one this reader can trust, and believing it
  // could ask for billions of entries.
  if (cursor.position() + endTableBytes > archive.Size() && endTableBytes > 4 * groups.size()) {
    ThrowJobError(kMsgReadIndex);
  }

  if (trace) {
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      std::fprintf(trace, kTraceIndexGroup, static_cast<unsigned>(g->base),
                   static_cast<unsigned>(g->entryCount));
    }
  }

  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    cursor.Skip(4);
    std::uint32_t prev = 0;
    for (std::int32_t j = 0; j < g->entryCount; ++j) {
      const std::uint32_t end = cursor.U32();
      // Both sums wrap as unsigned 32-bit values; an end value below
      // prev + 4 gives a size with its top bit set, which the entry loop
      // skips as empty.
      entries.push_back(ArchiveEntry{g->base + prev, end - prev - 4});
      prev = end;
    }
  }
}

}  // namespace qm
