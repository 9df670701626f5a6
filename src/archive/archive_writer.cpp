/*
 * Builds archive structures as byte vectors in memory and leaves storing them to the caller. The
 * three encoders share no state; each appends its fields in order through a ByteWriter bound to
 * the vector it returns. Compressed entry bodies go through Deflate, and bad lengths or zlib
 * failures surface as exceptions.
 */
#include "archive/archive_writer.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

#include "archive/entry_loader.h"
#include "base/bytes.h"

namespace qm {

std::vector<std::uint8_t> EncodeClipTable(std::span<const ArchiveEntry> clips,
                                          std::uint32_t filler) {
  // Must precede the 16-bit cast below, which would turn 65536 clips into a count of 0.
  if (clips.size() > kMaxClips) throw std::length_error("a voice archive holds 65535 clips");
  std::vector<std::uint8_t> table;
  table.reserve(kClipCountBytes + kClipRecordBytes * clips.size());
  ByteWriter out(table);
  out.U16(static_cast<std::uint16_t>(clips.size()));
  for (const ArchiveEntry& clip : clips) {
    out.U32(filler);
    out.U32(clip.offset);
    out.U32(clip.size);
  }
  return table;
}

std::vector<std::uint8_t> EncodeIndex(const std::vector<IndexGroup>& groups,
                                      const std::vector<std::vector<std::uint32_t>>& endValues,
                                      std::uint32_t groupCount) {
  if (endValues.size() != groups.size()) {
    throw std::invalid_argument("one end table per index group");
  }
  std::vector<std::uint8_t> index;
  ByteWriter out(index);
  out.U32(groupCount);
  out.U32(0);
  for (const IndexGroup& g : groups) {
    out.U32(g.base);
    out.I32(g.entryCount);
  }
  // Testing before the decrement visits two groups as 1, then 0, and skips an empty list without
  // wrapping the unsigned index.
  for (std::size_t i = groups.size(); i-- > 0;) {
    out.U32(0);
    // A negative count becomes 0 here, since the cast would make it huge; its record above keeps
    // the negative value.
    const std::size_t n =
        groups[i].entryCount > 0 ? static_cast<std::size_t>(groups[i].entryCount) : 0;
    for (std::size_t j = 0; j < n && j < endValues[i].size(); ++j) out.U32(endValues[i][j]);
  }
  return index;
}

std::vector<std::uint8_t> EncodeEntryBody(std::span<const std::uint8_t> data,
                                          std::uint32_t compressionWord, int level) {
  std::vector<std::uint8_t> body;
  ByteWriter out(body);
  out.U32(compressionWord);
  static_assert(kCompressionWordBytes == 4);
  if (compressionWord == 0) {
    out.Bytes(data);
  } else {
    out.Bytes(Deflate(data, level));
  }
  return body;
}

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data, int level) {
  if (data.size() > std::numeric_limits<uLong>::max())
    throw std::length_error("too long to deflate");
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(bound);
  // `bound` goes in as the buffer's capacity and comes back as the stream's real length, which the
  // resize then trims to.
  if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(bound);
  return out;
}

}  // namespace qm
