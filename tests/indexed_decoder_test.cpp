// Pixel blocks and palettes: which block a palette colours, how many frames
// it finds, the colours and numbers of the frames, and the state kept from
// entry to entry and from job to job.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/entry_kind.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::BmpStorage;
using test::CaptureSink;
using test::ReadFileBytes;
using test::TestJob;
using Bgr = std::array<std::uint8_t, 3>;
using Frame = std::vector<std::uint8_t>;

// Index i is blue i, green 255 - i, red i ^ 0x5A: every index its own colour.
std::vector<Bgr> Distinct() {
  std::vector<Bgr> colours;
  for (int i = 0; i < 256; ++i) {
    colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i ^ 0x5A)});
  }
  return colours;
}

// Index i is blue 3i + 1 and green and red 200: unlike Distinct() everywhere.
std::vector<Bgr> Other() {
  std::vector<Bgr> colours;
  for (int i = 0; i < 256; ++i) colours.push_back({static_cast<std::uint8_t>(3 * i + 1), 200, 200});
  return colours;
}

// The Image32 storage that a frame coloured through `colours` must give.
std::vector<std::uint8_t> Coloured(const Frame& frame, const std::vector<Bgr>& colours) {
  std::vector<std::uint8_t> out;
  for (const std::uint8_t index : frame) {
    out.insert(out.end(), colours[index].begin(), colours[index].end());
    out.push_back(255);
  }
  return out;
}

// A frame of width x height with non-zero indexes that differ from pixel to
// pixel and between frames (seed).
Frame MakeFrame(std::size_t pixels, std::uint8_t seed) {
  Frame frame(pixels);
  for (std::size_t i = 0; i < pixels; ++i) frame[i] = static_cast<std::uint8_t>(seed + 11 * i + 1);
  return frame;
}

std::string Written(const std::string& name) { return name + "を出力しました"; }

// A job that hands its pictures to a CaptureSink.
struct CaptureJob {
  TestJob t;
  CaptureSink sink{&t.log};
  explicit CaptureJob(std::int32_t format = OutputPngForAlpha) : t(format) { t.job.output = &sink; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& s : sink.saved) names.push_back(s.name);
    return names;
  }
};

TEST(IndexedDecoderTest, ABlockOfThreeFramesIsWrittenWhenItsPaletteComes) {
  const struct {
    std::int32_t format;
    bool compressed;
    const char* extension;
  } cases[] = {
      {OutputPngForAlpha, false, ".bmp"},
      {OutputBmp, false, ".bmp"},
      {OutputPng, false, ".png"},
      {OutputPngForAlpha, true, ".bmp"},
  };
  const std::vector<Frame> frames = {MakeFrame(12, 0), MakeFrame(12, 50), MakeFrame(12, 100)};
  const auto block = MakePixelBlock(4, 3, frames);
  const auto colours = Distinct();
  const auto palette = MakePalette(colours);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.compressed ? " compressed" : " stored"));
    TestJob t(c.format);
    auto asEntry = [&](const std::vector<std::uint8_t>& data) {
      return c.compressed ? ImageEntrySpec::Compressed(data) : ImageEntrySpec::Stored(data);
    };
    ImageArchiveBuilder archive;
    archive.AddGroupAt(0x1000, {asEntry(block), asEntry(palette)});
    ASSERT_EQ(t.Run(archive.Build(), "Arch.dat"), JOB_DONE);
    const std::vector<std::string> names = {std::string("00001000") + c.extension,
                                            std::string("00001001") + c.extension,
                                            std::string("00001002") + c.extension};
    EXPECT_EQ(t.dir.Files(), names);
    EXPECT_EQ(t.Lines(),
              (std::vector<std::string>{Written(names[0]), Written(names[1]), Written(names[2])}));
    if (c.extension == std::string(".bmp")) {
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(BmpStorage(ReadFileBytes(t.dir / names[k])), Coloured(frames[k], colours))
            << names[k];
      }
    }
  }
}

TEST(IndexedDecoderTest, StoringABlockWritesAndLogsNothingAndKeepsACopy) {
  TestJob t;
  const auto block = MakePixelBlock(2, 2, {MakeFrame(4, 0)});
  ImageArchiveBuilder archive;
  archive.AddGroupAt(0x300, {ImageEntrySpec::Compressed(block)});
  ASSERT_EQ(t.Run(archive.Build(), "Arch.dat"), JOB_DONE);
  EXPECT_TRUE(t.dir.Files().empty());
  EXPECT_TRUE(t.Lines().empty());
  EXPECT_TRUE(t.state.pending.present);
  EXPECT_EQ(t.state.pending.number, 0x300u);
  EXPECT_EQ(t.state.pending.bytes, block);
}

TEST(IndexedDecoderTest, AStoredBlockDoesNotDependOnTheEntryData) {
  CaptureJob c;
  std::vector<std::uint8_t> data = MakePixelBlock(2, 2, {{1, 2, 3, 4}});
  EXPECT_EQ(ReadIndexed(data, {0x10, 777}, c.t.job, false), 777u);
  // The loop releases the entry data after the call.
  data.assign(data.size(), 0xEE);
  const auto colours = Distinct();
  const auto palette = MakePalette(colours);
  EXPECT_EQ(ReadIndexed(palette, {0x20, 1024}, c.t.job, true), 1024u);
  ASSERT_EQ(c.sink.saved.size(), 1u);
  EXPECT_EQ(c.sink.saved[0].pixels, Coloured({1, 2, 3, 4}, colours));
}

TEST(IndexedDecoderTest, OnlyWholeFramesAreColoured) {
  const struct {
    std::uint16_t width, height;
    std::size_t frames;
    std::vector<std::uint8_t> tail;
  } cases[] = {
      // Data length 15: frames at bytes 4-7 and 8-11; the last 3 bytes play no part.
      {2, 2, 2, {9, 9, 9}},
      // Data length 12, below 4 + 9: no frame at all.
      {3, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {1, 1, 6, {}},
      {999, 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CaptureJob j;
    const std::size_t pixels = std::size_t{c.width} * c.height;
    std::vector<Frame> frames;
    for (std::size_t k = 0; k < c.frames; ++k)
      frames.push_back(MakeFrame(pixels, static_cast<std::uint8_t>(k * 3)));
    const auto block = MakePixelBlock(c.width, c.height, frames, c.tail);
    ReadIndexed(block, {0x1000, 0}, j.t.job, false);
    const auto colours = Distinct();
    ReadIndexed(MakePalette(colours), {0x2000, 0}, j.t.job, true);
    ASSERT_EQ(j.sink.saved.size(), c.frames);
    EXPECT_EQ(j.t.Lines().size(), c.frames);
    for (std::size_t k = 0; k < c.frames; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.bmp", static_cast<unsigned>(0x1000 + k));
      EXPECT_EQ(j.sink.saved[k].name, name);
      EXPECT_EQ(j.sink.saved[k].kind, ImageFileKind::Bmp);
      EXPECT_EQ(j.sink.saved[k].width, c.width);
      EXPECT_EQ(j.sink.saved[k].height, c.height);
      EXPECT_EQ(j.sink.saved[k].pixels, Coloured(frames[k], colours));
      EXPECT_EQ(j.sink.saved[k].linesBefore, k);
    }
  }
}

TEST(IndexedDecoderTest, PaletteBytesGiveTheColours) {
  CaptureJob c;
  // Row 0: indexes 5, 255, 0; row 1: 1, 5, 255. Rows are kept top row first.
  ReadIndexed(MakePixelBlock(3, 2, {{5, 255, 0, 1, 5, 255}}), {0, 0}, c.t.job, false);
  std::vector<Bgr> colours(256, Bgr{0x77, 0x77, 0x77});
  colours[0] = {1, 2, 3};
  colours[1] = {4, 5, 6};
  colours[5] = {0x10, 0x20, 0x30};
  colours[255] = {0xA1, 0xB2, 0xC3};
  auto palette = MakePalette(colours);
  ASSERT_EQ(palette.size(), 1024u);
  EXPECT_EQ(std::vector<std::uint8_t>(palette.begin() + 20, palette.begin() + 24),
            (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(palette.begin() + 1020, palette.end()),
            (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0x00}));
  ReadIndexed(palette, {0, 0}, c.t.job, true);
  // The fourth byte of an entry is not used.
  palette[23] = 0x99;
  palette[1023] = 0x01;
  ReadIndexed(palette, {0, 0}, c.t.job, true);
  const std::vector<std::uint8_t> expected = {0x10, 0x20, 0x30, 255, 0xA1, 0xB2, 0xC3, 255,
                                              1,    2,    3,    255, 4,    5,    6,    255,
                                              0x10, 0x20, 0x30, 255, 0xA1, 0xB2, 0xC3, 255};
  ASSERT_EQ(c.sink.saved.size(), 2u);
  EXPECT_EQ(c.sink.saved[0].pixels, expected);
  EXPECT_EQ(c.sink.saved[1].pixels, expected);
}

TEST(IndexedDecoderTest, AShortPaletteIsNotReadPastItsEnd) {
  CaptureJob c;
  const Frame frame = {0, 1, 2, 3, 255};
  ReadIndexed(MakePixelBlock(5, 1, {frame}, {}), {0x40, 0}, c.t.job, false);
  // Entries 0 and 1 whole, entry 2 with only its blue and green bytes:
  // indexes 2 and above are black. An exact-size buffer, so a read past it
  // shows under the sanitizers.
  const std::vector<std::uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80};
  ReadIndexed(palette, {0, 0}, c.t.job, true);
  ASSERT_EQ(c.sink.saved.size(), 1u);
  EXPECT_EQ(c.sink.saved[0].pixels,
            (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 255,  //
                                       0,  0,  0,  255, 0,  0,  0,  255}));
}

TEST(IndexedDecoderTest, APaletteColoursTheLastBlockStored) {
  CaptureJob c;
  const auto colours = Distinct();
  const auto palette = MakePalette(colours);
  const Frame first = MakeFrame(4, 0), second = MakeFrame(4, 9), third = MakeFrame(4, 77);
  ReadIndexed(MakePixelBlock(2, 2, {first, first}), {0x100, 0}, c.t.job, false);
  ReadIndexed(MakePixelBlock(2, 2, {second, third}), {0x200, 0}, c.t.job, false);
  ReadIndexed(palette, {0x300, 0}, c.t.job, true);
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"00000200.bmp", "00000201.bmp"}));
  ASSERT_EQ(c.sink.saved.size(), 2u);
  EXPECT_EQ(c.sink.saved[0].pixels, Coloured(second, colours));
  EXPECT_EQ(c.sink.saved[1].pixels, Coloured(third, colours));
}

// A palette's frames are many files from few bytes, so an abort request
// acts between them: the frame in hand is written, the rest are not.
TEST(IndexedDecoderTest, AnAbortRequestStopsAPaletteAfterItsFirstFrame) {
  CaptureJob c;
  const Frame a = MakeFrame(4, 1), b = MakeFrame(4, 2), d = MakeFrame(4, 3);
  ReadIndexed(MakePixelBlock(2, 2, {a, b, d}), {0x100, 0}, c.t.job, false);
  ReadIndexed(MakePalette(Distinct()), {0x200, 0}, c.t.job, true);
  ASSERT_EQ(c.sink.saved.size(), 3u);
  c.t.job.abort = true;
  ReadIndexed(MakePalette(Other()), {0x300, 0}, c.t.job, true);
  EXPECT_EQ(c.Names(),
            (std::vector<std::string>{"00000100.bmp", "00000101.bmp", "00000102.bmp", "00000100.bmp"}));
  EXPECT_EQ(c.sink.saved.back().pixels, Coloured(a, Other()));
  // The block stays for the palette of a later job.
  EXPECT_TRUE(c.t.state.pending.present);
}

TEST(IndexedDecoderTest, TwoBlocksThenOnePaletteInAnArchive) {
  TestJob t(OutputBmp);
  const auto colours = Distinct();
  const Frame first = MakeFrame(4, 0), second = MakeFrame(4, 9);
  const auto blockA = MakePixelBlock(2, 2, {first, first, first});
  const auto blockB = MakePixelBlock(2, 2, {second});
  ImageArchiveBuilder archive;
  archive.AddGroupAt(0x1000, {ImageEntrySpec::Stored(blockA), ImageEntrySpec::Stored(blockB),
                              ImageEntrySpec::Stored(MakePalette(colours))});
  ASSERT_EQ(t.Run(archive.Build(), "Arch.dat"), JOB_DONE);
  // The second block begins after the first: its compression word and body.
  char name[16];
  std::snprintf(name, sizeof name, "%08x.bmp", static_cast<unsigned>(0x1000 + 4 + blockA.size()));
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{name});
  EXPECT_EQ(t.Lines(), std::vector<std::string>{Written(name)});
  EXPECT_EQ(BmpStorage(ReadFileBytes(t.dir / name)), Coloured(second, colours));
}

TEST(IndexedDecoderTest, ASecondPaletteRewritesTheSameFiles) {
  TestJob t(OutputPngForAlpha);
  const Frame a = MakeFrame(6, 1), b = MakeFrame(6, 2);
  ImageArchiveBuilder archive;
  archive.AddGroupAt(0x1000, {ImageEntrySpec::Stored(MakePixelBlock(3, 2, {a, b})),
                              ImageEntrySpec::Stored(MakePalette(Distinct())),
                              ImageEntrySpec::Stored(MakePalette(Other()))});
  ASSERT_EQ(t.Run(archive.Build(), "Arch.dat"), JOB_DONE);
  EXPECT_EQ(t.dir.Files(), (std::vector<std::string>{"00001000.bmp", "00001001.bmp"}));
  EXPECT_EQ(t.Lines(),
            (std::vector<std::string>{Written("00001000.bmp"), Written("00001001.bmp"),
                                      Written("00001000.bmp"), Written("00001001.bmp")}));
  EXPECT_EQ(BmpStorage(ReadFileBytes(t.dir / "00001000.bmp")), Coloured(a, Other()));
  EXPECT_EQ(BmpStorage(ReadFileBytes(t.dir / "00001001.bmp")), Coloured(b, Other()));
  // The palette left the block in place.
  EXPECT_TRUE(t.state.pending.present);
  EXPECT_EQ(t.state.pending.number, 0x1000u);
}

TEST(IndexedDecoderTest, ABlockWaitsForThePaletteOfTheNextJob) {
  TestJob first(OutputBmp);
  TestJob second(OutputBmp);
  second.job.decoderState = &first.state;
  const Frame frame = MakeFrame(4, 3);
  ImageArchiveBuilder archive1;
  archive1.AddGroupAt(0x1000, {ImageEntrySpec::Stored(MakePixelBlock(2, 2, {frame}))});
  ASSERT_EQ(first.Run(archive1.Build(), "Arch1.dat"), JOB_DONE);
  EXPECT_TRUE(first.dir.Files().empty());
  // Another archive, whose first picture entry is a palette.
  ImageArchiveBuilder archive2;
  archive2.AddGroupAt(0x80, {ImageEntrySpec::Stored(MakePalette(Other()))});
  ASSERT_EQ(second.Run(archive2.Build(), "archive2.dat"), JOB_DONE);
  EXPECT_EQ(second.dir.Files(), std::vector<std::string>{"00001000.bmp"});
  EXPECT_EQ(second.Lines(), std::vector<std::string>{Written("00001000.bmp")});
  EXPECT_EQ(BmpStorage(ReadFileBytes(second.dir / "00001000.bmp")), Coloured(frame, Other()));
  EXPECT_TRUE(first.Lines().empty());
}

TEST(IndexedDecoderTest, ACompressedBlockHoldsTheFramesOfItsInflatedData) {
  TestJob t(OutputBmp);
  // Repetitive frames compress well, so the stored size is far below the
  // data length.
  std::vector<Frame> frames;
  for (std::uint8_t k = 0; k < 5; ++k)
    frames.push_back(Frame(400, static_cast<std::uint8_t>(k + 1)));
  const auto block = MakePixelBlock(20, 20, frames);
  ImageArchiveBuilder builder;
  builder.AddGroupAt(
      0x1000, {ImageEntrySpec::Compressed(block), ImageEntrySpec::Stored(MakePalette(Distinct()))});
  const auto archive = builder.Build();
  ASSERT_EQ(t.Run(archive, "Arch.dat"), JOB_DONE);
  EXPECT_EQ(t.dir.Files(), (std::vector<std::string>{"00001000.bmp", "00001001.bmp", "00001002.bmp",
                                                     "00001003.bmp", "00001004.bmp"}));
  EXPECT_EQ(BmpStorage(ReadFileBytes(t.dir / "00001004.bmp")), Coloured(frames[4], Distinct()));
}

TEST(IndexedDecoderTest, PalettesThatFindNothingToColour) {
  // No block stored yet.
  {
    CaptureJob c;
    EXPECT_EQ(ReadIndexed(MakePalette(Distinct()), {0x10, 1024}, c.t.job, true), 1024u);
    EXPECT_TRUE(c.sink.saved.empty());
    EXPECT_TRUE(c.t.Lines().empty());
    EXPECT_FALSE(c.t.state.pending.present);
  }
  // Blocks of no pixels (their frames take no bytes) and blocks too short for
  // their own header, as a direct call could store them.
  const std::vector<std::vector<std::uint8_t>> blocks = {
      {0, 0, 5, 0, 1, 2, 3, 4}, {7, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0}, {3, 0, 1}, {}};
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.size());
    CaptureJob c;
    ReadIndexed(block, {0x10, 0}, c.t.job, false);
    ReadIndexed(MakePalette(Distinct()), {0x20, 0}, c.t.job, true);
    EXPECT_TRUE(c.sink.saved.empty());
    EXPECT_TRUE(c.t.Lines().empty());
  }
}

TEST(IndexedDecoderTest, FrameNumbersWrapAndFramesAboveTheLimitAreLoggedAsFailed) {
  {
    CaptureJob c;
    ReadIndexed(MakePixelBlock(1, 1, {{1}, {2}, {3}, {4}}), {0xFFFFFFFF, 0}, c.t.job, false);
    ReadIndexed(MakePalette(Distinct()), {0, 0}, c.t.job, true);
    EXPECT_EQ(c.Names(), (std::vector<std::string>{"ffffffff.bmp", "00000000.bmp", "00000001.bmp",
                                                   "00000002.bmp"}));
  }
  {
    // 2 x 2 x 4 = 16 bytes per picture, above a limit of 15.
    CaptureJob c;
    c.t.job.limits.maxPictureBytes = 15;
    ReadIndexed(MakePixelBlock(2, 2, {MakeFrame(4, 0), MakeFrame(4, 1)}), {0x50, 0}, c.t.job,
                false);
    ReadIndexed(MakePalette(Distinct()), {0, 0}, c.t.job, true);
    EXPECT_TRUE(c.sink.saved.empty());
    EXPECT_EQ(c.t.Lines(), (std::vector<std::string>{"00000050.bmpの出力に失敗しました",
                                                     "00000051.bmpの出力に失敗しました"}));
  }
}

TEST(IndexedDecoderTest, WritersRefuseDataTheDispatcherWouldTakeForSomethingElse) {
  // A block is taken as one only with width and height below 1000 and byte 7 set.
  EXPECT_EQ(ClassifyEntry(MakePixelBlock(999, 1, {MakeFrame(999, 0)})), EntryKind::PixelBlock);
  EXPECT_THROW(MakePixelBlock(1000, 1, {MakeFrame(1000, 0)}), std::invalid_argument);
  EXPECT_THROW(MakePixelBlock(1, 1000, {MakeFrame(1000, 0)}), std::invalid_argument);
  EXPECT_THROW(MakePixelBlock(2, 2, {{1, 2, 3, 0}}), std::invalid_argument);  // byte 7 zero
  EXPECT_THROW(MakePixelBlock(2, 2, {}), std::invalid_argument);              // only 4 bytes
  EXPECT_THROW(MakePixelBlock(2, 2, {{1, 2, 3}}), std::invalid_argument);     // short frame
  EXPECT_THROW(MakePixelBlock(2, 2, {MakeFrame(4, 0)}, std::vector<std::uint8_t>{1, 2, 3, 4}),
               std::invalid_argument);  // a tail that is a whole frame
  EXPECT_EQ(MakePixelBlock(2, 2, {MakeFrame(4, 0)}, std::vector<std::uint8_t>{1, 2, 3}).size(),
            11u);

  EXPECT_EQ(ClassifyEntry(MakePalette(Distinct())), EntryKind::Palette);
  EXPECT_EQ(ClassifyEntry(MakePalette({})), EntryKind::Palette);
  // Entry 0 reading "CP" would make a CP entry of the palette.
  const std::vector<Bgr> tagged = {{'C', 'P', 0}};
  EXPECT_THROW(MakePalette(tagged), std::invalid_argument);
  EXPECT_THROW(MakePalette(std::vector<Bgr>(257)), std::invalid_argument);
}

}  // namespace
}  // namespace qm
