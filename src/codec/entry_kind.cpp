/*
 * Sorts entry data by a chain of tests whose order matters: tags first, then the length guard that
 * makes bytes 0 to 7 readable, then the shape tests.
 */
#include "codec/entry_kind.h"

#include "base/bytes.h"

namespace qm {
namespace {

bool HasTag(std::span<const std::uint8_t> d, const char (&tag)[3]) {
  return d.size() >= 2 && d[0] == tag[0] && d[1] == tag[1];
}

}  // namespace

EntryKind ClassifyEntry(std::span<const std::uint8_t> d) {
  if (HasTag(d, "MC")) return EntryKind::MC;
  if (HasTag(d, "CF")) return EntryKind::CF;
  if (HasTag(d, "CP")) return EntryKind::CP;
  if (HasTag(d, "CX")) return EntryKind::CX;
  if (d.size() < 8) return EntryKind::Raw;
  // A 16 x 16 block with byte 7 zero fails here and, as byte 3 is also zero, ends up as a palette.
  if (LoadU16(&d[0]) < 1000 && LoadU16(&d[2]) < 1000 && d[7] != 0) return EntryKind::PixelBlock;
  if (d[3] != 0 || d[7] != 0) return EntryKind::Raw;
  return EntryKind::Palette;
}

std::string_view EntryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::MC:
      return "MC";
    case EntryKind::CF:
      return "CF";
    case EntryKind::CP:
      return "CP";
    case EntryKind::CX:
      return "CX";
    case EntryKind::PixelBlock:
      return "pixel block";
    case EntryKind::Raw:
      return "raw";
    case EntryKind::Palette:
      return "palette";
  }
  return "raw";
}

}  // namespace qm
