// CF and CX: the entry layout and the op code, shared by the decoder and
// the encoder. CF has 3-byte pixels (blue, green, red), CX 4-byte pixels
// (blue, green, red, alpha); the code is the same with P = 3 or 4.
//
// Entry layout (little-endian):
//   0   2          tag "CF" or "CX" (tested by the entry dispatcher)
//   2   6          not interpreted
//   8   2          width, unsigned
//   10  2          height, unsigned
//   12  4          not interpreted
//   16  to the end code stream
//
// The stream decodes into a buffer of N = P x width x height bytes (CX has
// 256 bytes of room after them), rows stored bottom row first. Before every
// op the output position o is compared with N; o >= N is the only end. Ops
// are byte-oriented, so o need not stay on a pixel boundary. b1, b2 are the
// bytes after the lead byte L; V = (L & 0x0F) x 256 + b1,
// W = (L & 0x07) x 256 + b1; a row is P x width bytes.
//
//   L          op                   operands          writes
//   00..3F     literal run          L + 1 bytes       the L + 1 bytes
//   40..7F     short fill           v                 v, (L & 0x3F) + 2 times
//   80..8F     long fill            b1, v             v, V + 2 times
//   90..9F     row copy, 1 row up   b1                V + 1 bytes from o - row
//   A0..AF     row copy, 2 rows up  b1                V + 1 bytes from o - 2 rows
//   B0..BF     row copy, 4 rows up  b1                V + 1 bytes from o - 4 rows
//   C0..C7     pixel repeat         b1, pixel         the pixel, W + 2 times
//   C8..CF     pixel-pair repeat    b1, two pixels    the pair, W + 2 times
//   D0..DF     pixel back-reference b1, b2            P(b2 + 1) bytes from o - P(V + 1)
//   E0..EF     byte back-reference  b1, b2            b2 + 1 bytes from o - (V + 1)
//   F0..FF     none: a format error
//
// Copies go forward byte by byte, so a source that overlaps the bytes being
// written repeats them. A repeat's pixels come from the stream, never from
// the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "codec/byte_ops.h"
#include "codec/picture_layout.h"

namespace qm {
namespace cfcx {

// The lead bytes 00..BF and F0, and the count bases, are the common ones.
using namespace byte_ops;

inline constexpr std::size_t kWidthAt = 8;
inline constexpr std::size_t kHeightAt = 10;
inline constexpr std::size_t kCodeStreamAt = 16;
inline constexpr std::size_t kHeaderBytes = kCodeStreamAt;
inline constexpr std::int32_t kMaxDimension = 0xFFFF;

inline constexpr std::size_t kCFPixelBytes = 3;
inline constexpr std::size_t kCXPixelBytes = 4;
// Room after a CX picture into which the last op may run; never converted.
inline constexpr std::size_t kCXSlackBytes = 256;

// Lead bytes of the format's own ops, the first of each range. The op is
// L's high nibble, except that bit 3 of a C lead byte tells a pixel pair from one pixel.
inline constexpr std::uint8_t kPixelRepeat = 0xC0;
inline constexpr std::uint8_t kPixelPairRepeat = 0xC8;
inline constexpr std::uint8_t kPixelBackRef = 0xD0;
inline constexpr std::uint8_t kByteBackRef = 0xE0;
inline constexpr std::uint8_t kPairBit = kPixelPairRepeat - kPixelRepeat;

}  // namespace cfcx

// The header steps: width and height, P, and the code stream at 16. An
// entry shorter than its 16-byte header is refused with the reader's format
// error ("未対応の形式です（ReadCF）" / "（ReadCX）"). Neither dimension has a
// limit of the format's own; the job's picture limit is applied when the
// decoder allocates.
PictureLayout ReadCFHeader(EntryBytes data);
PictureLayout ReadCXHeader(EntryBytes data);

// The store side of the header step: a width and height (each at most
// cfcx::kMaxDimension) in a CF or CX header of kHeaderBytes.
inline void StoreCFCXSize(std::uint8_t* header, std::int32_t width, std::int32_t height) {
  StoreU16(header + cfcx::kWidthAt, static_cast<std::uint16_t>(width));
  StoreU16(header + cfcx::kHeightAt, static_cast<std::uint16_t>(height));
}

}  // namespace qm
