// Pixel blocks and the palettes that colour them. The layouts are in
// cp_format.h.
//
// A block is not written when it arrives. It waits as the pending block
// until a palette entry comes, possibly in a later archive or job; each
// palette colours every whole frame of the block stored last.
//
// A palette is the one entry whose files are not bounded by its own bytes:
// a block of one-pixel frames is a file per byte, and every palette after
// it, 1024 bytes each or none at all past the end of the archive, writes
// them all again. So the abort request is looked at between its frames,
// not only after the entry, and Abort or Ctrl-C acts within a frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "codec/cp_format.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "image/image32.h"
#include "image/save_image.h"

namespace qm {
namespace {

constexpr std::size_t kPaletteEntries = palette::kEntries;

using Bgra = std::array<std::uint8_t, 4>;

// Indexes whose three colour bytes lie past the end of a short palette
// are black.
std::array<Bgra, kPaletteEntries> ColourTable(EntryBytes colours) {
  std::array<Bgra, kPaletteEntries> table;
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    const std::size_t at = palette::kEntryBytes * i;
    if (colours.size() >= at + 3) {
      table[i] = {colours[at], colours[at + 1], colours[at + 2], 255};
    } else {
      table[i] = {0, 0, 0, 255};
    }
  }
  return table;
}

void ColourFrames(const PendingBlock& block, EntryBytes colours, ConvertJob& job) {
  const PictureLayout layout = ReadPixelBlockHeader(block.bytes);
  if (layout.count == 0) return;
  const std::size_t frameBytes =
      static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);

  const auto table = ColourTable(colours);
  // A palette throws nothing of its own: a frame above the picture limit,
  // or one the allocator refuses, gives an image that is not valid, which
  // SaveImage logs as a file not written, frame by frame.
  Image32 image(layout.width, layout.height, job.limits.maxPictureBytes);
  const std::uint8_t* p = block.bytes.data() + layout.dataAt;
  for (std::uint32_t k = 0; k < layout.count; ++k, p += frameBytes) {
    // The first frame is always written, as an entry is always handled once
    // begun; the entry loop ends the job when it sees the request.
    if (k > 0 && job.AbortRequested()) return;
    if (image.valid()) {
      std::uint8_t* out = image.pixels();
      for (std::size_t i = 0; i < frameBytes; ++i, out += 4) {
        std::memcpy(out, table[p[i]].data(), 4);
      }
    }
    SaveImage(job, image, PixelBlockFrameNumber(block.number, k), kPixelBlockFramesHaveAlpha);
  }
}

}  // namespace

PictureLayout ReadPixelBlockHeader(EntryBytes data) {
  return ReadPixelBlockHeader(data, data.size());
}

PictureLayout ReadPixelBlockHeader(EntryBytes head, std::size_t length) {
  PictureLayout layout;
  layout.bytesPerPixel = 1;
  layout.dataAt = pixel_block::kFramesAt;
  if (length < pixel_block::kHeaderBytes) return layout;
  layout.width = LoadU16(head.data() + pixel_block::kWidthAt);
  layout.height = LoadU16(head.data() + pixel_block::kHeightAt);
  // Both are 16-bit, so a frame's size always fits; a frame of no pixels
  // would never end the frame loop, and gives nothing.
  const std::size_t frameBytes =
      static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
  if (frameBytes > 0) {
    const std::size_t frames = (length - pixel_block::kHeaderBytes) / frameBytes;
    layout.count = static_cast<std::uint32_t>(std::min<std::size_t>(frames, UINT32_MAX));
  }
  return layout;
}

std::string PixelBlockFrameName(std::int32_t format, std::uint32_t blockNumber,
                                std::uint32_t frame) {
  return ImageFileName(PixelBlockFrameNumber(blockNumber, frame),
                       ChooseFileKind(format, kPixelBlockFramesHaveAlpha));
}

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
