/*
 * Assembles entry data in memory and returns it by value. MakePixelBlock and MakePalette finish by
 * running ClassifyEntry over their own output, so the sniff that picks a decoder also decides
 * whether the result is accepted. MakeCP needs no such check, because its tag is fixed.
 */
#include "codec/cp_indexed_writer.h"

#include <algorithm>
#include <stdexcept>

#include "base/bytes.h"
#include "codec/cp_format.h"
#include "codec/entry_kind.h"

namespace qm {

std::vector<std::uint8_t> MakeCP(std::int32_t width, std::int32_t height,
                                 const std::vector<Image32>& pictures) {
  // The header step reads the count as signed and takes 0 or less for no pictures, so 0x80000000
  // pictures would read back as an empty set.
  if (pictures.size() > 0x7FFFFFFF) throw std::invalid_argument("too many CP pictures");
  std::vector<std::uint8_t> out;
  ByteWriter header(out);
  header.U8('C');
  header.U8('P');
  header.U16(cp::kKnownKind);
  header.ZerosTo(cp::kWidthAt);
  header.I32(width);
  header.I32(height);
  header.U32(static_cast<std::uint32_t>(pictures.size()));
  for (const Image32& picture : pictures) {
    if (!picture.valid() || picture.width() != width || picture.height() != height) {
      throw std::invalid_argument("CP picture of another size");
    }
    out.insert(out.end(), picture.pixels(), picture.pixels() + picture.byteSize());
  }
  return out;
}

std::vector<std::uint8_t> MakePixelBlock(std::uint16_t width, std::uint16_t height,
                                         const std::vector<std::vector<std::uint8_t>>& frames,
                                         std::span<const std::uint8_t> tail) {
  const std::size_t frameBytes = std::size_t{width} * height;
  std::vector<std::uint8_t> out;
  ByteWriter header(out);
  header.U16(width);
  header.U16(height);
  for (const auto& frame : frames) {
    if (frame.size() != frameBytes)
      throw std::invalid_argument("pixel block frame of another size");
    out.insert(out.end(), frame.begin(), frame.end());
  }
  // For 4 x 2 frames the tail may have up to 7 bytes; an eighth would be counted as one more
  // frame. Frames of no pixels are never counted, so there a tail of any length passes.
  if (frameBytes > 0 && tail.size() >= frameBytes) {
    throw std::invalid_argument("pixel block tail holds a whole frame");
  }
  out.insert(out.end(), tail.begin(), tail.end());
  // Byte 7 is the fourth byte after the 4-byte header, so a block whose fourth index is 0 is
  // refused, as is one shorter than 8 bytes.
  if (ClassifyEntry(out) != EntryKind::PixelBlock) {
    throw std::invalid_argument("not recognisable as a pixel block (size below 1000, byte 7 set)");
  }
  return out;
}

std::vector<std::uint8_t> MakePalette(std::span<const std::array<std::uint8_t, 3>> bgr) {
  if (bgr.size() > palette::kEntries) throw std::invalid_argument("a palette holds 256 colours");
  std::vector<std::uint8_t> out(palette::kBytes, 0);
  for (std::size_t i = 0; i < bgr.size(); ++i) {
    std::copy(bgr[i].begin(), bgr[i].end(), out.begin() + std::ptrdiff_t(palette::kEntryBytes * i));
  }
  // Bytes 3 and 7 stay 0 from the fill, so only the first colour can spoil the result: blue 0x43
  // with green 0x46 reads as CF.
  if (ClassifyEntry(out) != EntryKind::Palette) {
    throw std::invalid_argument("palette would read as a tagged entry");
  }
  return out;
}

}  // namespace qm
