// Writing CP image sets, pixel blocks and palettes: for tests, the sample
// archives and benchmarks. Each returns the entry data (before any
// compression) and refuses, with std::invalid_argument, input that would
// not come out as the kind it is meant to be.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image32.h"

namespace qm {

// A CP set of kind 4: the 24-byte header (bytes 4 to 11 zero, the image
// count = pictures.size()) and then each picture's storage as it is. Every
// picture must be valid and width x height; with no pictures, any width and
// height can be given, negative ones included.
std::vector<std::uint8_t> MakeCP(std::int32_t width, std::int32_t height,
                                 const std::vector<Image32>& pictures);

// A pixel block: width, height, the frames (each width x height palette
// indexes, top row first) and then `tail`, bytes that make up no whole frame
// (fewer than width x height of them). The entry dispatcher takes data for a
// pixel block only when width and height are below 1000 and byte 7 is not
// zero; a result that it would take for anything else is refused.
std::vector<std::uint8_t> MakePixelBlock(std::uint16_t width, std::uint16_t height,
                                         const std::vector<std::vector<std::uint8_t>>& frames,
                                         std::span<const std::uint8_t> tail = {});

// A 1024-byte palette: entry i is bgr[i] followed by a zero byte; entries
// past bgr.size() are black. At most 256 colours. Refused when the result
// would not be taken for a palette: its first bytes must not read as one of
// the tags "MC", "CF", "CP" or "CX".
std::vector<std::uint8_t> MakePalette(std::span<const std::array<std::uint8_t, 3>> bgr);

}  // namespace qm
