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

}  // namespace qm
