// What a picture format's header says, read and checked before anything is
// allocated. Each format has one header step that returns it (declared in
// the format's own header: cf_cx_format.h, cb_format.h, cp_format.h); the
// decoder, `quillmoor list` and the fuzz harnesses all use that step, so
// they agree on every picture's size and number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

using EntryBytes = std::span<const std::uint8_t>;

struct PictureLayout {
  // Pixels per row and rows. CF, CX and CB take them from unsigned 16-bit
  // fields, CP from signed 32-bit ones (negative only when count is 0), a
  // pixel block from unsigned 16-bit ones. 0 for an MC container, whose
  // frames carry their own.
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Pictures the entry holds as the decoder counts them: 1 for CF, CX and
  // CB; the frame count of an MC container and the image count of a CP set
  // (0 when the stored count is 0 or negative); the whole frames of a pixel
  // block.
  std::uint32_t count = 0;
  // Bytes per stored or decoded pixel: 3 CF, 4 CX, 1 CB, 4 CP, 1 pixel
  // block; 0 for MC.
  std::size_t bytesPerPixel = 0;
  // Where the code stream, the pixel data or the first sub-record begins.
  std::size_t dataAt = 0;
};

}  // namespace qm
