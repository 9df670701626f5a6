// Which reader an archive takes, decided by the start of its file name.
#pragma once

#include <string_view>

namespace qm {

// The last component of a path: the text after the last backslash, slash or
// colon that is followed by a character other than a backslash or slash, or
// the whole text when there is none.
std::string_view FileNameOf(std::string_view path);

// Whether `name` begins with `prefix`, ignoring the case of ASCII letters.
bool HasPrefixIgnoringCase(std::string_view name, std::string_view prefix);

enum class ArchiveKind { Image, Voice, Unsupported };
ArchiveKind ArchiveKindOf(std::string_view path);

}  // namespace qm
