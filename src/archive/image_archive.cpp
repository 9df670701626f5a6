#include "archive/image_archive.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "archive/entry_loader.h"
#include "archive/entry_prefetch.h"
#include "archive/image_index.h"
#include "archive/messages.h"
#include "base/job_error.h"
#include "base/memory_budget.h"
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

// The kind of the files an entry of this kind writes: an MC container
// writes CB frames, a palette the frames of the pixel block it colours.
const char* FileKindOf(EntryKind kind) {
  if (kind == EntryKind::MC) return "CB";
  if (kind == EntryKind::Palette) return "pixel block";
  // The names are string literals, so their views end in a zero byte.
  return EntryKindName(kind).data();
}

}  // namespace

void HandleEntry(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  const EntryKind kind = ClassifyEntry(data);
  job.origin.offset = entry.offset;
  job.origin.kind = FileKindOf(kind);
  switch (kind) {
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
  // An abort request or a pause acts while a long index is read, too.
  const bool whole = ReadIndex(archive, entries, job.trace, job.limits.maxEntryBytes, [&job] {
    job.pause.Checkpoint();
    return !job.AbortRequested();
  });
  if (!whole) return JOB_ABORTED;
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

  // Zeros made real for bodies past the end of the archive, in this job.
  std::uint64_t zerosMade = 0;
  for (std::size_t i = 0; i < entries.size();) {
    const ArchiveEntry& entry = entries[i];
    if (IsEmptyEntry(entry)) {
      // Empty entries are counted without a look at the abort request, so
      // a run of them is counted at once: an index of millions of them
      // costs no more than the scan.
      std::size_t end = i + 1;
      while (end < entries.size() && IsEmptyEntry(entries[end])) ++end;
      job.current.fetch_add(static_cast<std::int32_t>(end - i), std::memory_order_relaxed);
      i = end;
      continue;
    }
    job.pause.Checkpoint();
    job.origin.entry = i;
    EntryData data = prefetch ? prefetch->Take(i) : LoadEntry(archive, entry, job.limits);
    HandleEntry(EntryView(data, zerosMade, job.limits.maxEntryBytes), entry, job);
    // Its pictures are freed or handed to their writes by now.
    if (job.limits.budget) job.limits.budget->FinishEntry();
    if (job.AbortRequested()) return JOB_ABORTED;
    job.Advance();
    ++i;
  }
  return JOB_DONE;
}

}  // namespace qm
