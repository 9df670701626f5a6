#include <array>
#include <limits>
#include <vector>

#include "base/bytes.h"
#include "base/folder_output.h"
#include "image/image32.h"
#include "image/image_writers.h"

namespace qm {

// BMP layout: 14-byte file header, 40-byte information header, then the
// rows bottom row first, 4 bytes a pixel, so no row needs filler bytes.
//
//   0  2  "BM"            14  4  40 (information header size)
//   2  4  54 + S          18  4  width        22  4  height (positive)
//   6  2  0               26  2  1 (planes)   28  2  32 (bits per pixel)
//   8  2  0               30  4  0 (uncompressed)
//  10  4  54 (pixel data) 34  4  S (image size)
//                         38..53  resolution and colour counts, all 0
bool WriteBmp(const Image32& image, OutputFile& file) {
  if (!image.valid()) return false;
  const std::size_t s = image.byteSize();
  if (s > std::numeric_limits<std::uint32_t>::max() - 54) return false;
  const auto s32 = static_cast<std::uint32_t>(s);

  std::array<std::uint8_t, 54> header{};
  auto put16 = [&](std::size_t at, std::uint16_t v) { StoreU16(header.data() + at, v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { StoreU32(header.data() + at, v); };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + s32);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(image.width()));
  put32(22, static_cast<std::uint32_t>(image.height()));
  put16(26, 1);
  put16(28, 32);
  put32(34, s32);

  // The header and the rows go to the file straight from their storage,
  // bottom row first, in as few system calls as the output allows.
  // Rows of no bytes (width 0) add nothing, however many there are.
  const std::size_t rb = image.rowBytes();
  std::vector<std::span<const std::uint8_t>> parts;
  parts.reserve(rb > 0 ? static_cast<std::size_t>(image.height()) + 1 : 1);
  parts.emplace_back(header);
  for (std::int32_t y = image.height() - 1; y >= 0 && rb > 0; --y) {
    parts.emplace_back(image.row(y), rb);
  }
  return file.WriteParts(parts);
}

bool Image32::SaveBMP(const std::string& name) const {
  if (!valid_) return false;
  return WriteFileAt(name, PictureContent(*this, ImageFileKind::Bmp, 0));
}

}  // namespace qm
