// Replacement pictures: PNG of every colour type libpng can turn into
// 8-bit RGBA, BMP of every kind editors save with alpha only where a header
// says so, and malformed files refused with their reason.
#include "pack/picture_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/cf_cx_encoder.h"
#include "support/archive_builder.h"
#include "support/picture_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Writes a 3 x 2 PNG of `colourType` and `depth` whose samples are given
// row by row, as libpng takes them.
bool WritePng(const std::string& path, int colourType, int depth,
              const std::vector<std::vector<std::uint8_t>>& rows, bool interlace = false,
              const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {}) {
  PngSpec spec{3, 2, colourType, depth, interlace, {}, trns};
  for (const png_color& c : palette) spec.palette.push_back({c.red, c.green, c.blue});
  const std::vector<std::uint8_t> bytes = BuildPng(spec, rows);
  if (bytes.empty()) return false;
  WriteBytes(path, bytes);
  return true;
}

struct PngCase {
  const char* name;
  int colourType;
  int depth;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::uint8_t> bgra;  // the 6 pixels expected, top row first
  bool interlace = false;
  std::vector<png_color> palette = {};
  std::vector<png_byte> trns = {};
};

class PngColourTypeTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngColourTypeTest, ReadsAsEightBitBgra) {
  TempDir tmp;
  const PngCase& c = GetParam();
  const std::string path = (tmp / "p.png").string();
  ASSERT_TRUE(WritePng(path, c.colourType, c.depth, c.rows, c.interlace, c.palette, c.trns));
  const ReplacementPicture file = ReadPictureFile(path, 1 << 20);
  ASSERT_TRUE(file.image.valid()) << file.error;
  EXPECT_EQ(file.image.width(), 3);
  EXPECT_EQ(file.image.height(), 2);
  EXPECT_EQ(std::vector<std::uint8_t>(file.image.pixels(), file.image.pixels() + 24), c.bgra);
}

std::vector<std::uint8_t> Grey(std::initializer_list<int> values, int alphaEvery = 0) {
  std::vector<std::uint8_t> out;
  int i = 0;
  for (int v : values) {
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    out.push_back(alphaEvery && ++i % alphaEvery == 0 ? 0 : 255);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Types, PngColourTypeTest,
    ::testing::Values(PngCase{"Rgba8",
                              PNG_COLOR_TYPE_RGB_ALPHA,
                              8,
                              {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                               {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
                              {3,  2,  1,  4,  7,  6,  5,  8,  11, 10, 9,  12,
                               15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24}},
                      PngCase{"Rgb8",
                              PNG_COLOR_TYPE_RGB,
                              8,
                              {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
                              {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
                               12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}},
                      PngCase{"Rgb16",
                              PNG_COLOR_TYPE_RGB,
                              16,
                              {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0},
                               {10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0}},
                              {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
                               12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}},
                      PngCase{"Grey8",
                              PNG_COLOR_TYPE_GRAY,
                              8,
                              {{0, 100, 200}, {50, 150, 250}},
                              Grey({0, 100, 200, 50, 150, 250})},
                      PngCase{"Grey1",
                              PNG_COLOR_TYPE_GRAY,
                              1,
                              {{0b10100000}, {0b01000000}},
                              Grey({255, 0, 255, 0, 255, 0})},
                      PngCase{"GreyAlpha8",
                              PNG_COLOR_TYPE_GRAY_ALPHA,
                              8,
                              {{9, 255, 9, 0, 9, 255}, {9, 0, 9, 255, 9, 0}},
                              {9, 9, 9, 255, 9, 9, 9, 0,   9, 9, 9, 255,
                               9, 9, 9, 0,   9, 9, 9, 255, 9, 9, 9, 0}},
                      PngCase{"PaletteWithTransparency",
                              PNG_COLOR_TYPE_PALETTE,
                              8,
                              {{0, 1, 0}, {1, 0, 1}},
                              {30, 20, 10, 0,   60, 50, 40, 255, 30, 20, 10, 0,
                               60, 50, 40, 255, 30, 20, 10, 0,   60, 50, 40, 255},
                              false,
                              {{10, 20, 30}, {40, 50, 60}},
                              {0}},
                      PngCase{"Interlaced",
                              PNG_COLOR_TYPE_GRAY,
                              8,
                              {{0, 100, 200}, {50, 150, 250}},
                              Grey({0, 100, 200, 50, 150, 250}),
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

using Pixel = std::array<std::uint8_t, 4>;  // blue, green, red, alpha
using Pixels = std::vector<Pixel>;

Pixels PixelsOf(const Image32& image) {
  Pixels out(image.byteSize() / 4);
  std::memcpy(out.data(), image.pixels(), image.byteSize());
  return out;
}

// Every BMP below is 3 x 2 (an odd width, so rows are padded), rows given
// in the order they are stored: bottom row first unless the height is
// negative. The expected pixels are top row first.
constexpr std::uint32_t Argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}
const std::vector<std::array<std::uint8_t, 3>> kPalette = {
    {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
Pixel P(int i) { return {kPalette[i][0], kPalette[i][1], kPalette[i][2], 255}; }

struct BmpCase {
  const char* name;
  BmpSpec spec;
  std::vector<std::uint8_t> pixelData;
  Pixels want;
  bool padding = false;  // the fourth bytes read as padding
};

class BmpKindTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpKindTest, ReadsAsEightBitBgraAndTheHeaderAgrees) {
  TempDir tmp;
  const BmpCase& c = GetParam();
  const std::string path = (tmp / "b.bmp").string();
  WriteBytes(path, BuildBmp(c.spec, c.pixelData));
  const ReplacementPicture f = ReadPictureFile(path, 1 << 20);
  ASSERT_TRUE(f.image.valid()) << f.error;
  EXPECT_EQ(f.image.width(), 3);
  EXPECT_EQ(f.image.height(), 2);
  EXPECT_EQ(PixelsOf(f.image), c.want);
  EXPECT_EQ(f.fourthBytesPadding, c.padding);
  const PictureFileHeader h = ReadPictureHeader(path);
  EXPECT_EQ(h.error, "");
  EXPECT_EQ(h.width, 3u);
  EXPECT_EQ(h.height, 2u);
}

BmpSpec Spec(std::uint16_t bits, std::uint32_t compression = 0, std::uint32_t infoSize = 40,
             std::array<std::uint32_t, 4> masks = {}) {
  BmpSpec s;
  s.infoSize = infoSize;
  s.width = 3;
  s.height = 2;
  s.bits = bits;
  s.compression = compression;
  s.masks = masks;
  return s;
}
BmpSpec Palettised(std::uint16_t bits, std::uint32_t compression = 0, std::size_t colours = 4,
                   std::uint32_t infoSize = 40) {
  BmpSpec s = Spec(bits, compression, infoSize);
  s.palette.assign(kPalette.begin(), kPalette.begin() + static_cast<long>(colours));
  s.coloursUsed = infoSize == 12 ? 0 : static_cast<std::uint32_t>(colours);
  return s;
}
BmpSpec TopDown(BmpSpec s) {
  s.height = -s.height;
  return s;
}

constexpr std::array<std::uint32_t, 4> kBgra = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

INSTANTIATE_TEST_SUITE_P(
    Kinds, BmpKindTest,
    ::testing::Values(
        // The converter's own kind: the fourth byte is alpha as stored.
        BmpCase{"Plain32WithAlpha",
                Spec(32),
                BmpRows(32, {{Argb(255, 12, 11, 10), Argb(0, 15, 14, 13), Argb(9, 18, 17, 16)},
                             {Argb(1, 3, 2, 1), Argb(2, 6, 5, 4), Argb(3, 9, 8, 7)}}),
                {{1, 2, 3, 1},
                 {4, 5, 6, 2},
                 {7, 8, 9, 3},
                 {10, 11, 12, 255},
                 {13, 14, 15, 0},
                 {16, 17, 18, 9}}},
        // As several editors save: all fourth bytes 0, which is padding.
        BmpCase{"Plain32ZeroFourthBytesIsOpaque",
                Spec(32),
                BmpRows(32, {{Argb(0, 12, 11, 10), Argb(0, 15, 14, 13), Argb(0, 18, 17, 16)},
                             {Argb(0, 3, 2, 1), Argb(0, 6, 5, 4), Argb(0, 9, 8, 7)}}),
                {{1, 2, 3, 255},
                 {4, 5, 6, 255},
                 {7, 8, 9, 255},
                 {10, 11, 12, 255},
                 {13, 14, 15, 255},
                 {16, 17, 18, 255}},
                true},
        // A V5 header with an alpha mask: alpha even where it is all 0.
        BmpCase{"V5AlphaMaskAllZeroIsTransparent",
                Spec(32, 3, 124, kBgra),
                BmpRows(32, {{Argb(0, 12, 11, 10), Argb(0, 15, 14, 13), Argb(0, 18, 17, 16)},
                             {Argb(0, 3, 2, 1), Argb(0, 6, 5, 4), Argb(0, 9, 8, 7)}}),
                {{1, 2, 3, 0},
                 {4, 5, 6, 0},
                 {7, 8, 9, 0},
                 {10, 11, 12, 0},
                 {13, 14, 15, 0},
                 {16, 17, 18, 0}}},
        // A V3 header with masks in red, green, blue, alpha byte order.
        BmpCase{"V3MasksInAnotherOrder",
                Spec(32, 3, 56, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}),
                BmpRows(32, {{0x40000000, 0x50000000, 0x60000000},
                             {0x10030201, 0x20060504, 0x30090807}}),
                {{3, 2, 1, 0x10},
                 {6, 5, 4, 0x20},
                 {9, 8, 7, 0x30},
                 {0, 0, 0, 0x40},
                 {0, 0, 0, 0x50},
                 {0, 0, 0, 0x60}}},
        // Bit fields under the 40-byte header have no alpha mask: opaque
        // whatever the fourth bytes hold.
        BmpCase{"BitFields40HasNoAlpha",
                Spec(32, 3, 40, kBgra),
                BmpRows(32, {{Argb(7, 12, 11, 10), Argb(0, 15, 14, 13), Argb(7, 18, 17, 16)},
                             {Argb(7, 3, 2, 1), Argb(7, 6, 5, 4), Argb(7, 9, 8, 7)}}),
                {{1, 2, 3, 255},
                 {4, 5, 6, 255},
                 {7, 8, 9, 255},
                 {10, 11, 12, 255},
                 {13, 14, 15, 255},
                 {16, 17, 18, 255}}},
        BmpCase{"AlphaBitFields40",
                Spec(32, 6, 40, kBgra),
                BmpRows(32, {{Argb(4, 12, 11, 10), Argb(5, 15, 14, 13), Argb(6, 18, 17, 16)},
                             {Argb(1, 3, 2, 1), Argb(2, 6, 5, 4), Argb(3, 9, 8, 7)}}),
                {{1, 2, 3, 1},
                 {4, 5, 6, 2},
                 {7, 8, 9, 3},
                 {10, 11, 12, 4},
                 {13, 14, 15, 5},
                 {16, 17, 18, 6}}},
        // 5-6-5: channels scaled to 8 bits (16 of 31 is 132, 32 of 63 is 130).
        BmpCase{"BitFields565",
                Spec(16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}),
                BmpRows(16, {{0x0010, 0x0400, 0x0000}, {0xFFFF, 0xF800, 0x07E0}}),
                {{255, 255, 255, 255},
                 {0, 0, 255, 255},
                 {0, 255, 0, 255},
                 {132, 0, 0, 255},
                 {0, 130, 0, 255},
                 {0, 0, 0, 255}}},
        // Plain 16 bits is 5-5-5; the top bit is unused.
        BmpCase{"Plain16Is555",
                Spec(16),
                BmpRows(16, {{0x801F, 0x03E0, 0x7C00}, {0x7FFF, 0x0000, 0xFFFF}}),
                {{255, 255, 255, 255},
                 {0, 0, 0, 255},
                 {255, 255, 255, 255},
                 {255, 0, 0, 255},
                 {0, 255, 0, 255},
                 {0, 0, 255, 255}}},
        BmpCase{"Plain24",
                Spec(24),
                BmpRows(24, {{0x0C0B0A, 0x0F0E0D, 0x121110}, {0x030201, 0x060504, 0x090807}}),
                {{1, 2, 3, 255},
                 {4, 5, 6, 255},
                 {7, 8, 9, 255},
                 {10, 11, 12, 255},
                 {13, 14, 15, 255},
                 {16, 17, 18, 255}}},
        BmpCase{"TopDown24",
                TopDown(Spec(24)),
                BmpRows(24, {{0x030201, 0x060504, 0x090807}, {0x0C0B0A, 0x0F0E0D, 0x121110}}),
                {{1, 2, 3, 255},
                 {4, 5, 6, 255},
                 {7, 8, 9, 255},
                 {10, 11, 12, 255},
                 {13, 14, 15, 255},
                 {16, 17, 18, 255}}},
        BmpCase{"Palette8",
                Palettised(8),
                BmpRows(8, {{3, 3, 1}, {0, 1, 2}}),
                {P(0), P(1), P(2), P(3), P(3), P(1)}},
        BmpCase{"Palette4",
                Palettised(4),
                BmpRows(4, {{3, 3, 1}, {0, 1, 2}}),
                {P(0), P(1), P(2), P(3), P(3), P(1)}},
        BmpCase{"Palette1",
                Palettised(1, 0, 2),
                BmpRows(1, {{1, 1, 0}, {0, 1, 0}}),
                {P(0), P(1), P(0), P(1), P(1), P(0)}},
        // The 12-byte core header: 3-byte palette entries, 2^bits of them.
        BmpCase{"CoreHeaderPalette1",
                Palettised(1, 0, 2, 12),
                BmpRows(1, {{1, 1, 0}, {0, 1, 0}}),
                {P(0), P(1), P(0), P(1), P(1), P(0)}},
        BmpCase{"Rle8",
                Palettised(8, 1),
                BmpRle(false, {{3, 3, 3}, {0, 1, 2}}),
                {P(0), P(1), P(2), P(3), P(3), P(3)}},
        BmpCase{"Rle4",
                Palettised(4, 2),
                BmpRle(true, {{3, 3, 3}, {0, 1, 2}}),
                {P(0), P(1), P(2), P(3), P(3), P(3)}},
        BmpCase{"Rle8TopDown",
                TopDown(Palettised(8, 1)),
                BmpRle(false, {{0, 1, 2}, {3, 3, 3}}),
                {P(0), P(1), P(2), P(3), P(3), P(3)}},
        // A move skips a pixel, an end of row the rest of the row and an
        // end of picture the rest: those pixels are left transparent.
        BmpCase{"Rle8SkippedPixelsAreTransparent",
                Palettised(8, 1),
                {1, 3, 0, 2, 1, 0, 1, 2, 0, 0, 1, 1, 0, 1},
                {P(1), {0, 0, 0, 0}, {0, 0, 0, 0}, P(3), {0, 0, 0, 0}, P(2)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Malformed {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* errorPart;
};

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> b, std::size_t bytes) {
  b.resize(b.size() - bytes);
  return b;
}

BmpSpec At(BmpSpec s, std::uint32_t pixelsAt) {
  s.pixelsAt = pixelsAt;
  return s;
}
BmpSpec Colours(BmpSpec s, std::uint32_t used) {
  s.coloursUsed = used;
  return s;
}

TEST(PictureFileTest, MalformedBmpsAreRefusedWithTheirReason) {
  const std::vector<std::uint8_t> rows8 = BmpRows(8, {{3, 3, 1}, {0, 1, 2}});
  const std::vector<std::uint8_t> rle = BmpRle(false, {{3, 3, 3}, {0, 1, 2}});
  std::vector<std::uint8_t> info64 = BuildBmp(Spec(24), BmpRows(24, {{0, 0, 0}, {0, 0, 0}}));
  info64[14] = 64;  // an OS/2 2.x header
  const Malformed cases[] = {
      {"header cut short", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0}, "cut short"},
      {"unknown header kind", info64, "64 bytes"},
      {"negative width",
       [] {
         BmpSpec s = Spec(24);
         s.width = -3;
         return BuildBmp(s, {});
       }(),
       "negative width"},
      {"JPEG inside", BuildBmp(Spec(24, 4), {}), "JPEG or PNG"},
      {"unknown compression", BuildBmp(Spec(24, 9), {}), "compression 9"},
      {"RLE8 of 24 bits", BuildBmp(Spec(24, 1), rle), "24 bits a pixel"},
      {"masks overlap", BuildBmp(Spec(32, 3, 40, {0xFF00, 0x0FF0, 0xFF, 0}), {}), "masks"},
      {"mask not one run", BuildBmp(Spec(16, 3, 40, {0xF00F, 0x0FF0, 0, 0}), {}), "masks"},
      {"palette count too large", BuildBmp(Colours(Palettised(8), 300), rows8), "palette of 300"},
      {"palette count above the depth", BuildBmp(Colours(Palettised(4), 17), rows8), "at most 16"},
      {"colour outside the palette", BuildBmp(Palettised(8, 0, 2), rows8),
       "(0, 1) uses colour 3 of a palette of 2"},
      {"palette runs into the pixels", BuildBmp(At(Palettised(8), 60), rows8), "palette of 4"},
      {"pixel offset inside the header", BuildBmp(At(Spec(24), 20), rows8), "inside its headers"},
      {"pixel offset past the end",
       [] {
         std::vector<std::uint8_t> b = BuildBmp(Spec(24), BmpRows(24, {{1, 2, 3}, {4, 5, 6}}));
         b[11] = 0x27;  // the offset becomes 10038
         return b;
       }(),
       "offset 10038 lies past the end of the file (78 bytes)"},
      {"pixels cut short", Cut(BuildBmp(Spec(24), BmpRows(24, {{1, 2, 3}, {4, 5, 6}})), 1),
       "cut short"},
      {"RLE run past the row", BuildBmp(Palettised(8, 1), {4, 1, 0, 1}), "past the end of the row"},
      {"RLE literal past the row", BuildBmp(Palettised(8, 1), {0, 4, 1, 1, 1, 1, 0, 1}),
       "past the end of the row"},
      {"RLE move out of the picture", BuildBmp(Palettised(8, 1), {0, 2, 4, 0, 0, 1}),
       "out of the 3x2 picture"},
      {"RLE rows past the picture", BuildBmp(Palettised(8, 1), {0, 0, 0, 0, 1, 1, 0, 1}),
       "below the last row"},
      {"RLE without its end mark", BuildBmp(Palettised(8, 1), Cut(rle, 2)),
       "before its end-of-picture mark"},
      {"RLE cut inside a literal", BuildBmp(Palettised(8, 1), {0, 3, 1, 2}),
       "before its end-of-picture mark"},
      {"RLE colour outside the palette", BuildBmp(Palettised(8, 1, 2), rle), "uses colour 3"},
  };
  TempDir tmp;
  const std::string path = (tmp / "x.bmp").string();
  for (const Malformed& c : cases) {
    WriteBytes(path, c.bytes);
    const ReplacementPicture f = ReadPictureFile(path, 1 << 20);
    EXPECT_FALSE(f.image.valid()) << c.name;
    EXPECT_NE(f.error.find(c.errorPart), std::string::npos) << c.name << ": " << f.error;
    // The header is read by the same steps: what it refuses, the file
    // read refuses for the same reason.
    const PictureFileHeader h = ReadPictureHeader(path);
    if (!h.error.empty()) {
      EXPECT_EQ(h.error, f.error) << c.name;
    }
  }
}

TEST(PictureFileTest, RefusesWhatItCannotRead) {
  TempDir tmp;
  const std::string path = (tmp / "x").string();
  ASSERT_TRUE(WritePng(path, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 200}, {50, 150, 250}}));
  std::vector<std::uint8_t> png = test::ReadFileBytes(path);
  std::vector<std::uint8_t> badCrc = png;
  badCrc[30] ^= 1;  // inside IHDR
  const Malformed cases[] = {
      {"empty", {}, "neither"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "neither"},
      {"truncated PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}, ""},
      {"bad CRC", badCrc, "CRC"},
  };
  for (const Malformed& c : cases) {
    WriteBytes(path, c.bytes);
    const ReplacementPicture f = ReadPictureFile(path, 1 << 20);
    EXPECT_FALSE(f.image.valid()) << c.name;
    EXPECT_FALSE(f.error.empty()) << c.name;
    EXPECT_NE(f.error.find(c.errorPart), std::string::npos) << c.name << ": " << f.error;
  }
  EXPECT_NE(ReadPictureFile((tmp / "missing.png").string(), 1 << 20).error, "");
}

// Pictures of no pixels: nothing is read and nothing is allocated for a
// row, however wide a row or however many rows the header claims.
TEST(PictureFileTest, PicturesOfNoPixelsReadNothing) {
  TempDir tmp;
  const std::string path = (tmp / "empty.bmp").string();
  for (const auto& [width, height] : {std::pair{0x41050007, 0}, std::pair{0, -2046820352}}) {
    BmpSpec s = Spec(16);
    s.width = width;
    s.height = height;
    WriteBytes(path, BuildBmp(s, {}));
    const ReplacementPicture f = ReadPictureFile(path, 1 << 20);
    ASSERT_TRUE(f.image.valid()) << f.error;
    EXPECT_EQ(f.image.byteSize(), 0u);
    EXPECT_EQ(f.image.width(), width);
    EXPECT_EQ(f.image.height(), std::abs(height));
  }
}

// Above the limit, a picture is refused from its header with its size and
// the limit; the header alone still gives the size, so a pack can say so.
TEST(PictureFileTest, TooLargeIsRefusedFromTheHeader) {
  TempDir tmp;
  const std::string path = (tmp / "big").string();
  ASSERT_TRUE(WritePng(path, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 200}, {50, 150, 250}}));
  EXPECT_EQ(ReadPictureFile(path, 16).error,
            "a picture of 3x2 takes 24 bytes, above the limit of 16 bytes");
  // An RLE BMP's size is not bounded by its file: 50000 x 50000 in a few
  // bytes, refused without a buffer of 10 GB.
  BmpSpec s = Palettised(8, 1);
  s.width = 50000;
  s.height = 50000;
  WriteBytes(path, BuildBmp(s, {0, 1}));
  EXPECT_EQ(ReadPictureFile(path, 1 << 20).error,
            "a picture of 50000x50000 takes 10000000000 bytes, above the limit of 1048576 bytes");
  const PictureFileHeader h = ReadPictureHeader(path);
  EXPECT_EQ(h.error, "");
  EXPECT_EQ(h.width, 50000u);
  EXPECT_EQ(h.height, 50000u);
}

// The header gives the size without decoding: what a pack charges first.
TEST(PictureFileTest, HeaderGivesTheSizeOfEitherKind) {
  TempDir tmp;
  const std::string path = (tmp / "h").string();
  ASSERT_TRUE(WritePng(path, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 200}, {50, 150, 250}}));
  PictureFileHeader h = ReadPictureHeader(path);
  EXPECT_EQ(h.error, "");
  EXPECT_EQ(h.width, 3u);
  EXPECT_EQ(h.height, 2u);
  WriteBytes(path, {'B', 'M', 0, 0});
  EXPECT_NE(ReadPictureHeader(path).error, "");
  EXPECT_NE(ReadPictureHeader((tmp / "missing.png").string()).error, "");
}

// ---- through `quillmoor pack` ----

Image32 Gradient(int w, int h, bool alpha) {
  Image32 image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(40 * x);
      p[1] = static_cast<std::uint8_t>(70 * y);
      p[2] = static_cast<std::uint8_t>(9 * (x + y));
      p[3] = alpha ? static_cast<std::uint8_t>(60 * x + y) : 255;
    }
  }
  return image;
}

test::ProcessRun Cli(const std::vector<std::string>& args) {
  return test::RunProcess(test::CliProgram(), args);
}

// A CF and a CX picture (the CX with real alpha) replaced by 32-bit BMPs
// whose fourth bytes are all 0 come back opaque: the CF one is taken (not
// refused for alpha), the CX one is opaque (not fully transparent). And
// the converter's own BMPs, which store alpha there, pack back unchanged.
TEST(PictureFileCliTest, EditorsBmpsReplaceAsOpaqueAndTheConvertersOwnComeBackUnchanged) {
  TempDir tmp;
  const Image32 cf = Gradient(4, 3, false);
  const Image32 cx = Gradient(5, 2, true);
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(cf)), ImageEntrySpec::Stored(EncodeCX(cx))});
  const std::vector<ArchiveEntry> entries = builder.Entries();
  const std::string original = (tmp / "Arch_t.dat").string();
  ASSERT_TRUE(builder.Build().WriteTo(original));
  char cfName[16], cxName[16];
  std::snprintf(cfName, sizeof cfName, "%08x", entries[0].offset);
  std::snprintf(cxName, sizeof cxName, "%08x", entries[1].offset);

  test::ProcessRun run =
      Cli({"convert", original, "-o", (tmp / "bmp").string(), "--format", "bmp"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(std::filesystem::exists(tmp / "bmp" / (std::string(cxName) + ".bmp")));
  const std::string same = (tmp / "Arch_same.dat").string();
  run = Cli({"pack", original, (tmp / "bmp").string(), "-o", same});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(same), test::ReadFileBytes(original));
  EXPECT_EQ(run.err.find("replaced   "), std::string::npos) << run.err;

  // As editors save a 32-bit BMP: plain, every fourth byte 0.
  Image32 cfEdit = cf.Clone(), cxEdit = cx.Clone();
  cfEdit.row(1)[4] = 200;
  cxEdit.row(0)[0] = 100;
  std::filesystem::create_directories(tmp / "edit");
  WriteBytes((tmp / "edit" / (std::string(cfName) + ".bmp")).string(),
             BmpOf(cfEdit, BmpKind::Plain32Padding));
  WriteBytes((tmp / "edit" / (std::string(cxName) + ".bmp")).string(),
             BmpOf(cxEdit, BmpKind::Plain32Padding));
  const std::string edited = (tmp / "Arch_edit.dat").string();
  run = Cli({"pack", original, (tmp / "edit").string(), "-o", edited});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(std::string("replaced   ") + cfName), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::string("replaced   ") + cxName), std::string::npos) << run.err;

  run = Cli({"convert", edited, "-o", (tmp / "after").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (Image32* want : {&cfEdit, &cxEdit}) {
    for (std::size_t i = 3; i < want->byteSize(); i += 4) want->pixels()[i] = 255;
  }
  const ReplacementPicture cfAfter =
      ReadPictureFile((tmp / "after" / (std::string(cfName) + ".png")).string(), 1 << 20);
  const ReplacementPicture cxAfter =
      ReadPictureFile((tmp / "after" / (std::string(cxName) + ".png")).string(), 1 << 20);
  ASSERT_TRUE(cfAfter.image.valid()) << cfAfter.error;
  ASSERT_TRUE(cxAfter.image.valid()) << cxAfter.error;
  EXPECT_EQ(PixelsOf(cfAfter.image), PixelsOf(cfEdit));
  EXPECT_EQ(PixelsOf(cxAfter.image), PixelsOf(cxEdit));
}

}  // namespace
}  // namespace qm
