// The BMP half of the replacement picture reader (picture_file.h is its
// interface): the headers read and checked into a layout, then the pixels
// decoded from that layout. Internal to the pack layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform.h"
#include "pack/picture_file.h"

namespace qm::bmp {

// Compression values of the info header.
inline constexpr std::uint32_t kRgb = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitFields = 3;
inline constexpr std::uint32_t kJpeg = 4;
inline constexpr std::uint32_t kPng = 5;
inline constexpr std::uint32_t kAlphaBitFields = 6;

struct Layout {
  std::uint32_t width = 0, height = 0;
  bool topDown = false;  // rows stored top row first (a negative height)
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb;
  // Where each channel lies in a 16- or 32-bit pixel; an alpha mask of 0
  // means the picture is opaque. Not used for 24 bits or a palette.
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  // A 32-bit picture whose fourth byte is alpha only when some pixel's is
  // not 0 (no bit-field header says what it is).
  bool alphaUnlessAllZero = false;
  std::uint32_t paletteCount = 0;
  std::uint64_t paletteAt = 0;
  std::uint32_t paletteEntryBytes = 4;  // 3 under the 12-byte header
  std::uint32_t pixelsAt = 0;
  std::uint64_t fileSize = 0;
  std::uint64_t rowBytes = 0;  // a stored row, uncompressed, padded to 4 bytes
};

// Reads the file header and the info header (with the masks that follow
// it) and checks them against the file's size: every offset within the
// file, the palette before the pixel data, and an uncompressed picture's
// rows all there. Returns the reason when not.
std::string ReadLayout(const platform::File& file, Layout& layout);

// A replacement's picture of width x height, or the reason it cannot be
// had: above maxBytes (4 bytes a pixel), or more than the allocator gives.
// Shared by the PNG and BMP halves.
std::string AllocatePicture(std::uint32_t width, std::uint32_t height, std::size_t maxBytes,
                            Image32& image);

// Decodes the pixels of a layout ReadLayout accepted into a picture of at
// most maxBytes.
ReplacementPicture Decode(const platform::File& file, const Layout& layout, std::size_t maxBytes);

}  // namespace qm::bmp
