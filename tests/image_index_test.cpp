// The image archive index: both positions, the accepted count range, the
// end tables in reverse record order, wrapping sizes, and the trace.
#include "archive/image_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "archive/messages.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"
#include "support/system.h"

namespace qm {
namespace {

std::vector<std::uint8_t> U32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Reads the index and returns the entries; `message` gets the job error.
std::vector<ArchiveEntry> Read(MemorySource& source, std::string* message = nullptr,
                               std::string* trace = nullptr) {
  std::vector<ArchiveEntry> entries;
  test::StreamCapture stream;
  try {
    ReadIndex(source, entries, stream.get());
  } catch (const JobError& e) {
    if (message) *message = e.message();
  }
  const std::string text = stream.Take();
  if (trace) *trace = text;
  return entries;
}

TEST(ImageIndexTest, GroupCountRangeAtBothPositions) {
  const struct {
    std::uint32_t first;
    std::uint32_t second;
    bool accepted;
    bool usesSecond;
  } cases[] = {
      {0, 7, true, false},      {255, 7, true, false},
      {256, 3, true, true},     {0xFFFFFFFF, 3, true, true},
      {256, 0, true, true},     {256, 255, true, true},
      {256, 256, false, false}, {0x80000000, 0xFFFFFFFF, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
    MemorySource source;
    // Each position holds its count and then, where the count is small,
    // groups of one entry whose base tells the positions apart.
    auto index = [](std::uint32_t count, std::uint32_t base) {
      std::vector<IndexGroup> groups;
      std::vector<std::vector<std::uint32_t>> ends;
      for (std::uint32_t g = 0; g < count && count <= 255; ++g) {
        groups.push_back({base + g, 1});
        ends.push_back({20});
      }
      return EncodeIndex(groups, ends, count);
    };
    source.Place(kIndexPosition1, index(c.first, 0x1000));
    source.Place(kIndexPosition2, index(c.second, 0x2000));
    std::string message;
    const auto entries = Read(source, &message);
    if (!c.accepted) {
      EXPECT_EQ(message, kMsgReadIndex);
      EXPECT_TRUE(entries.empty());
      continue;
    }
    EXPECT_EQ(message, "");
    const std::uint32_t count = c.usesSecond ? c.second : c.first;
    ASSERT_EQ(entries.size(), count);
    if (count > 0) {
      EXPECT_EQ(entries.back().offset, c.usesSecond ? 0x2000u : 0x1000u);
    }
  }
}

TEST(ImageIndexTest, EntriesFollowEndValuesAndWrap) {
  const struct {
    std::vector<std::uint32_t> ends;
    std::vector<ArchiveEntry> expected;
  } cases[] = {
      {{10, 30}, {{0x100, 6}, {0x10A, 16}}},
      {{10, 14}, {{0x100, 6}, {0x10A, 0}}},
      {{10, 10}, {{0x100, 6}, {0x10A, 0xFFFFFFFC}}},
      {{2}, {{0x100, 0xFFFFFFFE}}},
  };
  for (const auto& c : cases) {
    MemorySource source;
    source.Place(kIndexPosition1, EncodeIndex({{0x100, std::int32_t(c.ends.size())}}, {c.ends}, 1));
    EXPECT_EQ(Read(source), c.expected);
  }
}

TEST(ImageIndexTest, EndTablesComeInReverseRecordOrder) {
  // Records (A, 2) then (B, 1): after the records, the gap and B's end
  // value, then the gap and A's two; the list holds B's entry first.
  std::vector<std::uint8_t> index = U32(2);  // group count, then 4 bytes not interpreted
  for (auto v : {0u, 0xA00u, 2u, 0xB00u, 1u, 0u, 40u, 0u, 8u, 24u}) {
    auto b = U32(v);
    index.insert(index.end(), b.begin(), b.end());
  }
  MemorySource source;
  source.Place(kIndexPosition1, index);
  std::string trace;
  EXPECT_EQ(Read(source, nullptr, &trace),
            (std::vector<ArchiveEntry>{{0xB00, 36}, {0xA00, 4}, {0xA08, 12}}));
  EXPECT_EQ(trace, "       b00          1\n       a00          2\n");
}

TEST(ImageIndexTest, EmptyAndNegativeGroupsStillSkipTheirGap) {
  std::vector<IndexGroup> groups = {{0x10, 1}, {0x20, 0}, {0x30, -5}, {0x40, 1}};
  MemorySource source;
  source.Place(kIndexPosition1, EncodeIndex(groups, {{12}, {}, {}, {16}}, 4));
  std::string trace;
  EXPECT_EQ(Read(source, nullptr, &trace), (std::vector<ArchiveEntry>{{0x40, 12}, {0x10, 8}}));
  EXPECT_EQ(trace,
            "        40          1\n        30   fffffffb\n        20          0\n"
            "        10          1\n");
}

TEST(ImageIndexTest, ArchiveShorterThanTheIndexHasNoEntries) {
  MemorySource source(std::vector<std::uint8_t>(100, 0xFF));
  std::string message;
  EXPECT_TRUE(Read(source, &message).empty());
  EXPECT_EQ(message, "");
}

TEST(ImageIndexTest, EndTablePastTheEndIsRefused) {
  // A group that claims a billion entries whose end values are not there.
  MemorySource source;
  source.Place(kIndexPosition1, EncodeIndex({{0x10, 1000000000}}, {{}}, 1));
  std::string message;
  EXPECT_TRUE(Read(source, &message).empty());
  EXPECT_EQ(message, kMsgReadIndex);
}

// Counts the reads made of a source.
class CountingSource final : public ArchiveSource {
 public:
  explicit CountingSource(MemorySource& inner) : inner_(inner) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
    ++reads;
    inner_.ReadAt(pos, out);
  }
  std::uint64_t Size() const override { return inner_.Size(); }
  int reads = 0;

 private:
  MemorySource& inner_;
};

// An index at the first position with the given groups; their end tables
// lie in the archive but hold zeros (every entry empty), as in a sparse
// file.
MemorySource ZeroEndTables(const std::vector<IndexGroup>& groups) {
  MemorySource source;
  source.Place(kIndexPosition1,
               EncodeIndex(groups, std::vector<std::vector<std::uint32_t>>(groups.size()),
                           static_cast<std::uint32_t>(groups.size())));
  std::uint64_t tables = 0;
  for (const IndexGroup& g : groups) tables += 4 + 4 * std::uint64_t(std::max(g.entryCount, 0));
  source.SetSize(kIndexPosition1 + 8 + 8 * groups.size() + tables);
  return source;
}

TEST(ImageIndexTest, EndTablesAreReadInLargeChunks) {
  // A million end values 8 apart: a million 4-byte entries.
  constexpr std::uint32_t kCount = 1000000;
  std::vector<std::uint32_t> ends(kCount);
  for (std::uint32_t j = 0; j < kCount; ++j) ends[j] = 8 * (j + 1);
  MemorySource memory;
  memory.Place(kIndexPosition1, EncodeIndex({{0x100, kCount}}, {ends}, 1));
  CountingSource source(memory);
  std::vector<ArchiveEntry> entries;
  EXPECT_TRUE(ReadIndex(source, entries, nullptr));
  ASSERT_EQ(entries.size(), kCount);
  EXPECT_EQ(entries.front(), (ArchiveEntry{0x100, 4}));
  EXPECT_EQ(entries.back(), (ArchiveEntry{0x100 + 8 * (kCount - 1), 4}));
  // The header, the group record and one read per 65536 values.
  EXPECT_LE(source.reads, 4 + static_cast<int>(kCount / 65536 + 1));
}

TEST(ImageIndexTest, EntryListIsBoundedByTheMemoryLimit) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;  // room for 131072 entries
  const struct {
    std::vector<IndexGroup> groups;
    bool accepted;
  } cases[] = {
      {{{0, 131072}}, true},
      {{{0, 131073}}, false},
      {{{0, 65536}, {0, -5}, {0, 65536}}, true},
      {{{0, 65536}, {0, 65537}}, false},
      {{{0, 0x7FFFFFFF}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups.size());
    MemorySource memory = ZeroEndTables(c.groups);
    CountingSource source(memory);
    std::vector<ArchiveEntry> entries;
    std::string message;
    try {
      EXPECT_TRUE(ReadIndex(source, entries, nullptr, kLimit));
    } catch (const JobError& e) {
      message = e.message();
    }
    if (c.accepted) {
      EXPECT_EQ(message, "");
      std::size_t claimed = 0;
      for (const IndexGroup& g : c.groups) claimed += std::size_t(std::max(g.entryCount, 0));
      EXPECT_EQ(entries.size(), claimed);
    } else {
      // Refused before any end value is read.
      EXPECT_EQ(message, kMsgIndexTooLarge);
      EXPECT_TRUE(entries.empty());
      EXPECT_LE(source.reads, 1 + 2 * static_cast<int>(c.groups.size()));
    }
  }
}

TEST(ImageIndexTest, ReadingStopsWhenTheCallerSaysSo) {
  MemorySource source = ZeroEndTables({{0, 1000000}});
  std::vector<ArchiveEntry> entries;
  int asked = 0;
  EXPECT_FALSE(ReadIndex(source, entries, nullptr, Limits{}.maxEntryBytes,
                         [&asked] { return ++asked < 3; }));
  // Asked before the second, third and fourth chunks.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(entries.size(), 3u * 65536);

  // Many small groups of no more than 65536 values in all: never asked.
  MemorySource small = ZeroEndTables(std::vector<IndexGroup>(64, IndexGroup{0, 1024}));
  entries.clear();
  asked = 0;
  EXPECT_TRUE(ReadIndex(small, entries, nullptr, Limits{}.maxEntryBytes, [&asked] {
    ++asked;
    return false;
  }));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(entries.size(), 65536u);
}

TEST(ImageIndexTest, BuilderPlacesTheIndexAtEitherPosition) {
  for (auto placement : {IndexPlacement::First, IndexPlacement::Second}) {
    ImageArchiveBuilder builder;
    builder.AddGroup({ImageEntrySpec::Stored({1, 2, 3}), ImageEntrySpec::Compressed({4, 5})});
    builder.AddGroup({ImageEntrySpec::Stored({6})});
    MemorySource source = builder.Build(placement).ToSource();
    EXPECT_EQ(Read(source), builder.Entries());
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The layout is where the index's fields lie: each record's base field and
// each end table found at the position the reader used (a pack patches
// them there), and the list derived from it is ReadIndex's.
TEST(ImageIndexTest, LayoutGivesWhereEveryFieldLies) {
  for (const IndexPlacement placement : {IndexPlacement::First, IndexPlacement::Second}) {
    ImageArchiveBuilder b;
    b.AddGroup({ImageEntrySpec::Stored({1, 2, 3}), ImageEntrySpec::Stored({4})});
    b.AddRawGroup({0x5000, -2}, {});
    b.AddRawGroup({0x6000, 3}, {8, 6, 20});  // steps back: not regular
    b.AddGroupAt(0x7000, {ImageEntrySpec::Compressed({9, 9, 9, 9})});
    MemorySource source = b.Build(placement).ToSource();
    IndexLayout layout;
    ASSERT_TRUE(ReadIndexLayout(source, layout));
    EXPECT_EQ(layout.position,
              placement == IndexPlacement::First ? kIndexPosition1 : kIndexPosition2);
    EXPECT_EQ(layout.refusedAtFirst, placement == IndexPlacement::Second);
    ASSERT_EQ(layout.groups.size(), 4u);
    const auto u32 = [&](std::uint64_t at) {
      std::uint8_t b4[4];
      source.ReadAt(at, b4);
      return LoadU32(b4);
    };
    std::uint64_t lastEnd = 0;
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
      const IndexGroupLayout& group = layout.groups[g];
      EXPECT_EQ(group.recordAt, layout.position + 8 + 8 * g);
      EXPECT_EQ(u32(group.recordAt), group.record.base);
      const auto ends = layout.Ends(group);
      for (std::size_t j = 0; j < ends.size(); ++j) EXPECT_EQ(u32(group.endsAt + 4 * j), ends[j]);
      lastEnd = std::max(lastEnd, group.endsAt + 4 * ends.size());
    }
    EXPECT_EQ(layout.position + layout.bytes, lastEnd);
    EXPECT_EQ(layout.groups[1].entries, 0u);
    EXPECT_TRUE(layout.Regular(layout.groups[0]));
    EXPECT_FALSE(layout.Regular(layout.groups[2]));
    EXPECT_EQ(layout.UsedLength(layout.groups[2]), 20u);
    std::vector<ArchiveEntry> listed, read;
    ListEntries(layout, listed);
    ReadIndex(source, read, nullptr);
    EXPECT_EQ(listed, read);
    EXPECT_EQ(read, b.Entries());
  }
}

}  // namespace
}  // namespace qm
