// MC containers: frame numbering and order, stepping by block length, the
// frame count, refused sub-records and what stays written, the canvas across
// containers, and whole archives through the entry loop.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/job_error.h"
#include "codec/cb_mc_encoder.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::CaptureSink;
using test::ReadFileBytes;
using test::TestJob;
using Block = std::vector<std::uint8_t>;

struct Rig {
  TestJob t;
  CaptureSink sink;
  Rig() { t.job.output = &sink; }
  std::uint32_t Container(const Block& data, std::uint32_t offset = 0) {
    return ReadMC(data, ArchiveEntry{offset, static_cast<std::uint32_t>(data.size())}, t.job);
  }
  std::string MessageOf(const Block& data) {
    try {
      Container(data);
    } catch (const JobError& e) {
      return e.message();
    }
    return "(no error)";
  }
  // The canvas holds the rows painted so far; those below are black.
  CbRgb Canvas(std::size_t x, std::size_t y) const {
    const auto& rgb = t.state.canvas.rgb;
    const std::size_t at = y * CbCanvas::kRowBytes + x * 3;
    if (at + 3 > rgb.size()) return {0, 0, 0};
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// A 2 x 2 frame of one colour.
Block Solid(CbRgb colour) {
  const std::array<CbRgb, 1> palette = {colour};
  return EncodeCB(2, 2, palette, std::vector<std::uint8_t>(4, 0));
}

std::uint32_t Expected(const std::vector<Block>& blocks) {
  std::uint32_t total = 16;
  for (const auto& b : blocks) total += 4 + static_cast<std::uint32_t>(b.size());
  return total;
}

Block WithCount(Block mc, std::int32_t count) {
  const auto v = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i) mc[4 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return mc;
}

TEST(McContainerTest, FramesAreNumberedFromTheOffsetInOrder) {
  Rig rig;
  const std::vector<Block> blocks = {Solid({1, 0, 0}), Solid({2, 0, 0}), Solid({3, 0, 0})};
  // The numbers wrap past 0xffffffff.
  EXPECT_EQ(rig.Container(EncodeMC(blocks), 0xFFFFFFFEu), Expected(blocks));
  ASSERT_EQ(rig.sink.saved.size(), 3u);
  const char* names[] = {"fffffffe.png", "ffffffff.png", "00000000.png"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.sink.saved[i].name, names[i]);
    EXPECT_EQ(rig.sink.saved[i].Rgb(1, 1), (CbRgb{static_cast<std::uint8_t>(i + 1), 0, 0}));
  }
  EXPECT_EQ(rig.t.Lines(),
            (std::vector<std::string>{"fffffffe.pngを出力しました", "ffffffff.pngを出力しました",
                                      "00000000.pngを出力しました"}));
}

// The next sub-record is found from the block length alone: bytes after a
// frame's code stream, even an invalid lead byte, belong to its block.
TEST(McContainerTest, StepsByBlockLength) {
  Rig rig;
  Block padded = Solid({5, 5, 5});
  padded.insert(padded.end(), {0xF0, 0xFF, 'C', 'F'});
  const std::vector<Block> blocks = {padded, Solid({6, 6, 6})};
  EXPECT_EQ(rig.Container(EncodeMC(blocks)), Expected(blocks));
  ASSERT_EQ(rig.sink.saved.size(), 2u);
  EXPECT_EQ(rig.sink.saved[1].Rgb(0, 0), (CbRgb{6, 6, 6}));
}

TEST(McContainerTest, NoFramesGivesSixteen) {
  const Block one = EncodeMC({Solid({1, 1, 1})});
  const Block bare = {'M', 'C', 0, 0, 0, 0, 0, 0};
  for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(count);
    for (const Block& data : {WithCount(one, count), WithCount(bare, count)}) {
      Rig rig;
      EXPECT_EQ(rig.Container(data), 16u);
      EXPECT_TRUE(rig.sink.saved.empty());
      EXPECT_TRUE(rig.t.Lines().empty());
    }
  }
}

// Every refusal keeps the frames before it written and their paint on the
// canvas; frame k paints colour k + 1.
TEST(McContainerTest, RefusalsKeepEarlierFrames) {
  const Block f1 = Solid({1, 1, 1});
  const Block f2 = Solid({2, 2, 2});
  const Block cf = {'C', 'F', 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0x40, 0};
  const Block badOp = MakeCB(2, 2, {}, std::vector<std::uint8_t>{0xF0});
  const Block tooWide = MakeCB(801, 1, {}, {});
  auto cut = [](Block b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
  };
  const struct {
    const char* what;
    Block data;
    std::string message;
    std::size_t framesBefore;
  } cases[] = {
      {"a CF sub-record", EncodeMC({f1, cf}), kMsgReadMC, 1},
      {"a block of 0 bytes", EncodeMC({f1, {}}), kMsgReadMC, 1},
      {"a block of 1 byte", EncodeMC({{'C'}}), kMsgReadMC, 0},
      {"a lower-case tag", EncodeMC({Block{'c', 'b', 0, 0}}), kMsgReadMC, 0},
      {"a block past the end", cut(EncodeMC({f1, f2}), 1), kMsgReadMC, 1},
      {"a length field past the end", cut(EncodeMC({f1, f2}), f2.size() + 2), kMsgReadMC, 1},
      {"more frames counted than stored", WithCount(EncodeMC({f1, f2}), 3), kMsgReadMC, 2},
      {"a count with no sub-records", WithCount(EncodeMC({}), 1), kMsgReadMC, 0},
      {"a count past the end", Block{'M', 'C', 0, 0, 1, 0}, kMsgReadMC, 0},
      {"a huge count", WithCount(EncodeMC({f1}), std::numeric_limits<std::int32_t>::max()),
       kMsgReadMC, 1},
      {"a frame's format error", EncodeMC({f1, badOp, f2}), kMsgReadCB, 1},
      {"a frame's size error", EncodeMC({f1, f2, tooWide}), kMsgReadCBSize, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    EXPECT_EQ(rig.MessageOf(c.data), c.message);
    ASSERT_EQ(rig.sink.saved.size(), c.framesBefore);
    EXPECT_EQ(rig.t.Lines().size(), c.framesBefore);
    const auto shade = static_cast<std::uint8_t>(c.framesBefore);
    EXPECT_EQ(rig.Canvas(1, 1), (CbRgb{shade, shade, shade}));
  }
}

// The canvas outlives a container: a later container's transparent pixels
// show the earlier one's paint, and black where nothing painted.
TEST(McContainerTest, CanvasCarriesAcrossContainers) {
  Rig rig;
  rig.Container(EncodeMC({Solid({9, 8, 7})}), 100);
  const std::array<CbRgb, 1> palette = {CbRgb{1, 2, 3}};
  std::vector<std::uint8_t> indices(9, 255);
  indices[4] = 0;
  rig.Container(EncodeMC({EncodeCB(3, 3, palette, indices)}), 200);
  ASSERT_EQ(rig.sink.saved.size(), 2u);
  const auto& pic = rig.sink.saved[1];
  EXPECT_EQ(pic.name, "000000c8.png");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const CbRgb want = x == 1 && y == 1 ? CbRgb{1, 2, 3}
                         : x < 2 && y < 2 ? CbRgb{9, 8, 7}
                                          : CbRgb{0, 0, 0};
      EXPECT_EQ(pic.Rgb(x, y), want) << x << "," << y;
    }
  }
}

// A container is one entry for abort: all its frames are converted.
TEST(McContainerTest, AbortIsNotLookedAtInside) {
  Rig rig;
  rig.t.job.abort = true;
  rig.Container(EncodeMC({Solid({1, 1, 1}), Solid({2, 2, 2}), Solid({3, 3, 3})}));
  EXPECT_EQ(rig.sink.saved.size(), 3u);
}

// Through the entry loop: a compressed and a stored container in one
// archive, then a second archive in the same job, as BMP files read back.
TEST(McContainerTest, ArchivesPaintOneCanvasInOrder) {
  TestJob t(OutputPngForAlpha);
  const std::array<CbRgb, 2> palette = {CbRgb{0x10, 0x20, 0x30}, CbRgb{0x40, 0x50, 0x60}};
  const Block paint = EncodeCB(2, 1, palette, std::vector<std::uint8_t>{0, 1});
  const Block keepLeft = EncodeCB(2, 1, palette, std::vector<std::uint8_t>{255, 0});
  const Block keepAll = EncodeCB(2, 1, palette, std::vector<std::uint8_t>{255, 255});

  auto pixels = [&](std::uint32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.bmp", number);
    const auto bmp = ReadFileBytes(t.dir / name);
    EXPECT_EQ(bmp.size(), 54u + 8u) << name;
    return bmp.size() < 62 ? std::vector<std::uint8_t>{}
                           : std::vector<std::uint8_t>(bmp.begin() + 54, bmp.end());
  };
  using P = std::vector<std::uint8_t>;
  const P firstThenSecond = {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF};
  const P firstTwice = {0x30, 0x20, 0x10, 0xFF, 0x30, 0x20, 0x10, 0xFF};

  ImageArchiveBuilder first;
  first.AddGroup({ImageEntrySpec::Compressed(EncodeMC({paint, keepLeft})),
                  ImageEntrySpec::Stored(EncodeMC({keepAll}))});
  ASSERT_EQ(t.Run(first.Build(), "Arch1.dat"), JOB_DONE);
  const auto entries = first.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(t.dir.Files().size(), 3u);
  EXPECT_EQ(pixels(entries[0].offset), firstThenSecond);
  EXPECT_EQ(pixels(entries[0].offset + 1), firstTwice);
  EXPECT_EQ(pixels(entries[1].offset), firstTwice);

  // A container without frames writes nothing; the next archive's frame
  // still shows the first archive's paint.
  ImageArchiveBuilder second;
  second.AddGroup(
      {ImageEntrySpec::Stored(EncodeMC({})), ImageEntrySpec::Stored(EncodeMC({keepAll}))});
  for (const auto& name : t.dir.Files()) std::filesystem::remove(t.dir / name);
  ASSERT_EQ(t.Run(second.Build(), "arch2.dat"), JOB_DONE);
  const auto secondEntries = second.Entries();
  ASSERT_EQ(secondEntries.size(), 2u);
  EXPECT_EQ(t.dir.Files().size(), 1u);
  EXPECT_EQ(pixels(secondEntries[1].offset), firstTwice);
}

}  // namespace
}  // namespace qm
