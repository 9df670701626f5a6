#include "codec/cp_indexed_writer.h"

#include <stdexcept>

#include "codec/entry_kind.h"

namespace qm {
namespace {

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> MakeCP(std::int32_t width, std::int32_t height,
                                 const std::vector<Image32>& pictures) {
  if (pictures.size() > 0x7FFFFFFF) throw std::invalid_argument("too many CP pictures");
  std::vector<std::uint8_t> out = {'C', 'P'};
  AppendU16(out, 4);
  out.resize(12, 0);
  AppendU32(out, static_cast<std::uint32_t>(width));
  AppendU32(out, static_cast<std::uint32_t>(height));
  AppendU32(out, static_cast<std::uint32_t>(pictures.size()));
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
  AppendU16(out, width);
  AppendU16(out, height);
  for (const auto& frame : frames) {
    if (frame.size() != frameBytes)
      throw std::invalid_argument("pixel block frame of another size");
    out.insert(out.end(), frame.begin(), frame.end());
  }
  if (frameBytes > 0 && tail.size() >= frameBytes) {
    throw std::invalid_argument("pixel block tail holds a whole frame");
  }
  out.insert(out.end(), tail.begin(), tail.end());
  if (ClassifyEntry(out) != EntryKind::PixelBlock) {
    throw std::invalid_argument("not recognisable as a pixel block (size below 1000, byte 7 set)");
  }
  return out;
}

std::vector<std::uint8_t> MakePalette(std::span<const std::array<std::uint8_t, 3>> bgr) {
  if (bgr.size() > 256) throw std::invalid_argument("a palette holds 256 colours");
  std::vector<std::uint8_t> out(1024, 0);
  for (std::size_t i = 0; i < bgr.size(); ++i) {
    out[4 * i] = bgr[i][0];
    out[4 * i + 1] = bgr[i][1];
    out[4 * i + 2] = bgr[i][2];
  }
  if (ClassifyEntry(out) != EntryKind::Palette) {
    throw std::invalid_argument("palette would read as a tagged entry");
  }
  return out;
}

}  // namespace qm
