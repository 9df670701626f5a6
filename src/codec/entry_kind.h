// What image-archive entry data are, by their tag or the shape of their
// first 8 bytes: the sniff that picks a decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qm {

enum class EntryKind { MC, CF, CP, CX, PixelBlock, Raw, Palette };

// The tests in their order; the first that holds decides. Data of fewer
// than 2 bytes, or of fewer than 8 bytes without a tag, are dumped raw: the
// shape tests need bytes 0 to 7.
EntryKind ClassifyEntry(std::span<const std::uint8_t> data);
std::string_view EntryKindName(EntryKind kind);

}  // namespace qm
