#include "archive/entry_loader.h"

#include <zlib.h>

#include <array>

#include "archive/messages.h"
#include "base/job_error.h"

namespace qm {

std::uint32_t InflateEntry(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& out,
                           std::size_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) ThrowJobError(kMsgZlibInit);
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};

  // zlib counts input in 32-bit units; entry bodies are below 2^31 bytes.
  stream.next_in = const_cast<Bytef*>(source.data());
  stream.avail_in = static_cast<uInt>(source.size());
  std::array<std::uint8_t, 1024> window;
  std::uint32_t count = 0;
  for (;;) {
    stream.next_out = window.data();
    stream.avail_out = window.size();
    const int result = inflate(&stream, Z_NO_FLUSH);
    // A corrupt stream, and one that stops before its end (Z_BUF_ERROR once
    // no progress is possible), both fail here.
    if (result != Z_OK && result != Z_STREAM_END) ThrowJobError(kMsgZlibInflate);
    const std::size_t produced = window.size() - stream.avail_out;
    if (out.size() + produced > limit) ThrowJobError(kMsgEntryTooLarge);
    out.insert(out.end(), window.begin(), window.begin() + static_cast<std::ptrdiff_t>(produced));
    count += static_cast<std::uint32_t>(produced);
    if (result == Z_STREAM_END) return count;
  }
}

EntryData LoadEntry(ArchiveSource& archive, const ArchiveEntry& entry, const Limits& limits) {
  ArchiveCursor cursor(archive, entry.offset);
  const std::uint32_t compression = cursor.U32();
  if (entry.size > limits.maxEntryBytes) ThrowJobError(kMsgEntryTooLarge);
  EntryData data;
  if (compression == 0) {
    data.bytes.resize(entry.size);
    cursor.Read(data.bytes);
    return data;
  }
  std::vector<std::uint8_t> packed(entry.size);
  cursor.Read(packed);
  data.compressed = true;
  InflateEntry(packed, data.bytes, limits.maxEntryBytes);
  return data;
}

}  // namespace qm
