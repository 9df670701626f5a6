// CP image sets, pixel blocks and palettes: layouts shared by the decoders
// and the writers.
//
// CP set (little-endian):
//   0   2                  tag "CP" (tested by the entry dispatcher)
//   2   2                  kind, unsigned; only 4 is known
//   4   8                  not interpreted
//   12  4                  width, signed
//   16  4                  height, signed
//   20  4                  image count, signed; 0 or less means none
//   24  count x w x h x 4  the pictures one after another, each top row
//                          first, pixels blue, green, red, alpha: the
//                          Image32 storage byte for byte
//
// Pixel block (little-endian):
//   0   2      width, unsigned
//   2   2      height, unsigned
//   4   n x F  n whole frames of F = width x height palette indexes, each
//              top row first; bytes after the last whole frame are ignored
//
// Palette: entry i at 4i is blue, green, red and a byte that is not used;
// 1024 bytes serve every index. It has no header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "codec/picture_layout.h"

namespace qm {
namespace cp {

inline constexpr std::size_t kKindAt = 2;
inline constexpr std::uint16_t kKnownKind = 4;
inline constexpr std::size_t kWidthAt = 12;
inline constexpr std::size_t kHeightAt = 16;
inline constexpr std::size_t kCountAt = 20;
inline constexpr std::size_t kPixelsAt = 24;
inline constexpr std::size_t kHeaderBytes = kPixelsAt;
inline constexpr std::size_t kPixelBytes = 4;

}  // namespace cp

namespace pixel_block {

inline constexpr std::size_t kWidthAt = 0;
inline constexpr std::size_t kHeightAt = 2;
inline constexpr std::size_t kFramesAt = 4;
inline constexpr std::size_t kHeaderBytes = kFramesAt;

}  // namespace pixel_block

namespace palette {

inline constexpr std::size_t kEntries = 256;
inline constexpr std::size_t kEntryBytes = 4;
inline constexpr std::size_t kBytes = kEntries * kEntryBytes;

}  // namespace palette

// The CP header step: width, height and image count, 4 bytes a pixel, the
// pictures at 24. A kind other than 4 is refused first, then a set shorter
// than its 24-byte header, then a negative width or height when there are
// pictures, each with "未対応の形式です（ReadCP）". A count of 0 or less is
// a set of no pictures, whatever the width and height say.
PictureLayout ReadCPHeader(EntryBytes data);

// The pictures ReadCP writes for a set whose header step gave `layout`,
// when its data hold them all: pictures of width or height 0 take no bytes,
// so at most `maxEmptyPictures` of them are written.
inline std::uint32_t CPPictureCount(const PictureLayout& layout, std::int32_t maxEmptyPictures) {
  if (std::int64_t{layout.width} * layout.height != 0) return layout.count;
  const auto cap = static_cast<std::uint32_t>(maxEmptyPictures > 0 ? maxEmptyPictures : 0);
  return layout.count < cap ? layout.count : cap;
}

// The store side of the header step: a new width and height in a set's
// header (at least kHeaderBytes long), its other fields kept.
inline void StoreCPSize(std::uint8_t* header, std::int32_t width, std::int32_t height) {
  StoreU32(header + cp::kWidthAt, static_cast<std::uint32_t>(width));
  StoreU32(header + cp::kHeightAt, static_cast<std::uint32_t>(height));
}

// The pixel-block header step: width, height and the number of whole
// frames, 1 byte a pixel, the frames at 4. A pixel block refuses nothing (a
// palette that colours it throws nothing of its own): data shorter than
// its header, and a width or height of 0, give no frames.
PictureLayout ReadPixelBlockHeader(EntryBytes data);
// The same for data of which only the first bytes (`head`) are at hand and
// `length` is the whole length.
PictureLayout ReadPixelBlockHeader(EntryBytes head, std::size_t length);

// The frames a palette colours: frame k of a block is picture number
// `blockNumber + k` (the block entry's offset is frame 0's number; image
// numbers wrap at 2^32), a picture without alpha.
inline std::uint32_t PixelBlockFrameNumber(std::uint32_t blockNumber, std::uint32_t frame) {
  return blockNumber + frame;
}
inline constexpr bool kPixelBlockFramesHaveAlpha = false;

}  // namespace qm
