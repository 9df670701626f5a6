#include "archive/image_index.h"

#include <algorithm>

#include "archive/messages.h"
#include "base/bytes.h"
#include "base/job_error.h"

namespace qm {

// Entry j of a group runs from base + end(j - 1) to base + end(j). Both
// sums wrap as unsigned 32-bit values; an end value below the one before
// plus 4 gives a size with its top bit set, which the entry loop skips as
// empty.
ArchiveEntry EntryOf(const IndexGroup& group, std::uint32_t prev, std::uint32_t end) {
  return ArchiveEntry{group.base + prev, end - prev - 4};
}

bool IndexLayout::Regular(const IndexGroupLayout& g) const {
  std::uint32_t prev = 0;
  for (const std::uint32_t end : Ends(g)) {
    if (end < prev + 4 || end > 0x7FFFFFFFu || prev + 4 < prev) return false;
    prev = end;
  }
  return std::uint64_t{g.record.base} + UsedLength(g) <= 0xFFFFFFFFu;
}

namespace {

// Reads the index into `layout`; its end values go to `entries` as entries
// when that is given (the list is then all a caller keeps: the values are
// not held twice), into layout.ends otherwise.
bool ReadLayout(ArchiveSource& archive, IndexLayout& layout, std::size_t maxListBytes,
                const std::function<bool()>& proceed, std::vector<ArchiveEntry>* entries) {
  layout = IndexLayout{};
  ArchiveCursor cursor(archive, kIndexPosition1);
  std::int32_t groupCount = cursor.I32();
  if (groupCount < 0 || groupCount > kMaxGroupCount) {
    layout.position = kIndexPosition2;
    layout.refusedAtFirst = true;
    cursor.Seek(kIndexPosition2);
    const std::uint32_t second = cursor.U32();
    if (second > static_cast<std::uint32_t>(kMaxGroupCount)) ThrowJobError(kMsgReadIndex);
    groupCount = static_cast<std::int32_t>(second);
  }
  cursor.Skip(4);

  layout.groups.resize(static_cast<std::size_t>(groupCount));
  std::uint64_t entryCount = 0;
  for (IndexGroupLayout& group : layout.groups) {
    group.recordAt = cursor.position();
    group.record.base = cursor.U32();
    group.record.entryCount = cursor.I32();
    if (group.record.entryCount > 0) {
      entryCount += static_cast<std::uint64_t>(group.record.entryCount);
    }
  }
  const std::uint64_t endTableBytes = 4 * layout.groups.size() + 4 * entryCount;
  // End values past the end of the archive would all read as zero; an index
  // that claims them is not one this reader can trust, and believing it
  // could ask for billions of entries.
  if (cursor.position() + endTableBytes > archive.Size() && entryCount > 0) {
    ThrowJobError(kMsgReadIndex);
  }
  // The list is held whole for the length of the job; a sparse file can
  // hold end tables for billions of entries on a few blocks of disk.
  if (entryCount > maxListBytes / sizeof(ArchiveEntry)) ThrowJobError(kMsgIndexTooLarge);

  if (entries) {
    entries->reserve(entries->size() + static_cast<std::size_t>(entryCount));
  } else {
    layout.ends.reserve(static_cast<std::size_t>(entryCount));
  }
  std::size_t listed = 0;
  std::vector<std::uint8_t> chunk(
      4 * static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, kEndValuesPerRead)));
  std::uint64_t read = 0;
  std::uint64_t askAt = kEndValuesPerRead;
  for (auto g = layout.groups.rbegin(); g != layout.groups.rend(); ++g) {
    cursor.Skip(4);
    g->endsAt = cursor.position();
    g->firstEntry = listed;
    std::uint32_t prev = 0;
    std::size_t left =
        g->record.entryCount > 0 ? static_cast<std::size_t>(g->record.entryCount) : 0;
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
        if (entries) {
          entries->push_back(EntryOf(g->record, prev, end));
        } else {
          layout.ends.push_back(end);
        }
        prev = end;
      }
      g->entries += n;
      listed += n;
      left -= n;
      read += n;
    }
  }
  layout.bytes = cursor.position() - layout.position;
  return true;
}

}  // namespace

bool ReadIndexLayout(ArchiveSource& archive, IndexLayout& layout, std::size_t maxListBytes,
                     const std::function<bool()>& proceed) {
  return ReadLayout(archive, layout, maxListBytes, proceed, nullptr);
}

void ListEntries(const IndexLayout& layout, std::vector<ArchiveEntry>& entries) {
  entries.reserve(entries.size() + layout.ends.size());
  for (auto g = layout.groups.rbegin(); g != layout.groups.rend(); ++g) {
    std::uint32_t prev = 0;
    for (const std::uint32_t end : layout.Ends(*g)) {
      entries.push_back(EntryOf(g->record, prev, end));
      prev = end;
    }
  }
}

bool ReadIndex(ArchiveSource& archive, std::vector<ArchiveEntry>& entries, std::FILE* trace,
               std::size_t maxListBytes, const std::function<bool()>& proceed) {
  IndexLayout layout;
  const bool whole = ReadLayout(archive, layout, maxListBytes, proceed, &entries);
  if (trace) {
    for (auto g = layout.groups.rbegin(); g != layout.groups.rend(); ++g) {
      std::fprintf(trace, kTraceIndexGroup, static_cast<unsigned>(g->record.base),
                   static_cast<unsigned>(g->record.entryCount));
    }
  }
  return whole;
}

}  // namespace qm
