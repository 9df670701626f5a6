#include <array>
#include <cstdio>
#include <limits>
#include <vector>

#include "image/file_util.h"
#include "image/image32.h"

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
bool Image32::SaveBMP(const std::string& name) const {
  if (!valid_) return false;
  const std::size_t s = byteSize_;
  if (s > std::numeric_limits<std::uint32_t>::max() - 54) return false;
  const auto s32 = static_cast<std::uint32_t>(s);

  std::array<std::uint8_t, 54> header{};
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    header[at] = static_cast<std::uint8_t>(v);
    header[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + s32);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width_));
  put32(22, static_cast<std::uint32_t>(height_));
  put16(26, 1);
  put16(28, 32);
  put32(34, s32);

  WrittenFile file(name);
  if (!file.open()) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  const std::size_t rb = rowBytes();
  for (std::int32_t y = height_ - 1; ok && y >= 0 && rb > 0; --y) {
    ok = std::fwrite(row(y), 1, rb, file.get()) == rb;
  }
  return file.Finish(ok);
}

}  // namespace qm
