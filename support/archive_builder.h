// Archives built in memory for tests, benchmarks, fuzz seeds and the
// sample archives: pieces at positions with zeros between, so an image
// archive whose index lies near 262 MiB costs only its pieces, in memory
// and on disk (the file is written sparse). The builders also give back the
// entries as the readers will list them, which repeats the readers'
// arithmetic on purpose: a test compares the two. Not product code; the
// product's own writers are in archive/archive_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "support/memory_source.h"
#include "archive/archive_writer.h"
#include "archive/image_index.h"
#include "base/archive_entry.h"

namespace qm {

class SparseBytes {
 public:
  void Put(std::uint64_t pos, std::vector<std::uint8_t> bytes);
  void PutU32(std::uint64_t pos, std::uint32_t value);
  std::uint64_t Size() const { return size_; }
  // Writes the pieces with seeks over the gaps; true when every write and
  // the close succeeded.
  bool WriteTo(const std::string& path) const;
  MemorySource ToSource() const;
  // The whole archive as one array; only for small archives.
  std::vector<std::uint8_t> Flatten() const;

 private:
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces_;
  std::uint64_t size_ = 0;
};

class VoiceArchiveBuilder {
 public:
  // Appends a clip; it is laid out after the table, in order. Returns the
  // record's index.
  std::size_t AddClip(std::vector<std::uint8_t> bytes);
  // Appends a record that points wherever the caller says, with no clip
  // bytes of its own (duplicates, clips past the end).
  void AddRecord(std::uint32_t offset, std::uint32_t size);
  // The value of the 4 uninterpreted bytes of every record.
  void SetFiller(std::uint32_t filler) { filler_ = filler; }
  SparseBytes Build() const;
  // The table as it will be written, in order.
  std::vector<ArchiveEntry> Records() const;

 private:
  struct Record {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    int clip = -1;  // index into clips_, or -1 for a bare record
  };
  std::vector<Record> records_;
  std::vector<std::vector<std::uint8_t>> clips_;
  std::uint32_t filler_ = 0;
};

struct ImageEntrySpec {
  std::vector<std::uint8_t> data;     // the entry data before compression
  std::uint32_t compressionWord = 0;  // 0: stored; anything else: zlib
  int level = 6;                      // zlib level when compressed

  static ImageEntrySpec Stored(std::vector<std::uint8_t> data) { return {std::move(data), 0, 6}; }
  static ImageEntrySpec Compressed(std::vector<std::uint8_t> data, std::uint32_t word = 1) {
    return {std::move(data), word, 6};
  }
};

enum class IndexPlacement {
  First,   // the index at the first position
  Second,  // a refused group count (256) at the first, the index at the second
};

class ImageArchiveBuilder {
 public:
  // Adds a group whose entries lie one after another from the next free
  // position. Returns the group's record number.
  std::size_t AddGroup(std::vector<ImageEntrySpec> entries);
  // Adds a group whose entries lie one after another from `base`, which may
  // leave a gap after the groups before it; the next free position is then
  // the end of this group. Throws std::length_error, adding nothing, when
  // `base` lies below the next free position or the entries reach the
  // second index position. Returns the group's record number.
  std::size_t AddGroupAt(std::uint32_t base, std::vector<ImageEntrySpec> entries);
  // Adds a group record whose base and end values the caller gives, with
  // no entry bytes (broken or hand-made indexes).
  void AddRawGroup(IndexGroup group, std::vector<std::uint32_t> endValues);
  SparseBytes Build(IndexPlacement placement = IndexPlacement::First) const;
  // The entries in the order the reader lists and converts them: the last
  // group first.
  std::vector<ArchiveEntry> Entries() const;

 private:
  struct Group {
    IndexGroup record;
    std::vector<std::uint32_t> ends;
    std::vector<std::vector<std::uint8_t>> bodies;  // compression word + body, per entry
  };
  std::vector<Group> groups_;
  std::uint64_t next_ = 16;
};

}  // namespace qm
