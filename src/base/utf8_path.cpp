/*
 * Carries names between UTF-8 bytes and paths through std::u8string, whose char8_t elements tell
 * std::filesystem the encoding, and checks or hex-spells raw bytes with stateless scans.
 */
#include "base/utf8_path.h"

#include <system_error>

namespace qm {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::system_error&) {
    return {};  // not UTF-8, where paths are wide
  }
}

std::string PathToUtf8(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::system_error&) {
    return {};  // a wide name with a lone surrogate, which UTF-8 cannot hold
  }
}

bool IsUtf8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence, and the range its second byte must lie in.
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall through to the rejection below, as
    // do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // E0 A0 80 is U+0800, the first value needing three bytes; a lower second byte would be
      // overlong.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must precede the read of s[i + 1]; i < n keeps the subtraction from wrapping.
    if (n - i < length) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string HexBytes(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(s.size() * 2);
  for (const char b : s) {
    // Without the cast, a signed char such as 0xE9 would give a negative index; here it gives 14,
    // then 9: "e9".
    hex.push_back(kDigits[static_cast<unsigned char>(b) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(b) & 15]);
  }
  return hex;
}

}  // namespace qm
