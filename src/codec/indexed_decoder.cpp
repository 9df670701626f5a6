// Pixel blocks and the palettes that colour them.
//
// Pixel block (little-endian):
//   0   2      width, unsigned
//   2   2      height, unsigned
//   4   n x F  n whole frames of F = width x height palette indexes, each
//              top row first; bytes after the last whole frame are ignored
// Palette: entry i at 4i is blue, green, red and a byte that is not used;
// 1024 bytes serve every index.
//
// A block is not written when it arrives. It waits as the pending block
// until a palette entry comes, possibly in a later archive or job; each
// palette colours every whole frame of the block stored last.
#include <array>
#include <cstring>

#include "codec/byte_reader.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "image/image32.h"
#include "image/picture_size.h"
#include "image/save_image.h"

namespace qm {
namespace {

constexpr std::size_t kBlockHeaderBytes = 4;
constexpr std::size_t kPaletteEntries = 256;

using Bgra = std::array<std::uint8_t, 4>;

// Indexes whose three colour bytes lie past the end of a short palette
// are black.
std::array<Bgra, kPaletteEntries> ColourTable(EntryBytes palette) {
  std::array<Bgra, kPaletteEntries> table;
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    const std::size_t at = 4 * i;
    if (palette.size() >= at + 3) {
      table[i] = {palette[at], palette[at + 1], palette[at + 2], 255};
    } else {
      table[i] = {0, 0, 0, 255};
    }
  }
  return table;
}

void ColourFrames(const PendingBlock& block, EntryBytes palette, ConvertJob& job) {
  const std::vector<std::uint8_t>& stored = block.bytes;
  if (stored.size() < kBlockHeaderBytes) return;
  const std::uint16_t width = LoadU16(stored.data());
  const std::uint16_t height = LoadU16(stored.data() + 2);
  // Both are 16-bit, so F always fits; a frame of no pixels would never
  // end the loop below, and gives nothing.
  const std::size_t frameBytes = std::size_t{width} * height;
  if (frameBytes == 0) return;
  const std::size_t frames = (stored.size() - kBlockHeaderBytes) / frameBytes;
  if (frames == 0) return;

  const auto table = ColourTable(palette);
  // A frame too large for the picture limit gives an image that is not
  // valid; SaveImage then logs each frame as not written.
  Image32 image(width, height, job.limits.maxPictureBytes);
  const std::uint8_t* p = stored.data() + kBlockHeaderBytes;
  for (std::size_t k = 0; k < frames; ++k, p += frameBytes) {
    if (image.valid()) {
      std::uint8_t* out = image.pixels();
      for (std::size_t i = 0; i < frameBytes; ++i, out += 4) {
        std::memcpy(out, table[p[i]].data(), 4);
      }
    }
    SaveImage(job, image, block.number + static_cast<std::uint32_t>(k), false);
  }
}

}  // namespace

std::uint32_t ReadIndexed(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job,
                          bool palette) {
  PendingBlock& pending = StateOf(job).pending;
  if (!palette) {
    pending.present = true;
    pending.number = entry.offset;
    pending.bytes.assign(data.begin(), data.end());
    return entry.size;
  }
  // A palette before any block has nothing to colour.
  if (pending.present) ColourFrames(pending, data, job);
  return entry.size;
}

}  // namespace qm
