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

// Whether `s` is well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), as a JSON writer demands.
bool IsUtf8(std::string_view s);

// The bytes of `s` in lower-case hex, two digits a byte.
std::string HexBytes(std::string_view s);

// A name or path put into a JSON object under `key`. One that is not UTF-8
// is spelled there with U+FFFD for each byte that is not (as the writer's
// replacing error handler gives it), and given exactly beside, in hex,
// under `key` + "Bytes": "path" has "pathBytes", "file" "fileBytes".
template <class Json>
void PutNameWithBytes(Json& object, const char* key, const std::string& name) {
  object[key] = name;
  if (!IsUtf8(name)) object[std::string(key) + "Bytes"] = HexBytes(name);
}

}  // namespace qm
