// Image archive entries: the kind table, stored and compressed bodies,
// inflation through the 1024-byte window, raw dumps, empty entries,
// progress, abort and errors.
#include "archive/image_archive.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/entry_loader.h"
#include "archive/messages.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "codec/entry_kind.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::HookSink;
using test::ReadFileBytes;
using test::TestJob;

// Each 16-bit value is stored low byte first, so 1000 (0x03E8) becomes E8 03. The high byte of `b`
// therefore lands at index 3, one of the two bytes the palette rows depend on; `byte7` is the
// other.
std::vector<std::uint8_t> Shape(std::uint16_t a, std::uint16_t b, std::uint8_t byte4,
                                std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7) {
  return {std::uint8_t(a), std::uint8_t(a >> 8),
          std::uint8_t(b), std::uint8_t(b >> 8),
          byte4,           byte5,
          byte6,           byte7};
}

// Rows that would satisfy two rules pin down which one wins. Shape(0x100, 0, ...) has both values
// below 1000, yet zero bytes at 3 and 7 make it a palette; the same small values with byte 7 set
// to 1 give a pixel block.
TEST(ImageArchiveTest, KindTableInItsOrder) {
  const struct {
    std::vector<std::uint8_t> data;
    EntryKind kind;
  } cases[] = {
      {Bytes("MCxxxxxx"), EntryKind::MC},
      {Bytes("CFxxxxxx"), EntryKind::CF},
      {Bytes("CPxxxxxx"), EntryKind::CP},
      {Bytes("CXxxxxxx"), EntryKind::CX},
      {Bytes("CF"), EntryKind::CF},  // the tag alone decides; the decoder judges the rest
      {Shape(999, 999, 0, 0, 0, 1), EntryKind::PixelBlock},
      {Shape(1000, 999, 0, 0, 0, 1), EntryKind::Raw},
      {Shape(999, 1000, 0, 0, 0, 1), EntryKind::Raw},
      {Shape(0, 0, 0, 0, 0, 1), EntryKind::PixelBlock},
      {Shape(0x100, 0, 0, 0, 0, 0), EntryKind::Palette},
      {Shape(0xFFFF, 0xFF, 9, 9, 9, 0), EntryKind::Palette},  // bytes 3 and 7 zero
      {Shape(5, 0x100, 0, 0, 0, 0), EntryKind::Raw},          // byte 3 non-zero
      {{'C', 'B', 1, 0, 0, 0, 0, 0}, EntryKind::Palette},     // "CB" has no row of its own
      {{'C', 'B', 1, 1, 0, 0, 0, 0}, EntryKind::Raw},
      {Bytes("CBxxxxxx"), EntryKind::Raw},
      {Bytes("cfxxxxxx"), EntryKind::Raw},  // tags are case-sensitive
      {{}, EntryKind::Raw},
      {{0, 0, 0, 0, 0, 0, 0}, EntryKind::Raw},  // too short for the shape tests
  };
  for (const auto& c : cases) {
    // The rows have no names, so the bytes themselves identify a failing one.
    SCOPED_TRACE(testing::PrintToString(c.data));
    EXPECT_EQ(ClassifyEntry(c.data), c.kind);
  }
}

TEST(ImageArchiveTest, RawDumpsStoredAndCompressed) {
  TestJob t;
  ImageArchiveBuilder builder;
  const auto text = Bytes("TEXT and more");
  const auto script = Bytes("SCRIPT, compressed with word 1");
  // The length 8 is passed explicitly because the text has a zero byte at index 1; built from the
  // bare literal, the string would end after "A".
  const auto other = Bytes(std::string("A\0BC\x01\x02\x03\x04", 8));
  // The two compressed entries carry different non-zero first words, 1 and 0xFFFFFFFF, and both
  // must be inflated: the word is a flag here, not a length.
  builder.AddGroup({ImageEntrySpec::Stored(text), ImageEntrySpec::Compressed(script, 1),
                    ImageEntrySpec::Compressed(other, 0xFFFFFFFF)});
  // Offsets are taken from the builder, since each output file is named after its entry's offset
  // as eight hex digits.
  const auto entries = builder.Entries();
  ASSERT_EQ(t.Run(builder.Build(), "Arch.dat"), JOB_DONE);
  char names[3][16];
  for (int i = 0; i < 3; ++i) std::snprintf(names[i], 16, "%08x", entries[std::size_t(i)].offset);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{
                           std::string(names[0]) + "を出力しました TEXT",
                           std::string(names[1]) + "を出力しました SCRI",
                           std::string(names[2]) + "を出力しました A",  // stops at the zero byte
                       }));
  EXPECT_EQ(ReadFileBytes(t.dir / names[0]), text);
  EXPECT_EQ(ReadFileBytes(t.dir / names[1]), script);
  EXPECT_EQ(ReadFileBytes(t.dir / names[2]), other);
  EXPECT_EQ(t.job.total.load(), 3);
  EXPECT_EQ(t.job.current.load(), 3);
}

TEST(ImageArchiveTest, ShortDataAreDumpedAsTheyAre) {
  TestJob t;
  ImageArchiveBuilder builder;
  // The second entry has a stream that inflates to nothing. Unlike an entry of size 0 it is still
  // dumped, so it gets its own line with an empty tag after the space.
  builder.AddGroup({ImageEntrySpec::Stored(Bytes("ab")), ImageEntrySpec::Compressed({})});
  const auto entries = builder.Entries();
  ASSERT_EQ(t.Run(builder.Build(), "Arch.dat"), JOB_DONE);
  char first[16], second[16];
  std::snprintf(first, 16, "%08x", entries[0].offset);
  std::snprintf(second, 16, "%08x", entries[1].offset);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{std::string(first) + "を出力しました ab",
                                                 std::string(second) + "を出力しました "}));
  EXPECT_EQ(ReadFileBytes(t.dir / second), std::vector<std::uint8_t>{});
}

TEST(ImageArchiveTest, EmptyEntriesCountWithoutOutput) {
  TestJob t;
  ImageArchiveBuilder builder;
  // Sizes 0 (end = prev + 4) and 0xFFFFFFFC (end = prev), then a real one.
  SparseBytes bytes;
  // An entry's size is its end minus the previous end minus 4 for the leading word. Ends 4, 4, 12
  // give 4-0-4 = 0, 4-4-4 = 0xFFFFFFFC after wrapping, and 12-4-4 = 4. The third entry starts at
  // base plus previous end, 0x40 + 4 = 0x44.
  builder.AddRawGroup({0x40, 3}, {4, 4, 12});
  bytes = builder.Build();
  // Four zero bytes form the word of a stored entry, and the 4-byte body follows at 0x48.
  bytes.Put(0x44, {0, 0, 0, 0, 'R', 'A', 'W', '!'});
  ASSERT_EQ(t.Run(bytes, "Arch.dat"), JOB_DONE);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"00000044を出力しました RAW!"});
  // Both empty entries are in the total and also advance the current count, so progress still
  // reaches the end.
  EXPECT_EQ(t.job.total.load(), 3);
  EXPECT_EQ(t.job.current.load(), 3);
}

TEST(ImageArchiveTest, EmptyIndexIsDone) {
  TestJob t;
  ASSERT_EQ(t.Run(ImageArchiveBuilder().Build(), "Arch.dat"), JOB_DONE);
  EXPECT_TRUE(t.Lines().empty());
  EXPECT_EQ(t.job.total.load(), 0);
}

TEST(ImageArchiveTest, InflationAtWindowMultiplesAndErrors) {
  // The lengths sit on and beside multiples of 1024: at 1024 and 2048 the output fills the last
  // window exactly, and at 0 no window receives a byte. A loop that mishandles a full or empty
  // last window would lose or repeat data at one of these.
  for (std::size_t n : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 5000u}) {
    std::vector<std::uint8_t> data(n);
    // Seeding with the length keeps each run's data the same, so a failure can be repeated.
    std::mt19937 rng(static_cast<unsigned>(n));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(InflateEntry(Deflate(data), out), n);
    EXPECT_EQ(out, data) << n;
  }
  const std::vector<std::uint8_t> data(3000, 'z');
  std::vector<std::uint8_t> packed = Deflate(data);
  // Turns the outcome into a string, so that success and each kind of error can be compared in the
  // same way. The default limit is the one a job starts with.
  auto message = [](std::vector<std::uint8_t> stream, std::size_t limit = Limits{}.maxEntryBytes) {
    std::vector<std::uint8_t> out;
    try {
      InflateEntry(stream, out, limit);
    } catch (const JobError& e) {
      return std::string(e.message());
    }
    return std::string("inflated");
  };
  std::vector<std::uint8_t> corrupt = packed;
  corrupt[0] ^= 0xFF;  // a broken zlib header
  // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes removes that and the last 2 bytes
  // of the deflate data as well.
  std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 6);
  std::vector<std::uint8_t> trailing = packed;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(message(corrupt), kMsgZlibInflate);
  EXPECT_EQ(message(truncated), kMsgZlibInflate);
  // No input at all is an error, whereas the stream of zero-length data in the loop above inflates
  // normally: a stream has to reach its end marker.
  EXPECT_EQ(message({}), kMsgZlibInflate);
  EXPECT_EQ(message(trailing), "inflated");  // input after the stream's end is ignored
  // The data are 3000 bytes long, one more than the limit given.
  EXPECT_EQ(message(packed, 2999), kMsgEntryTooLarge);
}

TEST(ImageArchiveTest, DecompressionBombStopsAtTheLimit) {
  TestJob t;
  // The limit is 1 MiB against 8 MiB of zeros, which pack into a small stream. The size of the
  // packed entry would not reveal the excess, so the limit has to be applied to the output.
  t.job.limits.maxEntryBytes = 1 << 20;
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Compressed(std::vector<std::uint8_t>(8 << 20, 0))});
  EXPECT_EQ(t.Run(builder.Build(), "Arch.dat"), JOB_FAILED);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgEntryTooLarge});
}

// The abort is raised while entry k's output is being created. That entry still finishes and
// reports its line, giving k + 1 lines, but is not counted as done, so current stays at k. With k
// = 5 no entry follows, and the job must still end as aborted.
TEST(ImageArchiveTest, AbortDuringEntryKLeavesCurrentAtK) {
  for (int k : {0, 3, 5}) {
    SCOPED_TRACE(k);
    TestJob t;
    ImageArchiveBuilder builder;
    std::vector<ImageEntrySpec> specs;
    for (int i = 0; i < 6; ++i)
      specs.push_back(ImageEntrySpec::Stored(Bytes("RAW" + std::to_string(i))));
    builder.AddGroup(std::move(specs));
    HookSink sink(t.dir.path());
    int created = 0;
    sink.onCreate = [&](const std::string&) {
      // The post-increment compares the number of outputs created before this one, so k = 0 fires
      // on the first.
      if (created++ == k) t.job.abort = true;
    };
    // The job is given only the sink's address, so the sink must live until Run returns.
    t.job.output = &sink;
    EXPECT_EQ(t.Run(builder.Build(), "Arch.dat"), JOB_ABORTED);
    EXPECT_EQ(t.job.current.load(), k);
    EXPECT_EQ(t.Lines().size(), static_cast<std::size_t>(k + 1));
  }
}

TEST(ImageArchiveTest, AbortIsNotSeenOnEmptyEntries) {
  TestJob t;
  ImageArchiveBuilder builder;
  // Sizes come out as 4-0-4 = 0, 12-4-4 = 4 and 16-12-4 = 0, with the middle entry at 0x44.
  builder.AddRawGroup({0x40, 3}, {4, 12, 16});  // empty, 4-byte body, empty
  SparseBytes bytes = builder.Build();
  bytes.Put(0x44, {0, 0, 0, 0, 'R', 'A', 'W', '!'});
  t.job.abort = true;  // already set: seen only after the non-empty entry
  EXPECT_EQ(t.Run(bytes, "Arch.dat"), JOB_ABORTED);
  // The first empty entry is counted despite the abort flag. The second writes its line but is not
  // counted, and the third is not reached.
  EXPECT_EQ(t.job.current.load(), 1);
  EXPECT_EQ(t.Lines().size(), 1u);
}

TEST(ImageArchiveTest, AbortWhileALongIndexIsReadEndsTheJobThere) {
  // A million end values in the file; the abort request comes with the
  // fourth read (the header and record took the first three).
  class AbortingSource final : public ArchiveSource {
   public:
    AbortingSource(MemorySource& inner, std::atomic<bool>& abort) : inner_(inner), abort_(abort) {}
    void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
      // The flag is set before the read is passed on, so the fourth read still delivers its data
      // and the reader can notice the request only afterwards.
      if (++reads == 4) abort_ = true;
      inner_.ReadAt(pos, out);
    }
    std::uint64_t Size() const override { return inner_.Size(); }
    int reads = 0;

   private:
    MemorySource& inner_;
    std::atomic<bool>& abort_;
  };
  MemorySource memory;
  memory.Place(kIndexPosition1, EncodeIndex({{0, 1000000}}, {{}}, 1));
  // The 20 bytes are 8 of header, 8 for the one group record and the 4-byte gap before its end
  // table; 4 bytes per end value follow. The size must cover the whole table, or the index would
  // be refused instead of read.
  memory.SetSize(kIndexPosition1 + 20 + 4 * 1000000);
  TestJob t;
  AbortingSource source(memory, t.job.abort);
  EXPECT_EQ(ExtractArch(source, t.job), JOB_ABORTED);
  // At 65536 values per read, a million values would take 16 reads, so stopping by the fifth shows
  // that the request is honoured between chunks.
  EXPECT_LE(source.reads, 5);
  // The total is set only once the whole index has been read.
  EXPECT_EQ(t.job.total.load(), 0);
  EXPECT_TRUE(t.Lines().empty());
}

TEST(ImageArchiveTest, ErrorInTheFifthEntryKeepsWhatCameBefore) {
  TestJob t;
  ImageArchiveBuilder builder;
  std::vector<ImageEntrySpec> specs;
  for (int i = 0; i < 4; ++i)
    specs.push_back(ImageEntrySpec::Stored(Bytes("RAW" + std::to_string(i))));
  specs.push_back(ImageEntrySpec::Stored(Bytes("broken")));
  specs.push_back(ImageEntrySpec::Stored(Bytes("never")));
  builder.AddGroup(std::move(specs));
  const auto entries = builder.Entries();
  SparseBytes bytes = builder.Build();
  // The entry's offset is that of its leading word, so this changes the flag and leaves the body
  // "broken" to be taken as a zlib stream.
  bytes.PutU32(entries[4].offset, 1);  // now "compressed": not a zlib stream
  EXPECT_EQ(t.Run(bytes, "Arch.dat"), JOB_FAILED);
  const auto lines = t.Lines();
  // Four dump lines and then the error. The sixth entry leaves no line, because the first failure
  // ends the job.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), kMsgZlibInflate);
  EXPECT_EQ(t.dir.Files().size(), 4u);
  EXPECT_EQ(t.job.current.load(), 4);
  // The total comes from the index, before entries are handled, so it includes the two that were
  // not completed.
  EXPECT_EQ(t.job.total.load(), 6);
}

TEST(ImageArchiveTest, RefusedIndexLeavesTheCountersAlone) {
  TestJob t;
  // Values other than zero make it visible if a failing job resets the counters.
  t.job.current = 5;
  t.job.total = 8;
  SparseBytes bytes;
  // A group count above 255 is refused, and the second position is tried only after the first is
  // refused, so both must hold a bad count for the job to fail.
  bytes.PutU32(kIndexPosition2, 300);
  bytes.PutU32(kIndexPosition1, 300);
  EXPECT_EQ(t.Run(bytes, "Arch.dat"), JOB_FAILED);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgReadIndex});
  EXPECT_EQ(t.job.current.load(), 5);
  EXPECT_EQ(t.job.total.load(), 8);
}

TEST(ImageArchiveTest, StoredBodyPastTheEndReadsAsZeros) {
  // Stored entries of 8 bytes whose file ends 4 bytes into the body: the
  // zeros are held as a count until the handler reads them.
  const struct {
    std::vector<std::uint8_t> head;
    std::uint64_t zerosMade;  // a palette reads them without their being made
  } cases[] = {{{'R', 'A', 'W', 0}, 0}, {{'R', 'A', 'W', 'X'}, 4}};
  for (const auto& c : cases) {
    MemorySource source;
    std::vector<std::uint8_t> bytes(4 + c.head.size(), 0);
    std::copy(c.head.begin(), c.head.end(), bytes.begin() + 4);
    source.Place(0x40, bytes);
    // The size 8 leaves out the leading word. The file holds that word and 4 body bytes, so 4
    // bytes lie past the end.
    EntryData data = LoadEntry(source, {0x40, 8}, Limits{});
    EXPECT_FALSE(data.compressed);
    EXPECT_EQ(data.bytes, c.head);
    EXPECT_EQ(data.zerosPastEnd, 4u);
    EXPECT_EQ(data.length(), 8u);
    std::uint64_t zerosMade = 0;
    // The view has the full 8 bytes in both cases; what differs is the amount charged to
    // `zerosMade`. With a zero at byte 3 and another past the end at byte 7 the body is a palette
    // and costs nothing, while 'X' at byte 3 makes it raw and costs 4.
    const auto view = EntryView(data, zerosMade, Limits{}.maxEntryBytes);
    std::vector<std::uint8_t> expected = c.head;
    expected.resize(8);
    EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()), expected);
    EXPECT_EQ(zerosMade, c.zerosMade);
  }
}

// An archive whose entries lie one after another after the index, cut at
// `end`: what lies past it is missing from the file, or, with
// `zerosInFile`, present as zero bytes.
SparseBytes CutArchive(const std::vector<std::vector<std::uint8_t>>& entries, std::size_t end,
                       bool zerosInFile) {
  // The gap of 0x1000 bytes keeps the content clear of the index, which takes only 20 bytes plus 4
  // per entry.
  constexpr std::uint32_t kBase = kIndexPosition1 + 0x1000;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint8_t> content;
  for (const auto& e : entries) {
    content.insert(content.end(), e.begin(), e.end());
    // The running total serves directly as the end value, since each element of `entries` already
    // includes its 4-byte word.
    ends.push_back(static_cast<std::uint32_t>(content.size()));
  }
  ImageArchiveBuilder builder;
  builder.AddRawGroup({kBase, static_cast<std::int32_t>(entries.size())}, ends);
  SparseBytes bytes = builder.Build();
  // Only the content is cut; the end values written above still claim the full lengths. The
  // minimum keeps the resize from lengthening content that is already shorter.
  if (!zerosInFile)
    content.resize(std::min(end, content.size()));
  else
    std::fill(content.begin() + static_cast<std::ptrdiff_t>(end), content.end(), 0);
  bytes.Put(kBase, std::move(content));
  return bytes;
}

// The word goes in low byte first: 0 marks a stored body, and 1 is used here for a compressed one.
std::vector<std::uint8_t> Entry(std::uint32_t word, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> e(4 + data.size());
  for (int i = 0; i < 4; ++i) e[i] = std::uint8_t(word >> (8 * i));
  std::copy(data.begin(), data.end(), e.begin() + 4);
  return e;
}

struct Outcome {
  std::uint32_t result;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
};

Outcome RunArchive(const SparseBytes& bytes, unsigned jobs) {
  TestJob t;
  t.job.jobs = jobs;
  // The braces matter: a braced list is evaluated left to right, so Run has finished before Lines
  // is called. Function-call arguments would give no such order.
  Outcome o{t.Run(bytes, "Arch.dat"), t.Lines(), {}};
  for (const std::string& name : t.dir.Files())
    o.files.emplace_back(name, ReadFileBytes(t.dir / name));
  return o;
}

// Each archive is built twice, once with real zero bytes after the cut and once ending there.
// Result, lines and files must agree, so a reader cannot tell the two apart by the output.
TEST(ImageArchiveTest, BodiesPastTheEndGiveWhatZerosInTheFileGive) {
  constexpr std::size_t kBig = 300 << 10;
  // A pixel block of 4 x 2 with two frames, then palettes that colour it.
  std::vector<std::uint8_t> block = {4, 0, 2, 0};
  // Sixteen pixels are 4 x 2 for two frames. None of them is zero, which keeps byte 7 of the entry
  // non-zero so that it is not classified as a palette.
  for (std::uint8_t i = 0; i < 16; ++i) block.push_back(std::uint8_t(i % 3 + 1));
  std::vector<std::uint8_t> palette(kBig, 0);
  // Every fourth byte is zero, including bytes 3 and 7, which is what makes this entry a palette.
  for (std::size_t i = 0; i < 12; ++i) palette[i] = (i % 4 == 3) ? 0 : std::uint8_t(10 * i + 5);
  std::vector<std::uint8_t> raw(kBig, 0);
  // 'X' at byte 3 rules out a palette, and 'R', 'A' read as a 16-bit value is far above 999, which
  // rules out a pixel block.
  raw[0] = 'R', raw[1] = 'A', raw[2] = 'W', raw[3] = 'X', raw[8] = 7;
  // A pixel block of 8 x 8 with three frames, of which only the first eight
  // bytes are in the file.
  std::vector<std::uint8_t> bigBlock = {8, 0, 8, 0, 1, 2, 3, 4};
  // The size is a 4-byte header and three frames of 64 pixels, 196 bytes. The nines all lie beyond
  // the cut, so both variants replace them with zeros.
  bigBlock.resize(4 + 3 * 64, 9);
  std::vector<std::uint8_t> text(100000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = std::uint8_t("quillmoor"[i % 9]);
  const std::vector<std::uint8_t> stream = Deflate(text);
  std::vector<std::uint8_t> longBody = stream;
  // The added zeros come after the stream's own end, so they are input that inflation ignores.
  longBody.resize(stream.size() + kBig, 0);

  // With a 20-byte block this is 24. The first case ends at 24 + 4 + 12 = 40, leaving 12 palette
  // bytes in the file; the second ends at 34, so even byte 7, needed to recognise the palette,
  // lies past the end.
  const std::size_t b = 4 + block.size();  // where the second entry begins
  const struct {
    const char* what;
    std::vector<std::vector<std::uint8_t>> entries;
    std::size_t end;
  } cases[] = {
      {"palette mostly past the end", {Entry(0, block), Entry(0, palette)}, b + 4 + 12},
      {"palette wholly past the end",
       {Entry(0, block), Entry(0, palette), Entry(0, palette)},
       b + 4 + 6},
      {"raw entry mostly past the end", {Entry(0, raw)}, 4 + 16},
      {"pixel block mostly past the end", {Entry(0, bigBlock), Entry(0, palette)}, 4 + 8},
      {"compressed stream cut by the end", {Entry(1, stream)}, 4 + stream.size() / 2},
      {"compressed stream whole, body past the end", {Entry(1, longBody)}, 4 + stream.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome inFile = RunArchive(CutArchive(c.entries, c.end, true), 1);
    // Without this, two runs that both produced nothing would count as agreeing.
    EXPECT_FALSE(inFile.lines.empty());
    // The reference always runs with one job, so the pass with 4 also checks that the order of
    // lines does not depend on the number of jobs.
    for (unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(jobs);
      const Outcome past = RunArchive(CutArchive(c.entries, c.end, false), jobs);
      EXPECT_EQ(past.result, inFile.result);
      EXPECT_EQ(past.lines, inFile.lines);
      EXPECT_EQ(past.files, inFile.files);
    }
  }
}

TEST(ImageArchiveTest, ZerosPastTheEndAreBoundedPerJob) {
  // Five entries of 600 KiB that begin 16 bytes apart near the end of the
  // file, so that all but their first twelve bytes lie past it. Raw ones:
  // under a limit of 1 MiB the first is written whole, the second ends the
  // job. Palettes (bytes 3 and 7 zero) are read without their zeros being
  // made, so they never reach the limit.
  constexpr std::uint32_t kBase = kIndexPosition1 + 0x1000;
  constexpr std::uint32_t kEntry = 600 << 10;
  for (const char* head : {"RAWX", "PAL\0"}) {
    const bool raw = head[3] != 0;
    for (unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << raw << " " << jobs);
      ImageArchiveBuilder builder;
      // Each entry needs a group of its own: within a group an entry starts where the previous one
      // ends, while separate bases let them overlap. The end value 4 + kEntry gives a size of
      // exactly kEntry.
      for (std::uint32_t k = 0; k < 5; ++k) builder.AddRawGroup({kBase + 16 * k, 1}, {4 + kEntry});
      SparseBytes bytes = builder.Build();
      for (std::uint32_t k = 0; k < 5; ++k) {
        // Sixteen bytes are placed per entry: the zero word, then 12 of body. `raw` is written as
        // body byte 7, so it is 0 for the palettes, matching their zero at byte 3.
        bytes.Put(kBase + 16 * k,
                  {0, 0, 0, 0, std::uint8_t(head[0]), std::uint8_t(head[1]), std::uint8_t(head[2]),
                   std::uint8_t(head[3]), 1, 2, 3, std::uint8_t(raw), 0, 0, 0, 0});
      }
      TestJob t;
      t.job.jobs = jobs;
      // One entry needs nearly 614400 zeros, which fits in 1048576; two need about 1228800, which
      // does not. The limit must therefore be charged across entries, since no single one exceeds
      // it.
      t.job.limits.maxEntryBytes = 1 << 20;
      if (raw) {
        EXPECT_EQ(t.Run(bytes, "Arch.dat"), JOB_FAILED);
        const auto lines = t.Lines();
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
        EXPECT_EQ(lines.back(), kMsgEntriesPastEnd);
        ASSERT_EQ(t.dir.Files().size(), 1u);
        // The one file written has its full length, so the zeros up to the claimed size are really
        // output.
        EXPECT_EQ(ReadFileBytes(t.dir / t.dir.Files()[0]).size(), kEntry);
        EXPECT_EQ(t.job.current.load(), 1);
      } else {
        EXPECT_EQ(t.Run(bytes, "Arch.dat"), JOB_DONE);
        EXPECT_TRUE(t.Lines().empty()) << testing::PrintToString(t.Lines());
        // The palettes produce no lines or errors, yet all five are counted as done.
        EXPECT_EQ(t.job.current.load(), 5);
      }
    }
  }
}

}  // namespace
}  // namespace qm
