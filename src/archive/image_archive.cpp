#include "archive/image_archive.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/entry_prefetch.h"
#include "archive/image_index.h"
#include "archive/messages.h"
#include "codec/byte_reader.h"
#include "codec/decoders.h"
#include "job/job_error.h"
#include "job/messages.h"

namespace qm {
namespace {

// Loading ahead: two threads, at most eight entries beyond the decoder.
constexpr unsigned kLoaderThreads = 2;
constexpr std::size_t kLoadAhead = 8;

bool HasTag(std::span<const std::uint8_t> d, const char (&tag)[3]) {
  return d.size() >= 2 && d[0] == tag[0] && d[1] == tag[1];
}

void WriteRaw(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(entry.offset));
  // "%.4s" shows up to four bytes, fewer when a zero byte comes first; the
  // copy keeps it from reading past short data.
  char head[5] = {};
  if (!data.empty()) std::memcpy(head, data.data(), std::min<std::size_t>(data.size(), 4));
  job.pause.Checkpoint();
  auto writeBytes = [&job, file = std::string(name)](std::span<const std::uint8_t> bytes) {
    auto out = job.Output().CreateFile(file);
    return out && out->Write(bytes) && out->Close();
  };
  std::function<bool()> write;
  std::size_t held = 0;
  if (WritesDeferred(job)) {
    auto copy = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    write = [writeBytes, copy] { return writeBytes(*copy); };
    held = data.size();
  } else {
    write = [writeBytes, data] { return writeBytes(data); };
  }
  EmitFile(job, name, std::move(write), FormatLine(kLogRawWritten, name, head),
           FormatLine(kLogWriteFailed, name), held);
  job.pause.Checkpoint();
}

}  // namespace

EntryKind ClassifyEntry(std::span<const std::uint8_t> d) {
  if (HasTag(d, "MC")) return EntryKind::MC;
  if (HasTag(d, "CF")) return EntryKind::CF;
  if (HasTag(d, "CP")) return EntryKind::CP;
  if (HasTag(d, "CX")) return EntryKind::CX;
  if (d.size() < 8) return EntryKind::Raw;
  if (LoadU16(&d[0]) < 1000 && LoadU16(&d[2]) < 1000 && d[7] != 0) return EntryKind::PixelBlock;
  if (d[3] != 0 || d[7] != 0) return EntryKind::Raw;
  return EntryKind::Palette;
}

std::string_view EntryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::MC:
      return "MC";
    case EntryKind::CF:
      return "CF";
    case EntryKind::CP:
      return "CP";
    case EntryKind::CX:
      return "CX";
    case EntryKind::PixelBlock:
      return "pixel block";
    case EntryKind::Raw:
      return "raw";
    case EntryKind::Palette:
      return "palette";
  }
  return "raw";
}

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

void HandleEntry(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  switch (ClassifyEntry(data)) {
    case EntryKind::MC:
      ReadMC(data, entry, job);
      return;
    case EntryKind::CF:
      ReadCF(data, entry, job);
      return;
    case EntryKind::CP:
      ReadCP(data, entry, job);
      return;
    case EntryKind::CX:
      ReadCX(data, entry, job);
      return;
    case EntryKind::PixelBlock:
      ReadIndexed(data, entry, job, false);
      return;
    case EntryKind::Palette:
      ReadIndexed(data, entry, job, true);
      return;
    case EntryKind::Raw:
      WriteRaw(data, entry, job);
      return;
  }
}

std::uint32_t ExtractArch(ArchiveSource& archive, ConvertJob& job) {
  std::vector<ArchiveEntry> entries;
  ReadIndex(archive, entries, job.trace);
  job.total.store(static_cast<std::int32_t>(entries.size()), std::memory_order_relaxed);
  job.SetProgress(0);

  // With more than one thread, entries are loaded and inflated ahead of the
  // decoder, which stays on this thread and takes them in list order.
  std::optional<EntryPrefetcher> prefetch;
  if (WritesDeferred(job)) {
    try {
      prefetch.emplace(archive, entries, job.limits, job.pause, job.abort, kLoaderThreads,
                       kLoadAhead);
    } catch (const std::system_error&) {
      // No loader threads to be had: entries are loaded as they come.
    }
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    if (!IsEmptyEntry(entry)) {
      job.pause.Checkpoint();
      const EntryData data = prefetch ? prefetch->Take(i) : LoadEntry(archive, entry, job.limits);
      HandleEntry(data.bytes, entry, job);
      if (job.AbortRequested()) return JOB_ABORTED;
    }
    job.Advance();
  }
  return JOB_DONE;
}

}  // namespace qm
