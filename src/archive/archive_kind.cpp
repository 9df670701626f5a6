/*
 * Picks an archive's reader by cutting the path to its last component and matching the start of
 * that name without regard to ASCII case.
 */
#include "archive/archive_kind.h"

namespace qm {

std::string_view FileNameOf(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/' || c == ':'; };
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // A trailing separator doesn't start a new component, so "dir/Arch/" gives "Arch/": the slash
    // at 3 sets start to 4, and the last one is never tested.
    if (separator(path[i]) && path[i + 1] != '\\' && path[i + 1] != '/') start = i + 1;
  }
  return path.substr(start);
}

bool HasPrefixIgnoringCase(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(prefix[i])) return false;
  }
  return true;
}

ArchiveKind ArchiveKindOf(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  if (HasPrefixIgnoringCase(name, "Arch")) return ArchiveKind::Image;
  if (HasPrefixIgnoringCase(name, "Voice")) return ArchiveKind::Voice;
  return ArchiveKind::Unsupported;
}

}  // namespace qm
