// CB frames: palettised pictures of at most 800 x 600 painted over the
// persistent canvas.
//
// Block layout (little-endian; the block is exactly entry.size bytes):
//   0   2      tag "CB" (tested by the container, not here)
//   2   2      palette count n
//   4   4      not interpreted
//   8   2      width, at most 800
//   10  2      height, at most 600
//   12  4      not interpreted
//   16  3n     palette: red, green, blue per entry
//   16+3n ...  code stream, decoded until width x height indices exist
//
// Code stream ops by lead byte L (b1 = next byte, V = (L & 15) << 8 | b1,
// W = (L & 7) << 8 | b1):
//   00-3F  literal run of L + 1 bytes
//   40-7F  (L & 0x3F) + 2 copies of the next byte
//   80-8F  V + 2 copies of the byte after b1
//   90-BF  V + 1 bytes copied from 1, 2 or 4 rows up ((L >> 4) & 3)
//   C0-DF  a 2, 4, 8 or 16 byte pattern ((L >> 3) & 3) after b1, W + 2 times
//   E0-EF  b2 + 1 bytes copied from V + 1 bytes back
//   F0-FF  not a valid op
// Copies run forward byte by byte, so an overlapping source repeats what the
// copy has just written.
//
// Index 255 leaves the canvas pixel as it was. The canvas is painted only
// after the whole block has decoded, so a refused frame changes nothing.
#include <array>
#include <cstring>
#include <vector>

#include "base/job_error.h"
#include "codec/byte_reader.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "codec/op_output.h"
#include "image/image32.h"
#include "image/picture_size.h"
#include "image/save_image.h"

namespace qm {
namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kWidthAt = 8;
constexpr std::size_t kHeightAt = 10;
constexpr std::size_t kPaletteCountAt = 2;
constexpr std::uint8_t kTransparent = 255;
constexpr std::size_t kRowUp[4] = {0, 1, 2, 4};
constexpr std::size_t kPatternBytes[4] = {2, 4, 8, 16};

using Rgb = std::array<std::uint8_t, 3>;

void DecodeOps(ByteReader& in, OpOutput& out, std::size_t width) {
  while (!out.done()) {
    const std::uint8_t lead = in.U8();
    if (lead >= 0xF0) in.Fail();
    if (lead < 0x40) {
      out.Literal(in.Bytes(std::size_t{lead} + 1));
    } else if (lead < 0x80) {
      const std::size_t count = std::size_t{lead & 0x3Fu} + 2;
      out.Fill(in.U8(), count);
    } else if (lead < 0xC0) {
      const std::size_t v = std::size_t{lead & 0x0Fu} << 8 | in.U8();
      const std::size_t rows = kRowUp[(lead >> 4) & 3];
      if (rows == 0) {
        out.Fill(in.U8(), v + 2);
      } else if (!out.CopyBack(rows * width, v + 1)) {
        in.Fail();  // the rows above the first one do not exist
      }
    } else if (lead < 0xE0) {
      const std::size_t times = (std::size_t{lead & 0x07u} << 8 | in.U8()) + 2;
      out.Repeat(in.Bytes(kPatternBytes[(lead >> 3) & 3]), times);
    } else {
      const std::size_t distance = (std::size_t{lead & 0x0Fu} << 8 | in.U8()) + 1;
      const std::size_t length = std::size_t{in.U8()} + 1;
      if (!out.CopyBack(distance, length)) in.Fail();
    }
  }
}

// Colours by index. An index at or above the palette count still finds its
// three bytes at 16 + 3k, where the format puts entry k, when they lie
// inside the block (past the palette, in the code stream); an index whose
// bytes would lie past the end of the block paints black.
std::array<Rgb, 256> ColourTable(EntryBytes block) {
  std::array<Rgb, 256> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::size_t at = kHeaderBytes + 3 * k;
    if (at + 3 <= block.size()) table[k] = {block[at], block[at + 1], block[at + 2]};
  }
  return table;
}

}  // namespace

std::uint32_t ReadCB(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  // The block is entry.size bytes long; nothing past it belongs to it.
  const EntryBytes block = data.first(std::min<std::size_t>(data.size(), entry.size));
  if (block.size() < kHeightAt + 2) ThrowJobError(kMsgReadCB);
  const std::uint16_t width = LoadU16(block.data() + kWidthAt);
  const std::uint16_t height = LoadU16(block.data() + kHeightAt);
  if (width > CbCanvas::kWidth || height > CbCanvas::kHeight) ThrowJobError(kMsgReadCBSize);

  // The image is the largest buffer of a frame; checking it covers the
  // decode buffer of one byte per pixel too.
  const auto imageBytes = PictureBytes(width, height, 4, job.limits.maxPictureBytes);
  const auto pixelCount = PictureBytes(width, height, 1, job.limits.maxPictureBytes);
  if (!imageBytes || !pixelCount) ThrowJobError(kMsgReadCBTooLarge);

  ByteReader in(block, kMsgReadCB);
  in.Seek(kPaletteCountAt);
  const std::size_t paletteCount = in.U16();
  in.Seek(kHeaderBytes);
  in.Skip(3 * paletteCount);

  std::vector<std::uint8_t> indices(*pixelCount, 0);
  OpOutput out(indices, indices.size());
  DecodeOps(in, out, width);

  const auto colours = ColourTable(block);
  CbCanvas& canvas = StateOf(job).canvas;
  Image32 image(width, height, job.limits.maxPictureBytes);
  if (!image.valid()) ThrowJobError(kMsgReadCBTooLarge);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = indices.data() + y * width;
    std::uint8_t* paint = canvas.rgb.data() + y * CbCanvas::kRowBytes;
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
