#include <iconv.h>

#include <cerrno>

#include "base/text_encoding.h"

namespace qm::platform {

std::optional<std::string> ShiftJisToUtf8(std::span<const std::uint8_t> bytes) {
  // CP932 is the code page the game's texts are written in; plain SJIS
  // where the C library has no CP932.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t inLeft = bytes.size();
  char buffer[4096];
  bool ok = true;
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EINVAL: a sequence cut short at the end, which is left out.
    ok = errno == EINVAL;
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace qm::platform
