#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/bytes.h"
#include "image/file_util.h"
#include "image/image32.h"

namespace qm {
namespace {

// Writes every part, resuming after short writes; false on any error.
bool WriteAll(int fd, std::vector<iovec>& parts) {
  const int maxParts = static_cast<int>(std::min<long>(sysconf(_SC_IOV_MAX), 1024));
  std::size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, maxParts));
    ssize_t written = ::writev(fd, parts.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Step over what was written, splitting a part written in part.
    while (written > 0) {
      iovec& part = parts[first];
      const auto n = std::min<std::size_t>(part.iov_len, static_cast<std::size_t>(written));
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + n;
      part.iov_len -= n;
      written -= static_cast<ssize_t>(n);
      if (part.iov_len == 0) ++first;
    }
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
  }
  return true;
}

}  // namespace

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
  auto put16 = [&](std::size_t at, std::uint16_t v) { StoreU16(header.data() + at, v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { StoreU32(header.data() + at, v); };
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
  // The header and the rows go to the file straight from their storage,
  // bottom row first, in as few system calls as the platform allows: no
  // copy through a stdio buffer.
  const int fd = fileno(file.get());
  // Rows of no bytes (width 0) add nothing, however many there are.
  const std::size_t rb = rowBytes();
  std::vector<iovec> parts;
  parts.reserve(rb > 0 ? static_cast<std::size_t>(height_) + 1 : 1);
  parts.push_back({header.data(), header.size()});
  for (std::int32_t y = height_ - 1; y >= 0 && rb > 0; --y) {
    parts.push_back({const_cast<std::uint8_t*>(row(y)), rb});
  }
  bool ok = WriteAll(fd, parts);
  return file.Finish(ok);
}

}  // namespace qm
