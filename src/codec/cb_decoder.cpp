// CB frames: palettised pictures of at most 800 x 600 painted over the
// persistent canvas. The layout and the op code are in cb_format.h.
//
// The canvas is painted only after the whole block has decoded, so a
// refused frame changes nothing.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/job_error.h"
#include "codec/byte_reader.h"
#include "codec/cb_format.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "codec/op_output.h"
#include "image/image32.h"
#include "image/picture_alloc.h"
#include "image/save_image.h"

namespace qm {
namespace {

using namespace cb;

static_assert(kMaxWidth == CbCanvas::kWidth && kMaxHeight == CbCanvas::kHeight);

using Rgb = std::array<std::uint8_t, 3>;

// The engine over one byte per pixel, with CB's own ops: pattern repeats
// and one back-reference.
class CbOpDecoder final : public byte_ops::Engine<CbOpDecoder> {
 public:
  CbOpDecoder(ByteReader& in, OpOutput& out, std::size_t width) : Engine(in, out, width) {}

 private:
  friend Engine;

  void HighOp(std::uint8_t lead) {
    switch (lead & kOpMask) {
      case kPattern2:  // C0..CF: patterns of 2 or 4 bytes
      case kPattern8:  // D0..DF: patterns of 8 or 16 bytes
        return PatternRepeat(lead);
      default:  // kBackRef
        return BackRef(lead);
    }
  }

  // Bits 3 and 4 of the lead byte choose the pattern's length.
  void PatternRepeat(std::uint8_t lead) {
    const std::size_t patternBytes = kPatternBytes[(lead - kPattern2) >> 3];
    const std::size_t times = W(lead) + kRepeatBase;
    out_.Repeat(in_.Bytes(patternBytes), times);
  }

  void BackRef(std::uint8_t lead) {
    const std::size_t distance = V(lead) + kBackRefBase;
    const std::size_t length = std::size_t{in_.U8()} + kBackRefBase;
    Copy(distance, length);
  }
};

// Colours by index. An index at or above the palette count still finds its
// three bytes at 16 + 3k, where the format puts entry k, when they lie
// inside the block (past the palette, in the code stream); an index whose
// bytes would lie past the end of the block paints black.
std::array<Rgb, 256> ColourTable(EntryBytes block) {
  std::array<Rgb, 256> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::size_t at = kPaletteAt + kPaletteEntryBytes * k;
    if (at + 3 <= block.size()) table[k] = {block[at], block[at + 1], block[at + 2]};
  }
  return table;
}

}  // namespace

PictureLayout ReadCBHeader(EntryBytes block) {
  ByteReader in(block, kMsgReadCB);
  if (in.remaining() < kHeightAt + 2) in.Fail();
  PictureLayout layout;
  in.Seek(kWidthAt);
  layout.width = in.U16();
  layout.height = in.U16();
  if (layout.width > kMaxWidth || layout.height > kMaxHeight) ThrowJobError(kMsgReadCBSize);
  in.Seek(kPaletteCountAt);
  const std::size_t paletteCount = in.U16();
  in.Seek(kPaletteAt);
  in.Skip(kPaletteEntryBytes * paletteCount);
  layout.count = 1;
  layout.bytesPerPixel = 1;
  layout.dataAt = in.position();
  return layout;
}

std::uint32_t ReadCB(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  // The block is entry.size bytes long; nothing past it belongs to it.
  const EntryBytes block = data.first(std::min<std::size_t>(data.size(), entry.size));
  const PictureLayout layout = ReadCBHeader(block);
  const auto width = static_cast<std::size_t>(layout.width);
  const auto height = static_cast<std::size_t>(layout.height);

  // The image is the larger buffer of a frame; the decode buffer takes one
  // byte a pixel.
  const std::size_t pixelCount =
      CheckPictureBytes(layout.width, layout.height, 1, job.limits, kMsgReadCBTooLarge);
  Image32 image = AllocatePicture(layout.width, layout.height, job.limits, kMsgReadCBTooLarge);
  // Left uncleared: the ops write every index before o reaches the end.
  const auto indices = AllocateBuffer(pixelCount);

  ByteReader in(block, kMsgReadCB);
  in.Seek(layout.dataAt);
  OpOutput out(std::span<std::uint8_t>(indices.get(), pixelCount), pixelCount);
  CbOpDecoder(in, out, width).Run();

  const auto colours = ColourTable(block);
  // A frame without pixels paints no row.
  const std::size_t rows = width ? height : 0;
  std::uint8_t* const canvas = StateOf(job).canvas.Rows(rows);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = indices.get() + y * width;
    std::uint8_t* paint = canvas + y * CbCanvas::kRowBytes;
    std::uint8_t* pixel = image.row(static_cast<std::int32_t>(y));
    for (std::size_t x = 0; x < width; ++x, paint += 3, pixel += 4) {
      if (row[x] != kTransparent) std::memcpy(paint, colours[row[x]].data(), 3);
      pixel[0] = paint[2];
      pixel[1] = paint[1];
      pixel[2] = paint[0];
      pixel[3] = 255;
    }
  }
  SaveImage(job, std::move(image), entry.offset, false);
  return entry.size;
}

}  // namespace qm
