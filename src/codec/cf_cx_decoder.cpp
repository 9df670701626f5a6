// CF and CX: true-colour pictures in one byte-oriented op code, CF with
// 3-byte pixels (blue, green, red), CX with 4-byte pixels (blue, green, red,
// alpha).
//
// Entry layout (little-endian):
//   0   2          tag "CF" or "CX" (tested by the entry dispatcher)
//   2   6          not interpreted
//   8   2          width, unsigned
//   10  2          height, unsigned
//   12  4          not interpreted
//   16  to the end code stream
//
// The stream decodes into a buffer of N = P x width x height bytes (P = 3 or
// 4), rows stored bottom row first. Before every op the output position o is
// compared with N; o >= N is the only end. Ops are byte-oriented, so o need
// not stay on a pixel boundary. b1, b2 are the bytes after the lead byte L;
// V = (L & 0x0F) x 256 + b1, W = (L & 0x07) x 256 + b1; a row is P x width.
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
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/job_error.h"
#include "codec/byte_reader.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "codec/op_output.h"
#include "image/image32.h"
#include "image/picture_size.h"
#include "image/save_image.h"

namespace qm {
namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kWidthOffset = 8;
constexpr std::size_t kHeightOffset = 10;

// High nibbles of the lead byte.
constexpr unsigned kLiteralLast = 0x3;
constexpr unsigned kShortFillLast = 0x7;
constexpr unsigned kLongFill = 0x8;
constexpr unsigned kRowCopy1 = 0x9;
constexpr unsigned kRowCopy2 = 0xA;
constexpr unsigned kRowCopy4 = 0xB;
constexpr unsigned kPixelRepeat = 0xC;  // bit 3 of the lead byte: pixel pair
constexpr unsigned kPixelBackRef = 0xD;
constexpr unsigned kByteBackRef = 0xE;
constexpr std::uint8_t kPairBit = 0x08;

constexpr std::size_t kShortFillBase = 2;
constexpr std::size_t kLongFillBase = 2;
constexpr std::size_t kRepeatBase = 2;

struct TrueColourFormat {
  std::size_t pixelBytes;
  // Room after the picture into which the last op may run; never converted.
  std::size_t slackBytes;
  bool hasAlpha;
  const char* formatError;
  const char* tooLarge;
};

constexpr TrueColourFormat kCF{3, 0, false, kMsgReadCF, kMsgReadCFTooLarge};
constexpr TrueColourFormat kCX{4, 256, true, kMsgReadCX, kMsgReadCXTooLarge};

// The engine, one function per op. P is the pixel size in bytes.
template <std::size_t P>
class OpDecoder {
 public:
  OpDecoder(ByteReader& in, OpOutput& out, std::size_t rowBytes)
      : in_(in), out_(out), rowBytes_(rowBytes) {}

  void Run() {
    while (!out_.done()) Step(in_.U8());
  }

 private:
  void Step(std::uint8_t lead) {
    const unsigned kind = lead >> 4;
    if (kind <= kLiteralLast) return Literal(lead);
    if (kind <= kShortFillLast) return ShortFill(lead);
    switch (kind) {
      case kLongFill:
        return LongFill(lead);
      case kRowCopy1:
        return Copy(rowBytes_, V(lead) + 1);
      case kRowCopy2:
        return Copy(2 * rowBytes_, V(lead) + 1);
      case kRowCopy4:
        return Copy(4 * rowBytes_, V(lead) + 1);
      case kPixelRepeat:
        return PixelRepeat(lead);
      case kPixelBackRef:
        return BackRef(lead, P);
      case kByteBackRef:
        return BackRef(lead, 1);
      default:  // 0xF0..0xFF
        in_.Fail();
    }
  }

  std::size_t V(std::uint8_t lead) { return (lead & 0x0Fu) * 256u + in_.U8(); }
  std::size_t W(std::uint8_t lead) { return (lead & 0x07u) * 256u + in_.U8(); }

  void Literal(std::uint8_t lead) { out_.Literal(in_.Bytes(std::size_t{lead} + 1)); }

  void ShortFill(std::uint8_t lead) { out_.Fill(in_.U8(), (lead & 0x3Fu) + kShortFillBase); }

  void LongFill(std::uint8_t lead) {
    const std::size_t count = V(lead) + kLongFillBase;
    out_.Fill(in_.U8(), count);
  }

  void PixelRepeat(std::uint8_t lead) {
    const std::size_t times = W(lead) + kRepeatBase;
    const std::size_t patternBytes = (lead & kPairBit) ? 2 * P : P;
    out_.Repeat(in_.Bytes(patternBytes), times);
  }

  // unit: the size of what distance and length count, a pixel or a byte.
  void BackRef(std::uint8_t lead, std::size_t unit) {
    const std::size_t distance = V(lead) + 1;
    const std::size_t length = std::size_t{in_.U8()} + 1;
    Copy(distance * unit, length * unit);
  }

  // A source before the start of the buffer would be bytes the picture
  // never had.
  void Copy(std::size_t distance, std::size_t count) {
    if (!out_.CopyBack(distance, count)) in_.Fail();
  }

  ByteReader& in_;
  OpOutput& out_;
  std::size_t rowBytes_;
};

// Stored rows run bottom-up; Image32 rows top-down.
template <std::size_t P>
void ConvertRows(const std::uint8_t* stored, Image32& image) {
  const auto width = static_cast<std::size_t>(image.width());
  const std::size_t storedRow = width * P;
  const std::int32_t height = width > 0 ? image.height() : 0;
  for (std::int32_t r = 0; r < height; ++r) {
    const std::uint8_t* src = stored + storedRow * static_cast<std::size_t>(r);
    std::uint8_t* dst = image.row(height - 1 - r);
    if constexpr (P == 4) {
      std::memcpy(dst, src, storedRow);
    } else {
      // Four bytes at a time: a pixel's three bytes and one byte of the next
      // one, whose place the alpha of 255 takes. The last pixel of a row is
      // copied bytewise, so no load reaches past the row.
      static_assert(std::endian::native == std::endian::little);
      std::size_t x = 0;
      for (; x + 1 < width; ++x, src += 3, dst += 4) {
        std::uint32_t v;
        std::memcpy(&v, src, 4);
        v = (v & 0x00FFFFFFu) | 0xFF000000u;  // little-endian: byte 3 is the top byte
        std::memcpy(dst, &v, 4);
      }
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }
}

template <const TrueColourFormat& F>
std::uint32_t ReadTrueColour(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  constexpr std::size_t P = F.pixelBytes;
  ByteReader in(data, F.formatError);
  if (data.size() < kHeaderBytes) in.Fail();
  const std::uint16_t width = LoadU16(data.data() + kWidthOffset);
  const std::uint16_t height = LoadU16(data.data() + kHeightOffset);
  in.Seek(kHeaderBytes);

  const std::size_t limit = job.limits.maxPictureBytes;
  const auto bufferBytes = PictureBytes(width, height, P, limit, F.slackBytes);
  // The picture itself takes 4 bytes a pixel, more than a CF buffer.
  if (!bufferBytes || !PictureBytes(width, height, 4, limit)) ThrowJobError(F.tooLarge);
  const std::size_t end = *bufferBytes - F.slackBytes;

  Image32 image(width, height, limit);
  if (!image.valid()) throw std::bad_alloc();

  // Left uncleared: every op writes each byte it passes, and a stream that
  // runs out before N is an error, so all N converted bytes are written by
  // the ops. Copy sources never reach past o.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(*bufferBytes);
  OpOutput out(std::span<std::uint8_t>(buffer.get(), *bufferBytes), end);
  OpDecoder<P>(in, out, std::size_t{width} * P).Run();

  ConvertRows<P>(buffer.get(), image);
  SaveImage(job, std::move(image), entry.offset, F.hasAlpha);
  return entry.size;
}

}  // namespace

std::uint32_t ReadCF(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  return ReadTrueColour<kCF>(data, entry, job);
}

std::uint32_t ReadCX(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  return ReadTrueColour<kCX>(data, entry, job);
}

}  // namespace qm
