// Picture files as editors save them, built in memory for tests and fuzz
// seeds: PNG of every colour type and depth, and BMP of every header kind,
// depth and compression the replacement reader takes, with the fields a
// test wants to break settable. Not product code; the converter's own
// writers are in image/image_writers.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/image32.h"

namespace qm {

// A PNG of `colourType` and `depth` (libpng's values) whose samples are
// given row by row as libpng takes them; empty when libpng refuses them.
struct PngSpec {
  std::uint32_t width = 0, height = 0;
  int colourType = 6;
  int depth = 8;
  bool interlace = false;
  std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
  std::vector<std::uint8_t> trns;                    // palette alphas
};
std::vector<std::uint8_t> BuildPng(const PngSpec& spec,
                                   const std::vector<std::vector<std::uint8_t>>& rows);

struct BmpSpec {
  std::uint32_t infoSize = 40;  // 12, 40, 52, 56, 108 or 124
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows top-down
  std::uint16_t bits = 32;
  std::uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 alpha bit fields
  // Red, green, blue, alpha. Written with compression 3 or 6: inside a
  // header of 52 bytes and longer (alpha from 56), after a 40-byte one
  // (alpha only with 6). Also written into a V4/V5 header otherwise.
  std::array<std::uint32_t, 4> masks{};
  std::vector<std::array<std::uint8_t, 3>> palette;  // blue, green, red
  std::uint32_t coloursUsed = 0;                     // written as given (0: 2^bits)
  std::optional<std::uint32_t> pixelsAt;             // default: right after the palette
};

// The whole file: headers, masks, palette, then `pixelData` as given.
std::vector<std::uint8_t> BuildBmp(const BmpSpec& spec, const std::vector<std::uint8_t>& pixelData);

// Uncompressed pixel data of `bits` a pixel: one value a pixel (an index,
// a 16- or 32-bit word, or 0xRRGGBB for 24 bits), rows in the order they
// are stored, each padded to 4 bytes.
std::vector<std::uint8_t> BmpRows(std::uint16_t bits,
                                  const std::vector<std::vector<std::uint32_t>>& storedRows);

// RLE8 (or RLE4 with `four`) data of index rows in stored order: runs
// where an index repeats, literal groups elsewhere, an end-of-row code
// after each row and the end-of-picture code last.
std::vector<std::uint8_t> BmpRle(bool four,
                                 const std::vector<std::vector<std::uint8_t>>& storedRows);

// The kinds of BMP an editor may save a picture as.
enum class BmpKind {
  Plain32,         // the fourth byte is the picture's alpha, as the converter writes it
  Plain32Padding,  // the fourth byte 0 throughout
  Plain24,
  TopDown24,
  Plain16,  // 5-5-5
  BitFields565,
  V5Alpha,         // a V5 header with masks blue, green, red, alpha
  AlphaBitFields,  // compression 6 under the 40-byte header
  Palette8,
  Palette4,
  Palette1,
  CorePalette8,  // the 12-byte header
  Rle8,
  Rle4,
};
inline constexpr int kBmpKinds = 14;

// `picture` as a BMP of `kind`: channels cut to the kind's depth; the
// palettised kinds take the picture's first distinct colours as their
// palette (as many as the depth holds) and colour index 0 for the rest.
std::vector<std::uint8_t> BmpOf(const Image32& picture, BmpKind kind);

}  // namespace qm
