// Looking inside archives: rows as `list` gives them, previews equal to what
// a whole conversion writes, and extraction of chosen files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_kind.h"
#include "archive/image_index.h"
#include "base/messages.h"
#include "base/utf8_path.h"
#include "browse/archive_browser.h"
#include "browse/selection.h"
#include "codec/cb_format.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/process.h"
#include "support/seeded_pictures.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::CaptureSink;
using test::TestJob;

// Pixel i of frame k holds seed + 31k + i, cut to one byte. For Block(8, 4, 3, 9) the frames begin
// with 9, 40 and 71, so a frame shown in another's place gives different indices.
std::vector<std::uint8_t> Block(std::uint16_t w, std::uint16_t h, int frames, std::uint8_t seed) {
  std::vector<std::vector<std::uint8_t>> f;
  for (int k = 0; k < frames; ++k) {
    std::vector<std::uint8_t> indices(std::size_t{w} * h);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>(seed + k * 31 + i);
    }
    f.push_back(indices);
  }
  return MakePixelBlock(w, h, f);
}

// The first component, i + seed modulo 256, takes a different value for each i, so no two of the
// 256 entries share a colour and a wrong index shows up in the pixels. Palette(40) begins with
// {40, 0, 40} and {41, 5, 41}.
std::vector<std::uint8_t> Palette(std::uint8_t seed) {
  std::vector<std::array<std::uint8_t, 3>> bgr;
  for (int i = 0; i < 256; ++i) {
    bgr.push_back({static_cast<std::uint8_t>(i + seed), static_cast<std::uint8_t>(i * 5),
                   static_cast<std::uint8_t>(seed ^ i)});
  }
  return MakePalette(bgr);
}

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// The entries, by what each test looks at.
enum : std::size_t {
  // Each value is the entry's position in the archive, so the order here matters: kMcEarly has to
  // come before kMcLate, kBlock before kPalette, and kLoneBlock after the last palette.
  kCf,
  kMcEarly,  // paints the canvas
  kBlock,    // coloured by the palette after kMcLate
  kCx,
  kMcLate,  // its third frame shows kMcEarly through its holes
  kPalette,
  kCp,  // three pictures
  kUtf8,
  kBinary,
  kShiftJis,
  kLoneBlock,  // no palette follows
  kEntries
};

// Puts one entry for each enumerator into a single group, some stored and some compressed. The
// entries depend on one another through the canvas and the pending block, so a change to one can
// alter the pictures of a later one.
SparseBytes MixedArchive() {
  ImageArchiveBuilder builder;
  // Sized by kEntries and filled by index. A new enumerator needs its own assignment below, or its
  // entry stays a default spec.
  std::vector<ImageEntrySpec> e(kEntries);
  e[kCf] = ImageEntrySpec::Stored(EncodeCF(SeededPicture(16, 8, 1, false)));
  e[kMcEarly] =
      ImageEntrySpec::Compressed(EncodeMC({SeededFrame(40, 20, 3, 0), SeededFrame(30, 10, 5, 0)}));
  e[kBlock] = ImageEntrySpec::Stored(Block(8, 4, 3, 9));
  e[kCx] = ImageEntrySpec::Compressed(EncodeCX(SeededPicture(10, 10, 2, true)));
  // The frames grow from 20x10 over 24x12 to 36x18 and stay within the 40x20 of kMcEarly's first
  // frame. The third therefore reaches beyond the two before it, and its holes there show what
  // kMcEarly painted.
  e[kMcLate] = ImageEntrySpec::Stored(
      EncodeMC({SeededFrame(20, 10, 7, 2), SeededFrame(24, 12, 8, 3), SeededFrame(36, 18, 11, 4)}));
  e[kPalette] = ImageEntrySpec::Stored(Palette(40));
  std::vector<Image32> cp;
  for (std::uint8_t k = 0; k < 3; ++k) cp.push_back(SeededPicture(6, 5, 20 + k, true));
  e[kCp] = ImageEntrySpec::Compressed(MakeCP(6, 5, cp));
  e[kUtf8] = ImageEntrySpec::Stored(Text("a line, \xE3\x81\x82\n\tand another\r\n"));
  // Given as a byte list because a string literal passed through Text would end at its first zero
  // byte.
  e[kBinary] = ImageEntrySpec::Stored({0x00, 0x01, 0x02, 0x90, 0xFF, 0x00, 0x41});
  // 0x82 cannot open a UTF-8 sequence, so these bytes fail as UTF-8. As Shift-JIS they are two
  // double-byte characters, two half-width kana and ASCII.
  e[kShiftJis] = ImageEntrySpec::Stored(Text("\x82\xA0\x82\xA2 \xB1\xB2 text\n"));
  e[kLoneBlock] = ImageEntrySpec::Compressed(Block(5, 3, 2, 60));
  builder.AddGroup(std::move(e));
  return builder.Build();
}

// Builds an output name from a number as eight lower-case hex digits plus the extension: 0x2A with
// ".png" gives "0000002a.png". An empty extension gives the bare name that raw entries are written
// under.
std::string Number(std::uint32_t n, const char* ext) {
  char name[24];
  std::snprintf(name, sizeof name, "%08x%s", n, ext);
  return name;
}

// Keyed by file name, so a preview is looked up by the name it claims. If a name were saved twice,
// the later pixels would replace the earlier ones.
std::map<std::string, std::vector<std::uint8_t>> PicturesOf(const CaptureSink& sink) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& c : sink.saved) out[c.name] = c.pixels;
  return out;
}

// Copies the pixels into a vector so that gtest can compare them. An image of zero bytes gives an
// empty vector without its pixel pointer being used.
std::vector<std::uint8_t> PixelsOf(const Image32& image) {
  return image.byteSize()
             ? std::vector<std::uint8_t>(image.pixels(), image.pixels() + image.byteSize())
             : std::vector<std::uint8_t>{};
}

// The whole conversion of `archive` (after `before`, on the same state),
// its pictures kept by name.
struct Converted {
  CaptureSink sink;
  TestJob run;
  // Starts as failed, so a run that never sets it cannot pass for a finished one.
  std::uint32_t result = JOB_FAILED;
  Converted(const SparseBytes& archive, const SparseBytes* before = nullptr) {
    // The job points at this object's own sink. sink is declared before run and so is destroyed
    // after it.
    run.job.output = &sink;
    if (before) run.Run(*before, "Arch0.dat");
    // Drops the pictures of the archive run before. Names are made from offsets, so both archives
    // could use the same ones and the map would mix them.
    sink.saved.clear();
    result = run.Run(archive, "Arch1.dat");
  }
};

// How the previews are made: before any pass, after a pass that keeps a
// state before every entry, and after one with the default interval.
enum class Pass { None, EveryEntry, Default };

// Returns an opened browser in one of the three situations of Pass. The callers keep source, and
// start where given, alive for as long as they use the browser.
std::unique_ptr<ArchiveBrowser> Browse(MemorySource& source, Pass pass,
                                       const DecoderState* start = nullptr) {
  BrowseOptions options;
  if (pass == Pass::EveryEntry) options.checkpointWork = 0;
  auto browser = std::make_unique<ArchiveBrowser>(source, ArchiveKind::Image, start, options);
  // This flag lives for Open and ReadRows alone; callers pass a flag of their own to each later
  // preview.
  std::atomic<bool> stop{false};
  EXPECT_TRUE(browser->Open(stop));
  if (pass != Pass::None) {
    EXPECT_TRUE(browser->ReadRows([](std::span<const EntryRow>) {}, stop));
  }
  if (pass == Pass::EveryEntry) {
    // Makes sure that states really were kept. Otherwise this case could silently test the same
    // thing as Pass::None.
    EXPECT_GE(browser->CheckpointCount(), 2u);
  }
  return browser;
}

// The entries whose previews are compared with the conversion's pictures.
void ExpectConvertedPictures(const ArchiveBrowser& browser,
                             const std::map<std::string, std::vector<std::uint8_t>>& converted) {
  struct Case {
    std::size_t entry;
    std::uint32_t first;  // added to the entry's offset: the first name's number
    std::size_t pictures;
    std::size_t from = 0;  // the first picture asked for
  };
  // A row {kMcLate, 2, 1, 2} asks for pictures from the third on and expects one, named after the
  // offset plus 2: with the entry at 0x100, that is 00000102.png. The rows also jump backwards,
  // kCx coming after kCp, so a preview cannot lean on entries being asked for in archive order.
  const Case cases[] = {
      {kCf, 0, 1},      {kMcLate, 2, 1, 2},  // the third frame only
      {kMcLate, 0, 3},  {kBlock, 0, 3},      // coloured by the palette after it
      {kPalette, 0, 3}, {kCp, 2, 1, 2},      // the set's third picture
      {kCx, 0, 1},
  };
  std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry);
    const Preview p = browser.PreviewOf(c.entry, stop, c.from);
    // ASSERT macros return from this helper alone, not from the test that called it, so the caller
    // carries on after a failure here.
    ASSERT_FALSE(p.error) << p.error->message;
    // p.pictures starts at the picture asked for, not at the entry's first. The check also keeps
    // the index k below in range.
    ASSERT_EQ(p.pictures.size(), c.pictures);
    // Of a palette, the frames are named after the block they colour.
    const std::uint32_t base =
        browser.Entry(c.entry == kPalette ? std::size_t{kBlock} : c.entry).offset + c.first;
    // Pictures of one entry have consecutive numbers, so picture k is expected under base + k.
    for (std::size_t k = 0; k < c.pictures; ++k) {
      const std::string name = Number(base + static_cast<std::uint32_t>(k), ".png");
      EXPECT_EQ(p.pictures[k].name, name);
      // Has to come before converted.at(name), which would throw on a missing name instead of
      // reporting it.
      ASSERT_TRUE(converted.count(name)) << name;
      EXPECT_EQ(PixelsOf(p.pictures[k].image), converted.at(name)) << name;
    }
  }
  // A block with no palette after it is no error: the preview says that it waits and holds no
  // pictures.
  const Preview lone = browser.PreviewOf(kLoneBlock, stop);
  EXPECT_TRUE(lone.waitsForPalette);
  EXPECT_TRUE(lone.pictures.empty());
}

TEST(BrowsePreview, PicturesEqualWhatTheConversionWrites) {
  const SparseBytes archive = MixedArchive();
  Converted whole(archive);
  // A conversion that stopped early would leave pictures out of the set the previews are measured
  // against.
  ASSERT_EQ(whole.result, JOB_DONE);
  MemorySource source = archive.ToSource();
  for (Pass pass : {Pass::None, Pass::EveryEntry, Pass::Default}) {
    SCOPED_TRACE(testing::Message() << "pass " << int(pass));
    // The browser is a temporary that lives until the end of this statement, so the reference
    // passed to the helper stays valid throughout the call.
    ExpectConvertedPictures(*Browse(source, pass), PicturesOf(whole.sink));
  }
}

// Previews on one thread while the pass keeps states on another.
TEST(BrowsePreview, PreviewsWhileThePassRuns) {
  const SparseBytes archive = MixedArchive();
  Converted whole(archive);
  MemorySource source = archive.ToSource();
  BrowseOptions options;
  // Keeping a state before each entry and handing over single rows makes the pass touch what it
  // shares with the previews as often as it can.
  options.checkpointWork = 0;
  options.rowsPerBatch = 1;
  ArchiveBrowser browser(source, ArchiveKind::Image, nullptr, options);
  std::atomic<bool> stop{false};
  // Open has to finish before the second thread starts, as both threads use the opened browser. An
  // ASSERT can still leave the test here because no thread exists yet.
  ASSERT_TRUE(browser.Open(stop));
  std::thread pass([&] { browser.ReadRows([](std::span<const EntryRow>) {}, stop); });
  for (int round = 0; round < 5; ++round) ExpectConvertedPictures(browser, PicturesOf(whole.sink));
  // The thread holds references to browser and stop, so it must end before they go out of scope. A
  // failed ASSERT inside the helper still reaches this line; destroying an unjoined std::thread
  // would terminate the program.
  pass.join();
}

TEST(BrowsePreview, RawEntriesShowTheirBytesAndWhetherTheyAreText) {
  const SparseBytes archive = MixedArchive();
  MemorySource source = archive.ToSource();
  // Runs without a capture sink, so the raw entries end up as files in whole.dir and can be read
  // back for comparison.
  TestJob whole;
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_DONE);
  auto browser = Browse(source, Pass::Default);
  std::atomic<bool> stop{false};
  const std::pair<std::size_t, TextKind> cases[] = {
      {kUtf8, TextKind::Utf8}, {kBinary, TextKind::None}, {kShiftJis, TextKind::ShiftJis}};
  for (const auto& [entry, text] : cases) {
    const Preview p = browser->PreviewOf(entry, stop);
    EXPECT_EQ(p.format, "raw");
    EXPECT_EQ(p.text, text) << entry;
    // Raw entries are written without an extension, hence the empty one here.
    EXPECT_EQ(p.bytes, test::ReadFileBytes(whole.dir / Number(browser->Entry(entry).offset, "")));
  }
}

TEST(BrowsePreview, TextRule) {
  // Bytes valid under both rules, such as plain ASCII, count as UTF-8; Shift-JIS is the answer for
  // bytes that fail as UTF-8. Empty data and data with a control character such as 0x07 are no
  // text. In the last row 0x20 lies below 0x40, the lowest Shift-JIS trail byte.
  const std::pair<std::string, TextKind> cases[] = {
      {"", TextKind::None},
      {"plain ascii\n", TextKind::Utf8},
      {"cut \xE3\x81", TextKind::Utf8},  // a sequence cut at the end
      {"\xC0\xAF", TextKind::ShiftJis},  // not UTF-8: two half-width kana
      {"\xFD\x41", TextKind::None},
      {"bell\x07", TextKind::None},
      {"\x93\xfa\x96\x7b", TextKind::ShiftJis},  // two double-byte characters
      {"\x81", TextKind::ShiftJis},              // a lead byte cut at the end
      {"\x81\x20", TextKind::None},              // a bad trail byte
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(TextKindOf(Text(text)), kind) << text;
  }
}

// The state carried from an archive converted before: its canvas shows
// through the holes of the first frames here, and its pending block is
// coloured by the first palette here.
TEST(BrowsePreview, StartsFromTheStateOfAnEarlierArchive) {
  ImageArchiveBuilder first;
  // Leaves two things behind for the next archive: a canvas painted over 50x30, and a block of two
  // frames still without a palette.
  first.AddGroup({ImageEntrySpec::Stored(EncodeMC({SeededFrame(50, 30, 13, 0)})),
                  ImageEntrySpec::Stored(Block(4, 4, 2, 77))});
  const SparseBytes before = first.Build();
  ImageArchiveBuilder second;
  // The palette comes first, so it meets the block left pending by the archive before. The 30x20
  // frame after it lies within the 50x30 painted there, so its holes show that canvas.
  second.AddGroup({ImageEntrySpec::Stored(Palette(3)),
                   ImageEntrySpec::Stored(EncodeMC({SeededFrame(30, 20, 21, 2)}))});
  const SparseBytes archive = second.Build();
  Converted whole(archive, &before);
  ASSERT_EQ(whole.result, JOB_DONE);
  const auto converted = PicturesOf(whole.sink);
  // Two frames of the carried block plus the one frame of this archive. Without the carried state
  // there would be just one picture.
  ASSERT_EQ(converted.size(), 3u);

  // The state after the first archive alone.
  TestJob earlier;
  // The pictures of this run don't matter; what counts is the decoder state it leaves in
  // earlier.state.
  CaptureSink discard;
  earlier.job.output = &discard;
  ASSERT_EQ(earlier.Run(before, "Arch0.dat"), JOB_DONE);
  MemorySource source = archive.ToSource();
  for (Pass pass : {Pass::None, Pass::EveryEntry}) {
    // Both rounds begin from the same earlier.state, which Browse takes as const, so the second
    // round sees what the first one did.
    auto browser = Browse(source, pass, &earlier.state);
    std::atomic<bool> stop{false};
    std::size_t seen = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      // pictures is a member of the returned Preview, and binding the loop to it keeps that
      // temporary alive until the loop ends.
      for (const PreviewPicture& p : browser->PreviewOf(i, stop).pictures) {
        ASSERT_TRUE(converted.count(p.name)) << p.name;
        EXPECT_EQ(PixelsOf(p.image), converted.at(p.name)) << p.name;
        ++seen;
      }
    }
    // Without this count the loops above would pass even if the previews came back empty.
    EXPECT_EQ(seen, 3u);
  }
}

TEST(BrowseRows, MatchWhatListSays) {
  test::TempDir dir;
  ASSERT_TRUE(MixedArchive().WriteTo(PathToUtf8(dir / "Arch1.dat")));
  VoiceArchiveBuilder voice;
  voice.AddClip(Text("OggS clip bytes"));
  voice.AddClip(Text("RIFF....WAVE"));
  voice.AddClip(Text("xy"));
  voice.AddRecord(0, 0);
  ASSERT_TRUE(voice.Build().WriteTo(PathToUtf8(dir / "Voice1.dat")));

  for (const char* name : {"Arch1.dat", "Voice1.dat"}) {
    SCOPED_TRACE(name);
    test::ProcessOptions in;
    in.cwd = dir.path();
    // Runs the real command-line program inside the temporary directory, so the bare file name is
    // enough to find the archive.
    const test::ProcessRun run = test::RunProcess(test::CliProgram(), {"list", "--json", name}, in);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto listed = nlohmann::json::parse(run.out)["archives"][0]["entries"];

    auto file = FileSource::Open(PathToUtf8(dir / name));
    ASSERT_TRUE(file);
    BrowseOptions options;
    options.rowsPerBatch = 4;
    // With an hour between timed batches, the row count alone decides where a batch ends, which
    // makes the number of batches predictable.
    options.batchInterval = std::chrono::hours(1);
    ArchiveBrowser browser(*file, ArchiveKindOf(name), nullptr, options);
    std::atomic<bool> stop{false};
    ASSERT_TRUE(browser.Open(stop));
    std::vector<EntryRow> rows;
    std::size_t batches = 0;
    ASSERT_TRUE(browser.ReadRows(
        [&](std::span<const EntryRow> batch) {
          EXPECT_LE(batch.size(), 4u);
          rows.insert(rows.end(), batch.begin(), batch.end());
          ++batches;
        },
        stop));
    // Must hold before the loop below uses the same index for both lists.
    ASSERT_EQ(rows.size(), listed.size());
    // Rows divided by four, rounded up: eleven rows come as batches of 4, 4 and 3, and (11 + 3) /
    // 4 is 3.
    EXPECT_EQ(batches, (rows.size() + 3) / 4);
    // The JSON has null where a row has no value, so an empty optional is turned into null before
    // comparing.
    auto opt = [](const std::optional<std::int64_t>& v) {
      return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const EntryRow& r = rows[i];
      const auto& l = listed[i];
      EXPECT_EQ(r.index, i);
      EXPECT_EQ(r.offset, l["offset"]);
      EXPECT_EQ(r.size, l["size"]);
      EXPECT_EQ(r.storage, l["storage"]);
      EXPECT_EQ(r.dataLength, l["dataLength"]);
      EXPECT_EQ(r.format, l["format"]);
      EXPECT_EQ(opt(r.width), l["width"]);
      EXPECT_EQ(opt(r.height), l["height"]);
      EXPECT_EQ(opt(r.count), l["count"]);
      EXPECT_EQ(r.fileCount, l["files"].size());
      // An entry that writes no file has an empty list, so element 0 is read just when there is
      // one; firstFile is then expected to be empty.
      EXPECT_EQ(r.firstFile, r.fileCount ? l["files"][0].get<std::string>() : "");
    }
  }
}

TEST(BrowseRows, StopEndsThePassAtOnce) {
  MemorySource source = MixedArchive().ToSource();
  BrowseOptions options;
  // One row per batch lets the callback set the flag after the very first row. ReadRows must then
  // return false without delivering a second.
  options.rowsPerBatch = 1;
  ArchiveBrowser browser(source, ArchiveKind::Image, nullptr, options);
  std::atomic<bool> stop{false};
  ASSERT_TRUE(browser.Open(stop));
  std::size_t rows = 0;
  EXPECT_FALSE(browser.ReadRows(
      [&](std::span<const EntryRow> batch) {
        rows += batch.size();
        stop = true;
      },
      stop));
  EXPECT_EQ(rows, 1u);
  // A preview that must decode the entries before it stops too.
  const Preview p = browser.PreviewOf(kCp, stop);
  EXPECT_TRUE(p.stopped);
  EXPECT_TRUE(p.pictures.empty());
}

// Extraction: the chosen files, byte for byte as a whole conversion writes
// them, and nothing else.
TEST(BrowseExtract, ChosenFilesEqualTheWholeConversion) {
  const SparseBytes archive = MixedArchive();
  MemorySource source = archive.ToSource();
  for (OutputFormat format : {OutputPng, OutputBmp}) {
    TestJob whole(format, 3);
    ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_DONE);
    const auto all = whole.dir.Files();

    // A case uses either entries or patterns: when entries is not empty, the patterns are not
    // used.
    struct Selection {
      std::set<std::size_t> entries;
      std::vector<std::string> patterns;
    };
    // kMcLate needs the canvas of kMcEarly, and kBlock the palette after it, so entries outside
    // the selection still have to take part in decoding. A pattern must match the whole name: "*0"
    // takes names ending in 0 and so leaves out those with an extension.
    const Selection selections[] = {
        {{kMcLate}, {}},
        {{kBlock}, {}},
        {{kCp}, {}},
        {{kUtf8}, {}},
        {{kCf, kLoneBlock}, {}},  // the lone block writes nothing
        {{}, {"*.bmp"}},
        {{}, {"0000001?.*", "*0"}},
    };
    for (const Selection& s : selections) {
      TestJob part(format, 3);
      NameSelection selection = NameSelection::Patterns(s.patterns);
      if (!s.entries.empty()) {
        std::atomic<bool> stop{false};
        // Turns entry numbers into the file names those entries write. They are worked out with
        // the part's own job, so they fit the output format of the run below.
        selection = NameSelection::Names(
            NamesOfEntries(source, ArchiveKind::Image, s.entries, part.job, nullptr, stop));
      }
      std::vector<std::string> expected;
      // expected keeps the order of Files(), so it can be compared directly with the listing of
      // the other directory.
      for (const std::string& name : all) {
        if (selection.Wants(name)) expected.push_back(name);
      }
      std::uint32_t result = JOB_FAILED;
      {
        // The selection applies to the job while scope exists, so the run has to take place inside
        // these braces.
        SelectionScope scope(part.job, selection);
        result = part.Run(archive, "Arch1.dat");
      }
      ASSERT_EQ(result, JOB_DONE);
      EXPECT_EQ(part.dir.Files(), expected);
      EXPECT_EQ(part.job.files.written.load(), expected.size());
      for (const std::string& name : expected) {
        EXPECT_EQ(test::ReadFileBytes(part.dir / name), test::ReadFileBytes(whole.dir / name))
            << name;
      }
      // The log names what was written and nothing passed over.
      std::size_t written = 0;
      for (const std::string& line : part.Lines()) {
        for (const std::string& name : all) {
          // The bytes after the name are the particle を, which follows the name in the log line
          // for a written file. Including it stops the raw name 00000010 from also matching a line
          // about 00000010.png. rfind with position 0 tests the start of the line only.
          if (line.rfind(name + "\xE3\x82\x92", 0) == 0) {
            EXPECT_TRUE(selection.Wants(name)) << line;
            ++written;
          }
        }
      }
      // Together with the check above, this shows that the log has as many such lines as there are
      // chosen files.
      EXPECT_EQ(written, expected.size());
    }
  }
  // Entry selections name what their entries write.
  std::atomic<bool> stop{false};
  TestJob job;
  // Each of the set's three pictures is a file of its own, so one entry gives three names.
  const auto names = NamesOfEntries(source, ArchiveKind::Image, {kCp}, job.job, nullptr, stop);
  EXPECT_EQ(names.size(), 3u);
}

// `convert --only` writes the same files as the selection through the
// window's logic: those the patterns name, byte for byte as a whole
// conversion writes them.
TEST(BrowseExtract, ConvertOnlyWritesTheNamedFiles) {
  test::TempDir dir;
  ASSERT_TRUE(MixedArchive().WriteTo(PathToUtf8(dir / "Arch1.dat")));
  test::ProcessOptions in;
  in.cwd = dir.path();
  const auto whole =
      test::RunProcess(test::CliProgram(), {"convert", "Arch1.dat", "-o", "all", "-q"}, in);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto part = test::RunProcess(
      test::CliProgram(),
      {"convert", "Arch1.dat", "-o", "part", "--only", "*0.png", "--only", "0000001?", "-q"}, in);
  ASSERT_EQ(part.status, 0) << part.err;
  // The same two patterns as on the command line, where --only is repeated; a name is wanted if
  // either matches. "0000001?" is exactly eight characters long and so matches names without an
  // extension.
  const NameSelection selection = NameSelection::Patterns({"*0.png", "0000001?"});
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(dir / "all")) {
    const std::string name = entry.path().filename().string();
    if (selection.Wants(name)) expected.push_back(name);
  }
  // A directory iterator gives files in no fixed order, so both lists are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir / "part")) {
    written.push_back(entry.path().filename().string());
    EXPECT_EQ(test::ReadFileBytes(entry.path()), test::ReadFileBytes(dir / "all" / written.back()));
  }
  std::sort(written.begin(), written.end());
  // Guards against patterns that match nothing, where two empty lists would agree.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
}

TEST(BrowseExtract, Patterns) {
  // "*" may stand for nothing, while "?" needs exactly one character. In "aXXbYbc" the second star
  // takes "Yb" so that the final c fits; without that c there is no match. The long run of a's has
  // no b, so a matcher that retried each way of sharing them among the stars would do needless
  // work. Case counts.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},
      {"*.png", "0000a000.png", true},
      {"*.png", "0000a000.bmp", false},
      {"0000?000", "0000a000", true},
      {"?", "", false},
      {"a*b*c", "aXXbYbc", true},
      {"a*b*c", "aXXbYb", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"ABC", "abc", false},
  };
  for (const auto& [pattern, name, match] : cases) {
    EXPECT_EQ(MatchesPattern(pattern, name), match) << pattern << " " << name;
  }
}

TEST(BrowseVoice, ClipPreviewIsTheConvertedFile) {
  VoiceArchiveBuilder voice;
  voice.AddClip(Text("OggS and some bytes"));
  voice.AddClip(Text("RIFF a wave"));
  const SparseBytes archive = voice.Build();
  TestJob whole;
  ASSERT_EQ(whole.Run(archive, "Voice1.dat"), JOB_DONE);
  MemorySource source = archive.ToSource();
  ArchiveBrowser browser(source, ArchiveKind::Voice);
  std::atomic<bool> stop{false};
  ASSERT_TRUE(browser.Open(stop));
  ASSERT_EQ(browser.EntryCount(), 2u);
  // The clips differ in their first bytes: the one starting with "OggS" is expected as ogg, the
  // one starting with "RIFF" as wav. The extensions of the converted files follow the same split.
  const char* formats[] = {"ogg", "wav"};
  for (std::size_t i = 0; i < 2; ++i) {
    const Preview p = browser.PreviewOf(i, stop);
    EXPECT_EQ(p.format, formats[i]);
    EXPECT_EQ(p.bytes, test::ReadFileBytes(whole.dir /
                                           Number(browser.Entry(i).offset, i ? ".wav" : ".ogg")));
  }
  // Taking out the second clip writes it alone, as the whole conversion did.
  const auto names = NamesOfEntries(source, ArchiveKind::Voice, {1}, whole.job, nullptr, stop);
  // Has to hold before names.begin() is dereferenced below.
  ASSERT_EQ(names.size(), 1u);
  TestJob part;
  {
    SelectionScope scope(part.job, NameSelection::Names(names));
    ASSERT_EQ(part.Run(archive, "Voice1.dat"), JOB_DONE);
  }
  ASSERT_EQ(part.dir.Files(), std::vector<std::string>(names.begin(), names.end()));
  EXPECT_EQ(test::ReadFileBytes(part.dir / *names.begin()),
            test::ReadFileBytes(whole.dir / *names.begin()));
}

// A broken entry: the preview of it and of everything after it gives the
// error the conversion's log ends with; truncated and scrambled archives
// give errors, never a crash.
TEST(BrowseErrors, BadEntriesGiveTheConversionsError) {
  ImageArchiveBuilder builder;
  // Two frames, so that cutting the end leaves the first one whole and spoils just the second.
  std::vector<std::uint8_t> broken =
      EncodeMC({SeededFrame(20, 10, 1, 0), SeededFrame(20, 10, 2, 0)});
  broken.resize(broken.size() - 30);  // the second frame runs past the end
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(SeededPicture(4, 4, 1, false))),
                    ImageEntrySpec::Stored(broken),
                    ImageEntrySpec::Stored(EncodeCF(SeededPicture(4, 4, 2, false)))});
  const SparseBytes archive = builder.Build();
  TestJob whole;
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_FAILED);
  // The job ends at the broken entry, so the last line of its log is the error the previews must
  // repeat.
  const std::string logged = whole.Lines().back();

  MemorySource source = archive.ToSource();
  for (Pass pass : {Pass::None, Pass::Default}) {
    auto browser = Browse(source, pass);
    std::atomic<bool> stop{false};
    const Preview bad = browser->PreviewOf(1, stop);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->message, logged);
    EXPECT_EQ(bad.pictures.size(), 1u);  // the frame before stays written
    // Only the pass has walked the archive and recorded where it breaks. From then on a preview of
    // entry 2, intact in itself, gives the error of entry 1 and no pictures, as the conversion
    // never got that far.
    if (pass == Pass::Default) {
      ASSERT_TRUE(browser->error());
      EXPECT_EQ(browser->error()->entry, 1u);
      const Preview after = browser->PreviewOf(2, stop);
      ASSERT_TRUE(after.error);
      EXPECT_EQ(after.error->message, logged);
      EXPECT_TRUE(after.pictures.empty());
    }
  }

  // Cut short anywhere, or with bytes of the entries and of the index
  // scrambled.
  const SparseBytes mixed = MixedArchive();
  // Becomes the end of the entry furthest into the file, taken as offset + 4 + size: an entry at
  // 16 of size 100 gives 120. The scrambling below uses it to stay among the entries.
  std::uint64_t dataEnd = 16;
  {
    MemorySource intact = mixed.ToSource();
    auto browser = Browse(intact, Pass::None);
    for (std::size_t i = 0; i < browser->EntryCount(); ++i) {
      dataEnd =
          std::max<std::uint64_t>(dataEnd, browser->Entry(i).offset + 4 + browser->Entry(i).size);
    }
  }
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(26);
  for (int round = 0; round < 60; ++round) {
    MemorySource hostile = mixed.ToSource();
    // The rounds take turns, 20 of each: one cuts the file to a random shorter length, possibly
    // zero; one changes bytes between 16 and dataEnd; one changes bytes within the 104 from
    // kIndexPosition1.
    if (round % 3 == 0) {
      hostile.SetSize(random() % hostile.Size());
    } else {
      for (int k = 0; k < 12; ++k) {
        const std::uint64_t at =
            round % 3 == 1 ? 16 + random() % (dataEnd - 16) : kIndexPosition1 + random() % 104;
        hostile.Place(at, {static_cast<std::uint8_t>(random())});
      }
    }
    ArchiveBrowser browser(hostile, ArchiveKind::Image);
    std::atomic<bool> stop{false};
    // Refusing the archive is a valid outcome, provided the browser then has an error to show.
    if (!browser.Open(stop)) {
      EXPECT_TRUE(browser.error());
      continue;
    }
    // The result is ignored because a damaged archive may end the pass early or may still be
    // readable to the end.
    browser.ReadRows([](std::span<const EntryRow>) {}, stop);
    // A scrambled index may claim a huge number of entries, so at most 64 are previewed.
    for (std::size_t i = 0; i < std::min<std::size_t>(browser.EntryCount(), 64); ++i) {
      const Preview p = browser.PreviewOf(i, stop);
      // Damage may miss what this preview reads, so an error isn't required; if there is one, it
      // must carry a message.
      if (p.error) {
        EXPECT_FALSE(p.error->message.empty());
      }
    }
  }
}

}  // namespace
}  // namespace qm
