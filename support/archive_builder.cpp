/*
 * Lays out two kinds of archive as byte pieces at chosen positions. A builder first collects clips
 * or groups, and its Build turns them into a SparseBytes, to be written to disk, read as a
 * MemorySource or flattened. Voice clip offsets depend on the final record count, so Records works
 * them out on demand; image groups get their place as they are added, from next_. Pieces keep the
 * order they were put in, and where they overlap the later one wins.
 */
#include "support/archive_builder.h"

#include <algorithm>
#include <stdexcept>

#include "base/bytes.h"
#include "base/platform.h"

namespace qm {

void SparseBytes::Put(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
  size_ = std::max(size_, pos + bytes.size());
  pieces_.emplace_back(pos, std::move(bytes));
}

void SparseBytes::PutU32(std::uint64_t pos, std::uint32_t value) {
  std::vector<std::uint8_t> b(4);
  StoreU32(b.data(), value);
  Put(pos, std::move(b));
}

bool SparseBytes::WriteTo(const std::string& path) const {
  int error = 0;
  platform::File file = platform::CreateOrTruncate(path, error);
  if (!file.is_open()) return false;
  // The gaps between pieces stay holes where the file system allows.
  bool ok = file.Resize(size_) == 0;
  for (const auto& [pos, bytes] : pieces_) {
    // After a failed write the rest are skipped, but the file is still closed below.
    ok = ok && file.WriteAt(pos, bytes).error == 0;
  }
  ok = (file.Close() == 0) && ok;
  return ok;
}

MemorySource SparseBytes::ToSource() const {
  MemorySource source;
  for (const auto& [pos, bytes] : pieces_) source.Place(pos, bytes);
  source.SetSize(size_);
  return source;
}

std::vector<std::uint8_t> SparseBytes::Flatten() const {
  std::vector<std::uint8_t> all(size_);
  for (const auto& [pos, bytes] : pieces_) {
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  return all;
}

std::size_t VoiceArchiveBuilder::AddClip(std::vector<std::uint8_t> bytes) {
  Record r;
  r.size = static_cast<std::uint32_t>(bytes.size());
  // The index is the clip count before the push; the record's offset stays 0 here, as Records
  // works it out.
  r.clip = static_cast<int>(clips_.size());
  clips_.push_back(std::move(bytes));
  records_.push_back(r);
  return records_.size() - 1;
}

void VoiceArchiveBuilder::AddRecord(std::uint32_t offset, std::uint32_t size) {
  records_.push_back(Record{offset, size, -1});
}

std::vector<ArchiveEntry> VoiceArchiveBuilder::Records() const {
  std::vector<ArchiveEntry> out;
  // The table takes 2 bytes and 12 a record, bare records included. Two clips of 5 and 7 bytes and
  // one bare record give 2 + 36 = 38, so the clips start at 38 and 43.
  std::uint64_t next = 2 + 12 * std::uint64_t(records_.size());
  std::vector<std::uint32_t> clipOffsets;
  for (const auto& clip : clips_) {
    clipOffsets.push_back(static_cast<std::uint32_t>(next));
    next += clip.size();
  }
  for (const Record& r : records_) {
    out.push_back({r.clip >= 0 ? clipOffsets[static_cast<std::size_t>(r.clip)] : r.offset, r.size});
  }
  return out;
}

SparseBytes VoiceArchiveBuilder::Build() const {
  const std::vector<ArchiveEntry> table = Records();
  std::vector<std::uint8_t> head = EncodeClipTable(table, filler_);
  SparseBytes out;
  const std::uint64_t tableEnd = head.size();
  out.Put(0, std::move(head));
  // Clips are laid out as Records counted them, so the encoded table must be exactly 2 + 12 bytes
  // a record long for its offsets to hold.
  std::uint64_t next = tableEnd;
  for (const auto& clip : clips_) {
    out.Put(next, clip);
    next += clip.size();
  }
  return out;
}

std::size_t ImageArchiveBuilder::AddGroup(std::vector<ImageEntrySpec> entries) {
  return AddGroupAt(static_cast<std::uint32_t>(next_), std::move(entries));
}

std::size_t ImageArchiveBuilder::AddGroupAt(std::uint32_t base,
                                            std::vector<ImageEntrySpec> entries) {
  if (base < next_) throw std::length_error("the group would overlap the groups before it");
  Group g;
  g.record.base = base;
  g.record.entryCount = static_cast<std::int32_t>(entries.size());
  std::uint64_t end = 0;
  for (ImageEntrySpec& e : entries) {
    std::vector<std::uint8_t> body = EncodeEntryBody(e.data, e.compressionWord, e.level);
    end += body.size();
    // Ends count from the group's base and include the 4-byte compression words: bodies of 10 and
    // 6 bytes give 10 and 16.
    g.ends.push_back(static_cast<std::uint32_t>(end));
    g.bodies.push_back(std::move(body));
  }
  if (base + end >= kIndexPosition2) throw std::length_error("entries reach the index position");
  next_ = base + end;
  groups_.push_back(std::move(g));
  return groups_.size() - 1;
}

void ImageArchiveBuilder::AddRawGroup(IndexGroup group, std::vector<std::uint32_t> endValues) {
  Group g;
  // next_ stays put, so a raw group reserves no room. Entries reads entryCount values from `ends`,
  // so at least that many are needed.
  g.record = group;
  g.ends = std::move(endValues);
  groups_.push_back(std::move(g));
}

std::vector<ArchiveEntry> ImageArchiveBuilder::Entries() const {
  std::vector<ArchiveEntry> out;
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g) {
    std::uint32_t prev = 0;
    for (std::int32_t j = 0; j < g->record.entryCount; ++j) {
      const std::uint32_t end = g->ends[static_cast<std::size_t>(j)];
      // The offset is that of the compression word, but the size leaves its 4 bytes out: base 16
      // with ends 10 and 16 gives {16, 6} and {26, 2}.
      out.push_back({g->record.base + prev, end - prev - 4});
      prev = end;
    }
  }
  return out;
}

SparseBytes ImageArchiveBuilder::Build(IndexPlacement placement) const {
  SparseBytes out;
  std::vector<IndexGroup> records;
  std::vector<std::vector<std::uint32_t>> ends;
  for (const Group& g : groups_) {
    std::uint64_t pos = g.record.base;
    for (const auto& body : g.bodies) {
      out.Put(pos, body);
      pos += body.size();
    }
    records.push_back(g.record);
    ends.push_back(g.ends);
  }
  // Put after the bodies, the index wins over any body it overlaps.
  std::vector<std::uint8_t> index =
      EncodeIndex(records, ends, static_cast<std::uint32_t>(records.size()));
  if (placement == IndexPlacement::First) {
    out.Put(kIndexPosition1, std::move(index));
  } else {
    out.Put(kIndexPosition2, std::move(index));
    out.PutU32(kIndexPosition1, 256);
  }
  return out;
}

}  // namespace qm
