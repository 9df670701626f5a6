// Replacement pictures: PNG of every colour type libpng can turn into
// 8-bit RGBA, 24- and 32-bit BMP either way up, and files that are refused.
#include "pack/picture_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

// Writes a 3 x 2 PNG of `colourType` and `depth` whose samples are given
// row by row, as libpng takes them.
bool WritePng(const std::string& path, int colourType, int depth,
              const std::vector<std::vector<std::uint8_t>>& rows, bool interlace = false,
              const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, 3, 2, depth, colourType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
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

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// A 2 x 2 BMP of `bits` per pixel; a negative height stores rows top-down.
std::vector<std::uint8_t> Bmp(int bits, std::int32_t height) {
  const std::size_t rowBytes = bits == 24 ? 8 : 8;  // 2 pixels, padded to 4 bytes
  std::vector<std::uint8_t> b(54 + rowBytes * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 54;
  b[14] = 40;
  b[18] = 2;
  std::memcpy(&b[22], &height, 4);
  b[26] = 1;
  b[28] = static_cast<std::uint8_t>(bits);
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t x = 0; x < 2; ++x) {
      std::uint8_t* p = &b[54 + r * rowBytes + x * (bits / 8)];
      p[0] = static_cast<std::uint8_t>(10 * r + x);  // blue: stored row r, pixel x
      p[1] = 100;
      p[2] = 200;
      if (bits == 32) p[3] = static_cast<std::uint8_t>(7 + r);
    }
  }
  return b;
}

TEST(PictureFileTest, BmpRowsEitherWayUpAndAlphaOnlyWith32Bits) {
  TempDir tmp;
  const std::string path = (tmp / "b.bmp").string();
  WriteBytes(path, Bmp(32, 2));  // bottom-up: stored row 0 is the bottom row
  ReplacementPicture f = ReadPictureFile(path, 1 << 20);
  ASSERT_TRUE(f.image.valid()) << f.error;
  EXPECT_EQ(f.image.row(0)[0], 10);
  EXPECT_EQ(f.image.row(0)[3], 8);
  EXPECT_EQ(f.image.row(1)[4], 1);
  WriteBytes(path, Bmp(24, -2));  // top-down
  f = ReadPictureFile(path, 1 << 20);
  ASSERT_TRUE(f.image.valid()) << f.error;
  EXPECT_EQ(f.image.row(0)[0], 0);
  EXPECT_EQ(f.image.row(1)[4], 11);
  EXPECT_EQ(f.image.row(1)[7], 255);
}

TEST(PictureFileTest, RefusesWhatItCannotRead) {
  TempDir tmp;
  const std::string path = (tmp / "x").string();
  ASSERT_TRUE(WritePng(path, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 200}, {50, 150, 250}}));
  std::vector<std::uint8_t> png = test::ReadFileBytes(path);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* errorPart;
  };
  std::vector<std::uint8_t> badCrc = png;
  badCrc[30] ^= 1;  // inside IHDR
  std::vector<std::uint8_t> rle = Bmp(24, 2);
  rle[30] = 1;  // BI_RLE8
  std::vector<std::uint8_t> shortBmp = Bmp(32, 2);
  shortBmp.resize(60);
  const Case cases[] = {
      {"empty", {}, "neither"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "neither"},
      {"truncated PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}, ""},
      {"bad CRC", badCrc, "CRC"},
      {"compressed BMP", rle, "uncompressed"},
      {"short BMP", shortBmp, "cut short"},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    const ReplacementPicture f = ReadPictureFile(path, 1 << 20);
    EXPECT_FALSE(f.image.valid()) << c.name;
    EXPECT_FALSE(f.error.empty()) << c.name;
    EXPECT_NE(f.error.find(c.errorPart), std::string::npos) << c.name << ": " << f.error;
  }
  // Too large for the limit: refused before anything is decoded.
  ASSERT_TRUE(WritePng(path, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 200}, {50, 150, 250}}));
  const ReplacementPicture f = ReadPictureFile(path, 16);
  EXPECT_FALSE(f.image.valid());
  EXPECT_NE(f.error.find("too large"), std::string::npos) << f.error;
  EXPECT_NE(ReadPictureFile((tmp / "missing.png").string(), 1 << 20).error, "");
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
  for (const std::int32_t height : {2, -2}) {
    WriteBytes(path, Bmp(24, height));
    h = ReadPictureHeader(path);
    EXPECT_EQ(h.error, "") << height;
    EXPECT_EQ(h.width, 2u) << height;
    EXPECT_EQ(h.height, 2u) << height;
  }
  WriteBytes(path, {'B', 'M', 0, 0});
  EXPECT_NE(ReadPictureHeader(path).error, "");
  EXPECT_NE(ReadPictureHeader((tmp / "missing.png").string()).error, "");
}

}  // namespace
}  // namespace qm
