#include "archive/entry_loader.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "archive/messages.h"
#include "base/job_error.h"

namespace qm {

namespace {

// Zeros fed to inflate in place of a body's bytes past the end.
constexpr std::size_t kZeroInput = std::size_t{1} << 16;
const std::array<std::uint8_t, kZeroInput> kZeros{};

// The bytes of a palette that its decoder reads: 256 colours of 4 bytes.
constexpr std::size_t kPaletteBytes = 1024;

// The first bytes of entry data, which tell their kind.
constexpr std::size_t kClassifiedBytes = 8;

// Inflates a whole zlib stream through a 1024-byte output window, handing
// each window's bytes to `take`; returns their number. See InflateEntry.
template <class Take>
std::size_t InflateThrough(std::span<const std::uint8_t> source, std::size_t limit,
                           std::size_t zerosAfter, Take&& take) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) ThrowJobError(kMsgZlibInit);
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};

  // zlib counts input in 32-bit units; entry bodies are below 2^31 bytes.
  // The zeros after the source are given a block at a time as it is used
  // up: inflate gives the same bytes and results however its input is cut.
  stream.next_in = const_cast<Bytef*>(source.data());
  stream.avail_in = static_cast<uInt>(source.size());
  std::array<std::uint8_t, 1024> window;
  std::size_t count = 0;
  for (;;) {
    if (stream.avail_in == 0 && zerosAfter > 0) {
      const std::size_t n = std::min(zerosAfter, kZeroInput);
      stream.next_in = const_cast<Bytef*>(kZeros.data());
      stream.avail_in = static_cast<uInt>(n);
      zerosAfter -= n;
    }
    stream.next_out = window.data();
    stream.avail_out = window.size();
    const int result = inflate(&stream, Z_NO_FLUSH);
    // A corrupt stream, and one that stops before its end (Z_BUF_ERROR once
    // no progress is possible), both fail here.
    if (result != Z_OK && result != Z_STREAM_END) ThrowJobError(kMsgZlibInflate);
    const std::size_t produced = window.size() - stream.avail_out;
    if (count + produced > limit) ThrowJobError(kMsgEntryTooLarge);
    take(std::span<const std::uint8_t>(window.data(), produced));
    count += produced;
    if (result == Z_STREAM_END) return count;
  }
}

// Appends `bytes` to `out`, grown by doubling but never to more than
// `limit` allows.
void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes,
            std::size_t limit) {
  if (out.size() + bytes.size() > out.capacity()) {
    out.reserve(std::min(limit, std::max(out.size() + bytes.size(), 2 * out.capacity())));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Where an entry's body lies: its compression word, read at the cursor,
// the part of the body that lies in the archive, and the zeros that stand
// for the rest. The cursor is left at the body.
struct BodyPlace {
  std::uint32_t compression;
  std::size_t inArchive;
  std::size_t pastEnd;
};
BodyPlace PlaceBody(ArchiveCursor& cursor, ArchiveSource& archive, const ArchiveEntry& entry,
                    const Limits& limits) {
  const std::uint32_t compression = cursor.U32();
  if (entry.size > limits.maxEntryBytes) ThrowJobError(kMsgEntryTooLarge);
  const std::uint64_t bodyAt = cursor.position();
  const std::size_t inArchive =
      bodyAt >= archive.Size()
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, archive.Size() - bodyAt));
  return {compression, inArchive, entry.size - inArchive};
}

}  // namespace

std::uint32_t InflateEntry(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& out,
                           std::size_t limit, std::size_t zerosAfter) {
  const std::size_t before = out.size();
  InflateThrough(source, limit > before ? limit - before : 0, zerosAfter,
                 [&out, limit](std::span<const std::uint8_t> bytes) { Append(out, bytes, limit); });
  return static_cast<std::uint32_t>(out.size() - before);
}

EntryData LoadEntryHeadOfPixelBlock(ArchiveSource& archive, const ArchiveEntry& entry,
                                    const Limits& limits) {
  // As LoadEntryWithin reads a body, but a pixel block's only up to its
  // first bytes, which tell its kind.
  ArchiveCursor cursor(archive, entry.offset);
  const auto [compression, inArchive, pastEnd] = PlaceBody(cursor, archive, entry, limits);
  EntryData data;
  if (compression == 0) {
    data.bytes.resize(std::min(inArchive, kClassifiedBytes));
    cursor.Read(data.bytes);
    data.zerosPastEnd = pastEnd;
    data.notHeld = inArchive - data.bytes.size();
    if (data.notHeld == 0 || KindOf(data) == EntryKind::PixelBlock) return data;
    data.bytes.resize(inArchive);
    cursor.Read(std::span<std::uint8_t>(data.bytes).subspan(kClassifiedBytes));
    data.notHeld = 0;
    return data;
  }
  std::vector<std::uint8_t> packed(inArchive);
  cursor.Read(packed);
  data.compressed = true;
  bool decided = false, keep = true;
  InflateThrough(packed, limits.maxEntryBytes, pastEnd, [&](std::span<const std::uint8_t> bytes) {
    if (!keep) {
      data.notHeld += bytes.size();
      return;
    }
    Append(data.bytes, bytes, limits.maxEntryBytes);
    if (decided || data.bytes.size() < kClassifiedBytes) return;
    decided = true;
    if (ClassifyEntry(std::span(data.bytes).first(kClassifiedBytes)) == EntryKind::PixelBlock) {
      keep = false;
      data.notHeld = data.bytes.size() - kClassifiedBytes;
      data.bytes.resize(kClassifiedBytes);
      data.bytes.shrink_to_fit();
    }
  });
  return data;
}

std::optional<EntryData> LoadEntryWithin(ArchiveSource& archive, const ArchiveEntry& entry,
                                         const Limits& limits, std::size_t room) {
  ArchiveCursor cursor(archive, entry.offset);
  const auto [compression, inArchive, pastEnd] = PlaceBody(cursor, archive, entry, limits);
  if (inArchive > room) return std::nullopt;
  EntryData data;
  if (compression == 0) {
    data.bytes.resize(inArchive);
    cursor.Read(data.bytes);
    data.zerosPastEnd = pastEnd;
    return data;
  }
  std::vector<std::uint8_t> packed(inArchive);
  cursor.Read(packed);
  data.compressed = true;
  const std::size_t inflateRoom = room - inArchive;
  if (inflateRoom >= limits.maxEntryBytes) {
    InflateEntry(packed, data.bytes, limits.maxEntryBytes, pastEnd);
    return data;
  }
  try {
    InflateEntry(packed, data.bytes, inflateRoom, pastEnd);
  } catch (const JobError& error) {
    // Past the room, not past the limit: whoever loads it with more room
    // decides.
    if (error.message() == kMsgEntryTooLarge) return std::nullopt;
    throw;
  }
  return data;
}

EntryData LoadEntry(ArchiveSource& archive, const ArchiveEntry& entry, const Limits& limits) {
  // With room for anything, only the limit refuses.
  return *LoadEntryWithin(archive, entry, limits, static_cast<std::size_t>(-1));
}

EntryKind KindOf(const EntryData& data) {
  if (data.zerosPastEnd == 0) return ClassifyEntry(data.bytes);
  // The kind depends on the first eight bytes, and on whether there are
  // eight.
  std::array<std::uint8_t, 8> head{};
  const std::size_t n = std::min(data.length(), head.size());
  std::copy_n(data.bytes.begin(), std::min(n, data.bytes.size()), head.begin());
  return ClassifyEntry(std::span(head.data(), n));
}

std::span<const std::uint8_t> EntryView(EntryData& data, std::uint64_t& zerosMade,
                                        std::size_t limit) {
  if (data.zerosPastEnd == 0) return data.bytes;
  if (KindOf(data) == EntryKind::Palette) {
    const std::size_t read = std::min(data.length(), kPaletteBytes);
    if (data.bytes.size() < read) data.bytes.resize(read);
    return std::span<const std::uint8_t>(data.bytes).first(read);
  }
  zerosMade += data.zerosPastEnd;
  if (zerosMade > limit) ThrowJobError(kMsgEntriesPastEnd);
  data.bytes.resize(data.length());
  data.zerosPastEnd = 0;
  return data.bytes;
}

}  // namespace qm
