// MC containers: a sequence of CB frames, converted in stored order because
// every frame paints the shared canvas. The layout is in cb_format.h.
//
// Frame i is image number offset + i, modulo 2^32. A container counts as one
// entry for progress and abort: all its frames are converted in one call.
#include "codec/byte_reader.h"
#include "codec/cb_format.h"
#include "codec/decoders.h"
#include "codec/messages.h"

namespace qm {

PictureLayout ReadMCHeader(EntryBytes data) {
  ByteReader in(data, kMsgReadMC);
  in.Seek(mc::kFrameCountAt);
  const std::int32_t count = in.I32();
  PictureLayout layout;
  layout.count = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  layout.dataAt = mc::kFirstRecordAt;
  // The sub-records begin at 16; a container with frames needs that much.
  if (layout.count > 0) in.Seek(mc::kFirstRecordAt);
  return layout;
}

std::uint32_t ReadMC(EntryBytes data, const ArchiveEntry& entry, ConvertJob& job) {
  const PictureLayout layout = ReadMCHeader(data);
  if (layout.count == 0) return mc::kFirstRecordAt;

  // Sub-records and their blocks must lie inside the entry data: a length
  // field or a block that runs past the end, including one that a frame
  // count larger than the records present leads to, refuses the container
  // there. Frames converted before stay written.
  ByteReader in(data, kMsgReadMC);
  in.Seek(layout.dataAt);
  for (std::uint32_t i = 0; i < layout.count; ++i) {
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
