// CB frames and the MC containers that hold them: layouts and the CB op
// code, shared by the decoders and the encoders.
//
// CB block (little-endian; the block is exactly its sub-record's length):
//   0      2   tag "CB" (tested by the container)
//   2      2   palette count n
//   4      4   not interpreted
//   8      2   width, at most 800
//   10     2   height, at most 600
//   12     4   not interpreted
//   16     3n  palette: red, green, blue per entry
//   16+3n  ... code stream, decoded until width x height indices exist
//
// The indices are stored top row first, one byte per pixel; a row is width
// bytes. b1, b2 are the bytes after the lead byte L; V = (L & 0x0F) x 256 +
// b1, W = (L & 0x07) x 256 + b1.
//
//   L        op                   operands          writes
//   00..3F   literal run          L + 1 bytes       the L + 1 bytes
//   40..7F   short fill           v                 v, (L & 0x3F) + 2 times
//   80..8F   long fill            b1, v             v, V + 2 times
//   90..9F   row copy, 1 row up   b1                V + 1 bytes from o - width
//   A0..AF   row copy, 2 rows up  b1                V + 1 bytes from o - 2 width
//   B0..BF   row copy, 4 rows up  b1                V + 1 bytes from o - 4 width
//   C0..C7   pattern repeat, 2    b1, 2 bytes       the pattern, W + 2 times
//   C8..CF   pattern repeat, 4    b1, 4 bytes       the pattern, W + 2 times
//   D0..D7   pattern repeat, 8    b1, 8 bytes       the pattern, W + 2 times
//   D8..DF   pattern repeat, 16   b1, 16 bytes      the pattern, W + 2 times
//   E0..EF   back-reference       b1, b2            b2 + 1 bytes from o - (V + 1)
//   F0..FF   none: a format error
//
// Copies run forward byte by byte, so an overlapping source repeats what
// the copy has just written. Index 255 leaves the canvas pixel as it was.
//
// MC container (little-endian):
//   0   2   tag "MC" (tested by the entry loop)
//   2   2   not interpreted
//   4   4   frame count, signed; 0 or less means no frames
//   8   8   not interpreted
//   16  ... frame count sub-records: u32 block length L, then L bytes of a
//           CB block; the next sub-record follows the block directly
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_ops.h"
#include "codec/picture_layout.h"

namespace qm {
namespace cb {

// The lead bytes 00..BF and F0, and the count bases, are the common ones.
using namespace byte_ops;

inline constexpr std::size_t kPaletteCountAt = 2;
inline constexpr std::size_t kWidthAt = 8;
inline constexpr std::size_t kHeightAt = 10;
inline constexpr std::size_t kPaletteAt = 16;
inline constexpr std::size_t kHeaderBytes = kPaletteAt;
inline constexpr std::size_t kPaletteEntryBytes = 3;
inline constexpr std::int32_t kMaxWidth = 800;
inline constexpr std::int32_t kMaxHeight = 600;
inline constexpr std::uint8_t kTransparent = 255;

// Lead bytes of the format's own ops, the first of each range.
inline constexpr std::uint8_t kPattern2 = 0xC0;
inline constexpr std::uint8_t kPattern4 = 0xC8;
inline constexpr std::uint8_t kPattern8 = 0xD0;
inline constexpr std::uint8_t kPattern16 = 0xD8;
inline constexpr std::uint8_t kBackRef = 0xE0;
// The pattern lengths of kPattern2, kPattern4, kPattern8 and kPattern16:
// (L - kPattern2) >> 3 picks one.
inline constexpr std::size_t kPatternBytes[4] = {2, 4, 8, 16};

}  // namespace cb

namespace mc {

inline constexpr std::size_t kFrameCountAt = 4;
inline constexpr std::size_t kFirstRecordAt = 16;
inline constexpr std::size_t kHeaderBytes = kFirstRecordAt;
inline constexpr std::size_t kRecordLengthBytes = 4;

}  // namespace mc

// The CB header step: width, height, 1 byte a pixel, and the code stream
// after the palette. A block too short for its header or its palette is
// refused with "未対応の形式です（ReadCB）"; a width above 800 or a height
// above 600 with "未対応のサイズです（ReadCB）", before anything is decoded.
PictureLayout ReadCBHeader(EntryBytes block);

// The MC header step: the number of frames (0 for a stored count of 0 or
// less) and the first sub-record at 16. A container too short for its frame
// count, or with frames and shorter than its 16-byte header, is refused
// with "未対応の形式です（ReadMC）".
PictureLayout ReadMCHeader(EntryBytes data);

}  // namespace qm
