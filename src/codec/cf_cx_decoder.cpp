// CF and CX decoding: the header step, the op engine (one function per op)
// and the conversion of the bottom-up stored rows into an Image32. The
// layout and the op code are in cf_cx_format.h.
#include <bit>
#include <cstring>
#include <memory>

#include "codec/byte_reader.h"
#include "codec/cf_cx_format.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "codec/op_output.h"
#include "image/image32.h"
#include "image/picture_alloc.h"
#include "image/save_image.h"

namespace qm {
namespace {

using namespace cfcx;

struct TrueColourFormat {
  std::size_t pixelBytes;
  // Room after the picture into which the last op may run; never converted.
  std::size_t slackBytes;
  bool hasAlpha;
  const char* formatError;
  const char* tooLarge;
};

constexpr TrueColourFormat kCF{kCFPixelBytes, 0, false, kMsgReadCF, kMsgReadCFTooLarge};
constexpr TrueColourFormat kCX{kCXPixelBytes, kCXSlackBytes, true, kMsgReadCX, kMsgReadCXTooLarge};

template <const TrueColourFormat& F>
PictureLayout ReadHeader(EntryBytes data) {
  ByteReader in(data, F.formatError);
  if (in.remaining() < kHeaderBytes) in.Fail();
  PictureLayout layout;
  in.Seek(kWidthAt);
  layout.width = in.U16();
  layout.height = in.U16();
  layout.count = 1;
  layout.bytesPerPixel = F.pixelBytes;
  layout.dataAt = kCodeStreamAt;
  return layout;
}

// The engine with CF and CX's own ops: pixel repeats and back-references
// by pixel or by byte. P is the pixel size in bytes.
template <std::size_t P>
class OpDecoder final : public byte_ops::Engine<OpDecoder<P>> {
  using Base = byte_ops::Engine<OpDecoder<P>>;
  using Base::in_;
  using Base::out_;

 public:
  OpDecoder(ByteReader& in, OpOutput& out, std::size_t rowBytes) : Base(in, out, rowBytes) {}

 private:
  friend Base;

  void HighOp(std::uint8_t lead) {
    switch (lead & kOpMask) {
      case kPixelRepeat:  // and kPixelPairRepeat, told apart by kPairBit
        return PixelRepeat(lead);
      case kPixelBackRef:
        return BackRef(lead, P);
      default:  // kByteBackRef
        return BackRef(lead, 1);
    }
  }

  void PixelRepeat(std::uint8_t lead) {
    const std::size_t times = this->W(lead) + kRepeatBase;
    const std::size_t patternBytes = (lead & kPairBit) ? 2 * P : P;
    out_.Repeat(in_.Bytes(patternBytes), times);
  }

  // unit: the size of what distance and length count, a pixel or a byte.
  void BackRef(std::uint8_t lead, std::size_t unit) {
    const std::size_t distance = this->V(lead) + kBackRefBase;
    const std::size_t length = std::size_t{in_.U8()} + kBackRefBase;
    this->Copy(distance * unit, length * unit);
  }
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
  const PictureLayout layout = ReadHeader<F>(data);
  const std::size_t bufferBytes =
      CheckPictureBytes(layout.width, layout.height, P, job.limits, F.tooLarge, F.slackBytes);
  Image32 image = AllocatePicture(layout.width, layout.height, job.limits, F.tooLarge);
  const std::size_t end = bufferBytes - F.slackBytes;

  // Left uncleared: every op writes each byte it passes, and a stream that
  // runs out before N is an error, so all N converted bytes are written by
  // the ops. Copy sources never reach past o.
  const auto buffer = AllocateBuffer(bufferBytes);
  ByteReader in(data, F.formatError);
  in.Seek(layout.dataAt);
  OpOutput out(std::span<std::uint8_t>(buffer.get(), bufferBytes), end);
  OpDecoder<P>(in, out, static_cast<std::size_t>(layout.width) * P).Run();

  ConvertRows<P>(buffer.get(), image);
  SaveImage(job, std::move(image), entry.offset, F.hasAlpha);
  return entry.size;
}

}  // namespace

PictureLayout ReadCFHeader(EntryBytes data) { return ReadHeader<kCF>(data); }
PictureLayout ReadCXHeader(EntryBytes data) { return ReadHeader<kCX>(data); }

std::uint32_t ReadCF(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  return ReadTrueColour<kCF>(data, entry, job);
}

std::uint32_t ReadCX(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  return ReadTrueColour<kCX>(data, entry, job);
}

}  // namespace qm
