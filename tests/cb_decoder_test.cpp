// CB frames: the op table, refused blocks, the size limit, palette order,
// the persistent canvas and its transparent index, and the encoder's round
// trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/job_error.h"
#include "codec/cb_mc_encoder.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::CaptureSink;
using test::ReadFileBytes;
using test::TestJob;
using Indices = std::vector<std::uint8_t>;

// A job with its own fresh canvas whose pictures are captured.
struct Rig {
  TestJob t;
  CaptureSink sink;
  Rig() { t.job.output = &sink; }
  std::uint32_t Frame(const std::vector<std::uint8_t>& block, std::uint32_t number = 0) {
    return ReadCB(block, ArchiveEntry{number, static_cast<std::uint32_t>(block.size())}, t.job);
  }
  // The canvas holds the rows painted so far; those below are black.
  CbRgb Canvas(std::size_t x, std::size_t y) const {
    const auto& rgb = t.state.canvas.rgb;
    const std::size_t at = y * CbCanvas::kRowBytes + x * 3;
    if (at + 3 > rgb.size()) return {0, 0, 0};
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// Entry k has a colour no other entry has, so a picture's colours give its
// indices back. 255 entries: index 255 is transparent and has none.
std::vector<CbRgb> DistinctPalette() {
  std::vector<CbRgb> palette(255);
  for (std::size_t k = 0; k < palette.size(); ++k) {
    palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k ^ 0x5A),
                  static_cast<std::uint8_t>(255 - k)};
  }
  return palette;
}

std::vector<CbRgb> OneColour(CbRgb c) { return {c}; }

Indices Same(std::uint8_t value, std::size_t count) { return Indices(count, value); }
Indices Cat(std::initializer_list<Indices> parts) {
  Indices out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Indices Seq(std::uint8_t first, std::size_t count) {
  Indices out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}
Indices Times(const Indices& part, std::size_t times) {
  Indices out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string MessageOf(Rig& rig, const std::vector<std::uint8_t>& block) {
  try {
    rig.Frame(block);
  } catch (const JobError& e) {
    return e.message();
  }
  return "(no error)";
}

// Each stream makes one op the point; expected are the indices, top row
// first.
TEST(CbDecoderTest, OpTable) {
  const auto palette = DistinctPalette();
  const struct {
    const char* what;
    std::uint16_t width, height;
    std::vector<std::uint8_t> stream;
    Indices expected;
  } cases[] = {
      {"literal of 3", 3, 1, {0x02, 5, 6, 7}, {5, 6, 7}},
      {"literal of 64", 64, 1, Cat({{0x3F}, Seq(0, 64)}), Seq(0, 64)},
      {"rows top first", 2, 2, {0x01, 1, 2, 0x01, 3, 4}, {1, 2, 3, 4}},
      {"short fill of 2", 2, 1, {0x40, 9}, {9, 9}},
      {"short fill of 65", 65, 1, {0x7F, 9}, Same(9, 65)},
      {"long fill of 2", 2, 1, {0x80, 0x00, 4}, {4, 4}},
      {"long fill of 260", 26, 10, {0x81, 0x02, 4}, Same(4, 260)},
      {"long fill of 4097",
       800,
       6,
       {0x8F, 0xFF, 3, 0x82, 0xBD, 1},
       Cat({Same(3, 4097), Same(1, 703)})},
      {"row copy one up", 3, 2, {0x02, 1, 2, 3, 0x90, 0x02}, {1, 2, 3, 1, 2, 3}},
      {"row copy past a row repeats it", 2, 3, {0x01, 1, 2, 0x90, 0x03}, {1, 2, 1, 2, 1, 2}},
      {"row copy two up", 2, 3, {0x03, 1, 2, 3, 4, 0xA0, 0x01}, {1, 2, 3, 4, 1, 2}},
      {"row copy four up", 1, 6, {0x04, 1, 2, 3, 4, 5, 0xB0, 0x00}, {1, 2, 3, 4, 5, 2}},
      {"row copy of 257", 1, 258, {0x00, 7, 0x91, 0x00}, Same(7, 258)},
      {"pattern 2 twice", 4, 1, {0xC0, 0x00, 1, 2}, {1, 2, 1, 2}},
      {"pattern 4 twice", 8, 1, {0xC8, 0x00, 1, 2, 3, 4}, Times(Seq(1, 4), 2)},
      {"pattern 8 twice", 16, 1, Cat({{0xD0, 0x00}, Seq(1, 8)}), Times(Seq(1, 8), 2)},
      {"0xD8 with b1 0 writes 32 bytes", 32, 1, Cat({{0xD8, 0x00}, Seq(1, 16)}),
       Times(Seq(1, 16), 2)},
      {"pattern 2, 258 times", 516, 1, {0xC1, 0x00, 5, 6}, Times({5, 6}, 258)},
      {"pattern 2, 2049 times", 683, 6, {0xC7, 0xFF, 5, 6}, Times({5, 6}, 2049)},
      {"back-reference overlapping", 7, 1, {0x01, 1, 2, 0xE0, 0x01, 0x04}, {1, 2, 1, 2, 1, 2, 1}},
      {"back-reference of distance 257",
       260,
       1,
       {0x00, 9, 0x80, 0xFD, 8, 0x00, 3, 0xE1, 0x00, 0x02},
       Cat({{9}, Same(8, 255), {3, 9, 8, 8}})},
      {"back-reference of 256", 257, 1, {0x00, 6, 0xE0, 0x00, 0xFF}, Same(6, 257)},
      {"the op that reaches N ends it", 2, 1, {0x40, 3, 0xF0}, {3, 3}},
      {"a fill past N is cut", 3, 1, {0x7F, 4, 0xFF}, Same(4, 3)},
      {"a pattern past N is cut", 3, 1, {0xC0, 0x00, 1, 2}, {1, 2, 1}},
      {"a row copy past N is cut", 2, 2, {0x01, 1, 2, 0x93, 0xFF}, {1, 2, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.expected.size(), std::size_t{c.width} * c.height);
    Rig rig;
    const auto block = MakeCB(c.width, c.height, palette, c.stream);
    EXPECT_EQ(rig.Frame(block, 77), block.size());
    ASSERT_EQ(rig.sink.saved.size(), 1u);
    const auto& pic = rig.sink.saved[0];
    EXPECT_EQ(pic.name, "0000004d.png");
    ASSERT_EQ(pic.width, c.width);
    ASSERT_EQ(pic.height, c.height);
    Indices got;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const CbRgb rgb = pic.Rgb(x, y);
        got.push_back(rgb[0]);
        EXPECT_EQ(rgb, palette[rgb[0]]) << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

// A refused block saves nothing and leaves the canvas as the frame before
// left it.
TEST(CbDecoderTest, RefusedBlocksLeaveCanvasAsBefore) {
  const auto palette = DistinctPalette();
  auto withCount = [](std::vector<std::uint8_t> block, std::uint16_t count) {
    block[2] = static_cast<std::uint8_t>(count);
    block[3] = static_cast<std::uint8_t>(count >> 8);
    return block;
  };
  auto cut = [](std::vector<std::uint8_t> block, std::size_t size) {
    block.resize(size);
    return block;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> block;
  } cases[] = {
      {"lead 0xF0", MakeCB(1, 1, palette, std::vector<std::uint8_t>{0xF0})},
      {"lead 0xFF after output", MakeCB(2, 1, palette, std::vector<std::uint8_t>{0x00, 1, 0xFF})},
      {"no code stream", MakeCB(1, 1, palette, {})},
      {"literal cut short", MakeCB(4, 1, palette, std::vector<std::uint8_t>{0x03, 1, 2})},
      {"short fill without value", MakeCB(3, 1, palette, std::vector<std::uint8_t>{0x41})},
      {"long fill without value", MakeCB(3, 1, palette, std::vector<std::uint8_t>{0x80, 0x01})},
      {"row copy without count", MakeCB(1, 2, palette, std::vector<std::uint8_t>{0x00, 1, 0x90})},
      {"pattern cut short", MakeCB(32, 1, palette, std::vector<std::uint8_t>{0xD8, 0x00, 1, 2, 3})},
      {"back-reference without length",
       MakeCB(3, 1, palette, std::vector<std::uint8_t>{0x00, 1, 0xE0, 0x00})},
      {"back-reference at the start",
       MakeCB(1, 1, palette, std::vector<std::uint8_t>{0xE0, 0x00, 0x00})},
      {"back-reference before the start",
       MakeCB(3, 1, palette, std::vector<std::uint8_t>{0x01, 1, 2, 0xE0, 0x02, 0x00})},
      {"row copy in the top row", MakeCB(2, 2, palette, std::vector<std::uint8_t>{0x90, 0x00})},
      {"row copy four up in row 3",
       MakeCB(1, 5, palette, std::vector<std::uint8_t>{0x02, 1, 2, 3, 0xB0, 0x00})},
      {"palette past the end", withCount(MakeCB(1, 1, OneColour({1, 2, 3}), {}), 2)},
      {"header of 10 bytes", cut(MakeCB(1, 1, {}, {}), 10)},
      {"header of 14 bytes", cut(MakeCB(1, 1, {}, {}), 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Frame(EncodeCB(4, 4, OneColour({0x11, 0x22, 0x33}), Same(0, 16)));
    const auto canvasBefore = rig.t.state.canvas.rgb;
    EXPECT_EQ(MessageOf(rig, c.block), kMsgReadCB);
    EXPECT_EQ(rig.sink.saved.size(), 1u);
    EXPECT_TRUE(rig.t.state.canvas.rgb == canvasBefore);
  }
}

// The block is entry.size bytes long even where the view goes on.
TEST(CbDecoderTest, ReadsNothingPastEntrySize) {
  Rig rig;
  std::vector<std::uint8_t> data =
      MakeCB(1, 1, OneColour({1, 2, 3}), std::vector<std::uint8_t>{0x00});
  const auto size = static_cast<std::uint32_t>(data.size());
  data.push_back(0);  // the literal's byte, outside the block
  try {
    ReadCB(data, ArchiveEntry{0, size}, rig.t.job);
    ADD_FAILURE() << "a literal ending past entry.size was accepted";
  } catch (const JobError& e) {
    EXPECT_EQ(e.message(), kMsgReadCB);
  }
  EXPECT_TRUE(rig.sink.saved.empty());
}

TEST(CbDecoderTest, SizeLimitComesFirst) {
  const struct {
    std::uint16_t width, height;
    bool accepted;
  } cases[] = {
      {800, 600, true}, {801, 1, false}, {1, 601, false}, {801, 601, false}, {0xFFFF, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Rig rig;
    rig.Frame(EncodeCB(2, 2, OneColour({9, 9, 9}), Same(0, 4)));
    const auto canvasBefore = rig.t.state.canvas.rgb;
    if (c.accepted) {
      rig.Frame(EncodeCB(c.width, c.height, OneColour({1, 2, 3}),
                         Same(0, std::size_t{c.width} * c.height)));
      ASSERT_EQ(rig.sink.saved.size(), 2u);
      EXPECT_EQ(rig.sink.saved[1].width, c.width);
      EXPECT_EQ(rig.sink.saved[1].height, c.height);
      EXPECT_EQ(rig.Canvas(c.width - 1, c.height - 1), (CbRgb{1, 2, 3}));
      continue;
    }
    // A stream that would fail, a missing palette and a cut header all come
    // after the size test.
    const auto failing = MakeCB(c.width, c.height, {}, std::vector<std::uint8_t>{0xF0});
    auto noPalette = MakeCB(c.width, c.height, {}, {});
    noPalette[2] = 50;
    auto shortHeader = MakeCB(c.width, c.height, {}, {});
    shortHeader.resize(12);
    for (const auto& block : {failing, noPalette, shortHeader}) {
      EXPECT_EQ(MessageOf(rig, block), kMsgReadCBSize);
    }
    EXPECT_EQ(rig.sink.saved.size(), 1u);
    EXPECT_TRUE(rig.t.state.canvas.rgb == canvasBefore);
  }
}

TEST(CbDecoderTest, PaletteIsRedGreenBlue) {
  Rig rig;
  rig.Frame(MakeCB(1, 1, OneColour({0x10, 0x20, 0x30}), std::vector<std::uint8_t>{0x00, 0x00}));
  ASSERT_EQ(rig.sink.saved.size(), 1u);
  EXPECT_EQ(rig.sink.saved[0].pixels, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0xFF}));
  EXPECT_EQ(rig.Canvas(0, 0), (CbRgb{0x10, 0x20, 0x30}));
}

// Two rows: the top one written first in the code stream comes last in the
// bottom-up BMP; a CB picture is a BMP under OutputPngForAlpha.
TEST(CbDecoderTest, WritesTopRowFirstAsBmp) {
  TestJob t(OutputPngForAlpha);
  const std::vector<CbRgb> palette = {{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}};
  const auto block = MakeCB(1, 2, palette, std::vector<std::uint8_t>{0x00, 0, 0x00, 1});
  ReadCB(block, ArchiveEntry{0x2A, static_cast<std::uint32_t>(block.size())}, t.job);
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{"0000002a.bmp"});
  const auto bmp = ReadFileBytes(t.dir / "0000002a.bmp");
  ASSERT_EQ(bmp.size(), 54u + 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 54, bmp.end()),
            (std::vector<std::uint8_t>{0x60, 0x50, 0x40, 0xFF, 0x30, 0x20, 0x10, 0xFF}));
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"0000002a.bmpを出力しました"});
}

TEST(CbDecoderTest, FirstTransparentFrameIsBlack) {
  Rig rig;
  rig.Frame(EncodeCB(4, 3, {}, Same(255, 12)));
  ASSERT_EQ(rig.sink.saved.size(), 1u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ((std::vector<std::uint8_t>(rig.sink.saved[0].pixels.begin() + 4 * i,
                                         rig.sink.saved[0].pixels.begin() + 4 * i + 4)),
              (std::vector<std::uint8_t>{0, 0, 0, 255}));
  }
}

// Index 255 shows what the last frame that painted there left.
TEST(CbDecoderTest, TransparentIndexShowsEarlierFrames) {
  Rig rig;
  const std::vector<CbRgb> first = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  const std::vector<CbRgb> second = {{50, 60, 70}};
  rig.Frame(EncodeCB(2, 2, first, Indices{0, 1, 2, 3}));
  rig.Frame(EncodeCB(3, 2, second, Indices{255, 0, 255, 0, 255, 0}));
  rig.Frame(EncodeCB(3, 2, {}, Same(255, 6)));
  ASSERT_EQ(rig.sink.saved.size(), 3u);
  const CbRgb expected[2][3] = {{{1, 1, 1}, {50, 60, 70}, {0, 0, 0}},
                                {{50, 60, 70}, {4, 4, 4}, {50, 60, 70}}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(rig.sink.saved[1].Rgb(x, y), expected[y][x]) << x << "," << y;
      EXPECT_EQ(rig.sink.saved[2].Rgb(x, y), expected[y][x]) << x << "," << y;
      EXPECT_EQ(rig.Canvas(x, y), expected[y][x]);
    }
  }
}

// A small frame uses only the top-left corner; a later full frame of index
// 255 shows that corner over what the earlier full frame left elsewhere.
TEST(CbDecoderTest, SmallFramePaintsOnlyItsCorner) {
  Rig rig;
  const CbRgb a = {0x0A, 0x0B, 0x0C};
  const CbRgb b = {0xB0, 0xB1, 0xB2};
  rig.Frame(EncodeCB(800, 600, OneColour(a), Same(0, 480000)));
  rig.Frame(EncodeCB(10, 10, OneColour(b), Same(0, 100)));
  for (std::size_t y = 0; y < 600; ++y) {
    for (std::size_t x = 0; x < 800; ++x) {
      ASSERT_EQ(rig.Canvas(x, y), (x < 10 && y < 10 ? b : a)) << x << "," << y;
    }
  }
  rig.Frame(EncodeCB(800, 600, {}, Same(255, 480000)));
  ASSERT_EQ(rig.sink.saved.size(), 3u);
  const auto& pic = rig.sink.saved[2];
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      ASSERT_EQ(pic.Rgb(x, y), (x < 10 && y < 10 ? b : a)) << x << "," << y;
    }
  }
}

// Two jobs that share one decoder state share the canvas; the second job's
// own state stays black.
TEST(CbDecoderTest, CanvasCarriesAcrossJobs) {
  Rig first;
  Rig second;
  second.t.job.decoderState = &first.t.state;
  first.Frame(EncodeCB(2, 1, OneColour({7, 8, 9}), Indices{0, 255}));
  second.Frame(EncodeCB(2, 1, OneColour({1, 1, 1}), Indices{255, 255}));
  ASSERT_EQ(second.sink.saved.size(), 1u);
  EXPECT_EQ(second.sink.saved[0].Rgb(0, 0), (CbRgb{7, 8, 9}));
  EXPECT_EQ(second.sink.saved[0].Rgb(1, 0), (CbRgb{0, 0, 0}));
  EXPECT_EQ(second.Canvas(0, 0), (CbRgb{0, 0, 0}));
}

// An index without a palette entry takes the three bytes at 16 + 3k while
// they lie inside the block, and is black past its end.
TEST(CbDecoderTest, IndexBeyondPaletteReadsBlockBytesOrIsBlack) {
  Rig rig;
  // Palette at 16..18, code stream at 19: a literal of indices 0..3, then
  // a byte the decoder never reaches. Block size 25.
  const auto block = MakeCB(4, 1, OneColour({0x11, 0x12, 0x13}),
                            std::vector<std::uint8_t>{0x03, 0, 1, 2, 3, 0xAA});
  ASSERT_EQ(block.size(), 25u);
  rig.Frame(block);
  ASSERT_EQ(rig.sink.saved.size(), 1u);
  const auto& pic = rig.sink.saved[0];
  EXPECT_EQ(pic.Rgb(0, 0), (CbRgb{0x11, 0x12, 0x13}));
  EXPECT_EQ(pic.Rgb(1, 0), (CbRgb{0x03, 0x00, 0x01}));  // bytes 19..21
  EXPECT_EQ(pic.Rgb(2, 0), (CbRgb{0x02, 0x03, 0xAA}));  // bytes 22..24
  EXPECT_EQ(pic.Rgb(3, 0), (CbRgb{0x00, 0x00, 0x00}));  // 25..27 is past the end
}

// A frame with no pixels is still handed over, reads no code stream and
// paints nothing.
TEST(CbDecoderTest, EmptyFrames) {
  const struct { std::uint16_t width, height; } cases[] = {{0, 5}, {5, 0}, {0, 0}, {800, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Rig rig;
    rig.Frame(EncodeCB(3, 3, OneColour({5, 5, 5}), Same(0, 9)));
    const auto canvasBefore = rig.t.state.canvas.rgb;
    const auto block = MakeCB(c.width, c.height, {}, std::vector<std::uint8_t>{0xF0});
    EXPECT_EQ(rig.Frame(block, 3), block.size());
    ASSERT_EQ(rig.sink.saved.size(), 2u);
    EXPECT_EQ(rig.sink.saved[1].name, "00000003.png");
    EXPECT_EQ(rig.sink.saved[1].width, c.width);
    EXPECT_EQ(rig.sink.saved[1].height, c.height);
    EXPECT_TRUE(rig.t.state.canvas.rgb == canvasBefore);
  }
}

// ---- encoder ----

struct Generated {
  std::string what;
  int width, height;
  Indices indices;
  std::size_t maxStream;  // the code stream must fit in this many bytes
};

std::vector<Generated> GeneratedPictures() {
  std::mt19937 rng(1234);
  auto noise = [&](std::size_t n, int top = 255) {
    Indices v(n);
    std::uniform_int_distribution<int> d(0, top);
    for (auto& b : v) b = static_cast<std::uint8_t>(d(rng));
    return v;
  };
  auto literalBound = [](std::size_t n) { return n + (n + 63) / 64; };
  std::vector<Generated> out;

  out.push_back({"1x1", 1, 1, {42}, 2});
  out.push_back({"noise 7x5", 7, 5, noise(35), literalBound(35)});
  out.push_back({"noise 800x600", 800, 600, noise(480000), literalBound(480000)});
  out.push_back({"uniform 800x600", 800, 600, Same(3, 480000), 400});
  out.push_back({"transparent 800x600", 800, 600, Same(255, 480000), 400});

  Indices gradient(33 * 17);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x)
      gradient[y * 33 + x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
  }
  out.push_back({"gradient 33x17 with 255", 33, 17, gradient, literalBound(gradient.size())});

  // Repeated rows pay as row copies.
  {
    const Indices row = noise(800);
    Indices rows = Times(row, 600);
    out.push_back({"repeated rows", 800, 600, rows, 800 + 13 + 2 * (480000 / 4096 + 2)});
  }
  // Every row equal to the one two rows up; rows one apart differ.
  {
    const Indices a = noise(640);
    const Indices b = noise(640);
    out.push_back({"rows two apart", 640, 480, Times(Cat({a, b}), 240), 2 * 640 + 40 + 600});
  }
  // Runs of 5 pay as short fills.
  {
    Indices runs;
    for (int i = 0; i < 800; ++i) {
      const auto v = static_cast<std::uint8_t>(noise(1, 254)[0]);
      runs.insert(runs.end(), 5, v);
    }
    out.push_back({"runs of 5", 800, 5, runs, 2 * 800});
  }
  // A period of 2, 4, 8 or 16 bytes pays as a pattern repeat.
  for (int period : {2, 4, 8, 16}) {
    Indices unit = Seq(static_cast<std::uint8_t>(10 * period), static_cast<std::size_t>(period));
    out.push_back({"period " + std::to_string(period), 800, 1, Times(unit, 800 / period),
                   2 + static_cast<std::size_t>(period)});
  }
  // A chunk that comes back at a distance that is no row multiple pays as
  // back-references; a period of 3 is no pattern length.
  {
    const Indices chunk = noise(50);
    Indices seq;
    for (int i = 0; i < 13; ++i) seq = Cat({seq, chunk, noise(10)});
    seq.resize(780);
    out.push_back({"chunk at distance 60", 780, 1, seq, 50 + 13 * 16 + 20});
    out.push_back({"period 3", 600, 1, Times({1, 2, 3}, 200), 4 + 3 * 4});
  }
  // Sparse dots on transparency, as a sprite over a background.
  {
    Indices dots = Same(255, 320 * 200);
    for (std::size_t i = 0; i < dots.size(); i += 97) dots[i] = static_cast<std::uint8_t>(i % 200);
    // Per dot: a literal of 1 (2 bytes) and a long fill (3 bytes).
    out.push_back({"sparse dots", 320, 200, dots, (dots.size() / 97 + 1) * 5});
  }
  out.push_back({"column", 1, 600, noise(600, 3), literalBound(600)});
  out.push_back({"empty", 0, 7, {}, 0});
  return out;
}

TEST(CbEncoderTest, RoundTripsPaintTheIndices) {
  const auto palette = DistinctPalette();
  for (const auto& g : GeneratedPictures()) {
    SCOPED_TRACE(g.what);
    const auto stream = EncodeCBCodeStream(g.width, g.height, g.indices);
    EXPECT_LE(stream.size(), g.maxStream);
    const auto block = EncodeCB(g.width, g.height, palette, g.indices);
    EXPECT_EQ(block, MakeCB(static_cast<std::uint16_t>(g.width),
                            static_cast<std::uint16_t>(g.height), palette, stream));
    Rig rig;
    rig.Frame(block);
    ASSERT_EQ(rig.sink.saved.size(), 1u);
    const auto& pic = rig.sink.saved[0];
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const std::uint8_t k = g.indices[static_cast<std::size_t>(y) * g.width + x];
        const CbRgb want = k == 255 ? CbRgb{0, 0, 0} : palette[k];
        ASSERT_EQ(pic.Rgb(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST(CbEncoderTest, RefusesMismatchedInput) {
  EXPECT_THROW(EncodeCBCodeStream(2, 2, Indices(3)), std::invalid_argument);
  EXPECT_THROW(EncodeCBCodeStream(-1, 0, {}), std::invalid_argument);
  EXPECT_THROW(EncodeCBCodeStream(70000, 0, {}), std::invalid_argument);
}

}  // namespace
}  // namespace qm
