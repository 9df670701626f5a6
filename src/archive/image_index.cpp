#include "archive/image_index.h"

#include <algorithm>

#include "archive/messages.h"
#include "base/bytes.h"
#include "base/job_error.h"

namespace qm {

bool ReadIndex(ArchiveSource& archive, std::vector<ArchiveEntry>& entries, std::FILE* trace,
               std::size_t maxListBytes, const std::function<bool()>& proceed) {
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
  std::uint64_t entryCount = 0;
  for (IndexGroup& group : groups) {
    group.base = cursor.U32();
    group.entryCount = cursor.I32();
    if (group.entryCount > 0) entryCount += static_cast<std::uint64_t>(group.entryCount);
  }
  const std::uint64_t endTableBytes = 4 * groups.size() + 4 * entryCount;
  // End values past the end of the archive would all read as zero; an index
  // that claims them is not one this reader can trust, and believing it
  // could ask for billions of entries.
  if (cursor.position() + endTableBytes > archive.Size() && entryCount > 0) {
    ThrowJobError(kMsgReadIndex);
  }
  // The list is held whole for the length of the job; a sparse file can
  // hold end tables for billions of entries on a few blocks of disk.
  if (entryCount > maxListBytes / sizeof(ArchiveEntry)) ThrowJobError(kMsgIndexTooLarge);

  if (trace) {
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      std::fprintf(trace, kTraceIndexGroup, static_cast<unsigned>(g->base),
                   static_cast<unsigned>(g->entryCount));
    }
  }

  entries.reserve(entries.size() + static_cast<std::size_t>(entryCount));
  std::vector<std::uint8_t> chunk(
      4 * static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, kEndValuesPerRead)));
  std::uint64_t read = 0;
  std::uint64_t askAt = kEndValuesPerRead;
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    cursor.Skip(4);
    std::uint32_t prev = 0;
    std::size_t left = g->entryCount > 0 ? static_cast<std::size_t>(g->entryCount) : 0;
    while (left > 0) {
      if (read >= askAt) {
        if (proceed && !proceed()) return false;
        askAt = read + kEndValuesPerRead;
      }
      const std::size_t n = std::min(left, kEndValuesPerRead);
      const std::span<std::uint8_t> values(chunk.data(), 4 * n);
      cursor.Read(values);
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t end = LoadU32(values.data() + 4 * j);
        // Both sums wrap as unsigned 32-bit values; an end value below
        // prev + 4 gives a size with its top bit set, which the entry loop
        // skips as empty.
        entries.push_back(ArchiveEntry{g->base + prev, end - prev - 4});
        prev = end;
      }
      left -= n;
      read += n;
    }
  }
  return true;
}

}  // namespace qm
