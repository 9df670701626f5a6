#include "archive/image_archive.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "archive/entry_loader.h"
#include "archive/entry_prefetch.h"
#include "archive/image_index.h"
#include "archive/messages.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "codec/decoders.h"
#include "codec/entry_kind.h"

namespace qm {
namespace {

// Loading ahead: two threads, at most eight entries beyond the decoder.
constexpr unsigned kLoaderThreads = 2;
constexpr std::size_t kLoadAhead = 8;

void WriteRaw(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(entry.offset));
  BytesContent content(data, /*showHead=*/true);
  EmitFile(job, name, content);
}

}  // namespace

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
  if (job.loadAhead) {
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
