/*
 * Converts in two hops, code page 932 to UTF-16 and then to UTF-8, calling each system function
 * once to measure and once to fill, after dropping an unpaired final lead byte.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>

#include "base/text_encoding.h"

namespace qm::platform {

std::optional<std::string> ShiftJisToUtf8(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::string();
  // The lengths below are ints; a half-width katakana byte grows to three in UTF-8, which still
  // fits.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    return std::nullopt;
  }
  std::size_t size = bytes.size();
  // A lead byte cut short at the end is left out: the bytes may be the
  // first few KiB of more.
  for (std::size_t i = 0; i < size;) {
    // Pairs are walked from the start because a trail byte can look like a lead: 83 83 stays
    // whole, 41 83 loses its 83.
    const std::uint8_t b = bytes[i];
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 == size) {
        --size;
        break;
      }
      i += 2;
    } else {
      ++i;
    }
  }
  // A zero length would make the conversion fail, not give empty text.
  if (size == 0) return std::string();
  const char* in = reinterpret_cast<const char*>(bytes.data());
  const int n = static_cast<int>(size);
  const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in, n, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in, n, w.data(), wide);
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (utf8 <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(utf8), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), utf8, nullptr, nullptr);
  return out;
}

}  // namespace qm::platform
