// What an entry's header step says of its pictures, as a table shows it.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/entry_kind.h"
#include "codec/picture_layout.h"

namespace qm {

// The width and height of a CF, CX, CP or pixel block entry, and the count
// of a CP set (pictures), an MC container (frames) or a pixel block
// (frames), from the format's header step. A header the decoder would
// refuse leaves every field empty (a conversion stops at that entry with
// the decoder's message); palettes and raw entries have none.
struct EntryShape {
  std::optional<std::int64_t> width, height, count;
};
EntryShape ShapeOf(EntryKind kind, EntryBytes data);
// The same from a layout the caller has read itself (a pixel block of which
// only the head is loaded, say); the layout of a header step that passed.
EntryShape ShapeOf(EntryKind kind, const PictureLayout& layout);

}  // namespace qm
