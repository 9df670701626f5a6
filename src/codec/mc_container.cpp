// MC containers: a sequence of CB frames, converted in stored order because
// every frame paints the shared canvas.
//
// Layout (little-endian):
//   0   2   tag "MC" (tested by the entry loop)
//   2   2   not interpreted
//   4   4   frame count, signed; 0 or less means no frames
//   8   8   not interpreted
//   16  ... frame count sub-records: u32 block length L, then L bytes of a
//           CB block; the next sub-record follows the block directly
//
// Frame i is image number offset + i, modulo 2^32. A container counts as one
// entry for progress and abort: all its frames are converted in one call.
#include "codec/byte_reader.h"
#include "codec/decoders.h"
#include "codec/messages.h"

namespace qm {
namespace {

constexpr std::size_t kFrameCountAt = 4;
constexpr std::size_t kFirstRecordAt = 16;

}  // namespace

std::uint32_t ReadMC(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  ByteReader in(data, kMsgReadMC);
  in.Seek(kFrameCountAt);
  const std::int32_t count = in.I32();
  if (count <= 0) return kFirstRecordAt;

  // Sub-records and their blocks must lie inside the entry data: a length
  // field or a block that runs past the end, including one that a frame
  // count larger than the records present leads to, refuses the container
  // there. Frames converted before stay written.
  in.Seek(kFirstRecordAt);
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
    const std::uint32_t length = in.U32();
    const std::size_t blockAt = in.position();
    const EntryBytes block = in.Bytes(length);
    if (block.size() < 2 || block[0] != 'C' || block[1] != 'B') in.Fail();
    const std::uint32_t step = ReadCB(block, ArchiveEntry{entry.offset + i, length}, job);
    in.Seek(blockAt + step);
  }
  return static_cast<std::uint32_t>(in.position());
}

}  // namespace qm
