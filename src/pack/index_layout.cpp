/*
 * Parses an accepted image index again, this time keeping the position of each field beside its
 * value. ReadIndexLayout fills the groups in record order, then their end tables in reverse, and
 * ListEntries flattens those groups into offsets and sizes. The length of that list is finally
 * checked against what ReadIndex found.
 */
#include "pack/index_layout.h"

#include <vector>

#include "archive/image_index.h"
#include "archive/messages.h"
#include "base/archive_entry.h"
#include "base/job_error.h"

namespace qm {

IndexLayout ReadIndexLayout(ArchiveSource& archive) {
  // The reader itself decides whether the index is acceptable.
  std::vector<ArchiveEntry> entries;
  ReadIndex(archive, entries, nullptr);

  IndexLayout layout;
  ArchiveCursor cursor(archive, kIndexPosition1);
  std::int32_t count = cursor.I32();
  layout.position = kIndexPosition1;
  if (count < 0 || count > kMaxGroupCount) {
    layout.position = kIndexPosition2;
    layout.refusedAtFirst = true;
    cursor.Seek(kIndexPosition2);
    count = cursor.I32();
  }
  cursor.Skip(4);
  layout.groups.resize(static_cast<std::size_t>(count));
  for (GroupLayout& g : layout.groups) {
    g.recordAt = cursor.position();
    g.base = cursor.U32();
    g.entryCount = cursor.I32();
  }
  // The end tables follow the records in reverse group order, so walking backwards keeps the
  // cursor in step.
  for (auto g = layout.groups.rbegin(); g != layout.groups.rend(); ++g) {
    cursor.Skip(4);
    g->endTableAt = cursor.position();
    std::uint32_t prev = 0;
    for (std::int32_t j = 0; j < g->entryCount; ++j) {
      const std::uint32_t end = cursor.U32();
      // After an end of 10 the next must be at least 14; the last test catches prev + 4 wrapping
      // past 32 bits.
      if (end < prev + 4 || end > 0x7FFFFFFFu || prev + 4 < prev) g->regular = false;
      g->ends.push_back(end);
      prev = end;
    }
    if (std::uint64_t{g->base} + g->Length() > 0xFFFFFFFFu) g->regular = false;
  }
  layout.bytes = cursor.position() - layout.position;
  if (entries.size() != ListEntries(layout).size()) ThrowJobError(kMsgReadIndex);
  return layout;
}

std::vector<ListedEntry> ListEntries(const IndexLayout& layout) {
  std::vector<ListedEntry> out;
  for (std::size_t g = layout.groups.size(); g-- > 0;) {
    const GroupLayout& group = layout.groups[g];
    std::uint32_t prev = 0;
    for (std::size_t j = 0; j < group.ends.size(); ++j) {
      // An entry's last 4 bytes are not counted in its size: base 100 with ends 20 and 50 gives
      // offset 100, size 16, then offset 120, size 26.
      out.push_back({g, j, group.base + prev, group.ends[j] - prev - 4});
      prev = group.ends[j];
    }
  }
  return out;
}

}  // namespace qm
