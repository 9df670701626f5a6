// Writing pictures as CF or CX entries: for tests, sample archives and
// benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image32.h"

namespace qm {

// A complete entry: the 16-byte header ("CF" or "CX", 6 zero bytes, width
// and height as unsigned 16-bit values, 4 zero bytes), then the code stream
// of the rows bottom row first. CF keeps blue, green and red and drops
// alpha; CX keeps all four bytes. The stream uses fills, pixel and
// pixel-pair repeats, row copies and pixel back-references where they are
// shorter than literal runs, chosen greedily in one pass.
//
// Throws std::invalid_argument for an image that is not valid() or wider or
// taller than 65535 pixels.
std::vector<std::uint8_t> EncodeCF(const Image32& image);
std::vector<std::uint8_t> EncodeCX(const Image32& image);

}  // namespace qm
