// Writing CB frames and MC containers: for tests, the sample archives and
// benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qm {

using CbRgb = std::array<std::uint8_t, 3>;  // red, green, blue

// A CB block from its parts: the 16-byte header (tag "CB", palette count,
// width, height; the fields the decoder does not read are zero), the
// palette, then `codeStream` as given. For hand-made streams, including
// broken ones and sizes the decoder refuses. Throws std::invalid_argument
// for a palette of more than 65535 entries.
std::vector<std::uint8_t> MakeCB(std::uint16_t width, std::uint16_t height,
                                 std::span<const CbRgb> paletteRgb,
                                 std::span<const std::uint8_t> codeStream);

// The code stream for width x height indices, top row first. Greedy in one
// pass: at each position it takes the fill, pattern repeat (2, 4, 8 or 16
// bytes), row copy (1, 2 or 4 rows up) or back-reference (found through a
// hash of the next 3 bytes, bounded chain) that saves the most over
// literals, and gathers the rest into literal runs. Every op ends at or
// before the last index, so the stream decodes to exactly these indices.
// Throws std::invalid_argument when indices.size() != width x height or a
// dimension is outside 0..65535.
std::vector<std::uint8_t> EncodeCBCodeStream(int width, int height,
                                             std::span<const std::uint8_t> indices);

// A whole CB block: MakeCB over EncodeCBCodeStream.
std::vector<std::uint8_t> EncodeCB(int width, int height, std::span<const CbRgb> paletteRgb,
                                   std::span<const std::uint8_t> indices);

// A whole MC entry: tag "MC", the frame count, then one sub-record (u32
// length, block) per block in order. The blocks are taken as they are, so
// a test may put any bytes there.
std::vector<std::uint8_t> EncodeMC(const std::vector<std::vector<std::uint8_t>>& blocks);

}  // namespace qm
