// The one pair of conversions between UTF-8 text in a std::string and a
// std::filesystem::path. A path made from a std::string directly would take
// the bytes in the system's narrow encoding (the ANSI code page on Windows),
// and path::string() would give them back in another: every round trip
// through these two keeps the name as the user typed it, on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// Where the system's paths are wide (Windows), text that does not convert
// (invalid UTF-8, a lone surrogate in a name) gives an empty result, which
// names no file.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace qm
