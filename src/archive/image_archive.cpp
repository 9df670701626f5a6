#include "archive/image_archive.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "archive/entry_loader.h"
#include "archive/entry_prefetch.h"
#include "archive/image_index.h"
#include "archive/messages.h"
#include "base/job_error.h"
#include "base/memory_budget.h"
#include "base/messages.h"
#include "base/output_stage.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "codec/decoders.h"
#include "codec/entry_kind.h"
#include "image/picture_size.h"

namespace qm {
namespace {

// Loading ahead: two threads, at most eight entries beyond the decoder.
// Two keep up with the decoder and the writers; four hold more pictures
// decoded ahead (608 pictures of 800 x 600: 72 MiB at most instead of 71)
// for no time that could be measured.
constexpr unsigned kLoaderThreads = 2;
constexpr std::size_t kLoadAhead = 8;

std::string RawName(const ArchiveEntry& entry) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(entry.offset));
  return name;
}

void WriteRaw(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  BytesContent content(data, /*showHead=*/true);
  EmitFile(job, RawName(entry), content);
}

// The kind of the files an entry of this kind writes: an MC container
// writes CB frames, a palette the frames of the pixel block it colours.
const char* FileKindOf(EntryKind kind) {
  if (kind == EntryKind::MC) return "CB";
  if (kind == EntryKind::Palette) return "pixel block";
  // The names are string literals, so their views end in a zero byte.
  return EntryKindName(kind).data();
}

void SetOrigin(ConvertJob& job, const ArchiveEntry& entry, EntryKind kind) {
  job.origin.offset = entry.offset;
  job.origin.kind = FileKindOf(kind);
}

// The stage of an entry decoded on a loader thread: it keeps every file and
// line for the decoder's thread to give out at the entry's turn.
class KeepingStage final : public OutputStage {
 public:
  explicit KeepingStage(DecodedEntry& into) : into_(into) {}
  void Line(std::string line) override { into_.outputs.push_back({std::move(line), nullptr, 0}); }
  void File(const std::string& name, FileContent& content) override {
    DecodedOutput output;
    output.name = name;
    output.content = content.Keep();
    output.bytes = output.content->HeldBytes();
    into_.outputs.push_back(std::move(output));
  }
  void KeptFile(const std::string& name, std::unique_ptr<FileContent> content,
                std::size_t counted) override {
    into_.outputs.push_back({name, std::move(content), counted});
  }
  void Drain() override {}

 private:
  DecodedEntry& into_;
};

// CF, CX and CP pictures and raw dumps depend on no entry before them: they
// are decoded on the loader threads. MC containers, pixel blocks and
// palettes use the decoder state, and stay on the decoder's thread.
class StatelessDecoder final : public AheadDecoder {
 public:
  explicit StatelessDecoder(const ConvertJob& job)
      : format_(job.format), pngLevel_(job.pngLevel), limits_(job.limits) {
    // A decode ahead counts its room itself, before it starts.
    limits_.budget = nullptr;
  }

  std::optional<std::size_t> Need(const EntryData& data) const override {
    // Zeros past the end of the archive are counted for the job in order.
    if (data.zerosPastEnd != 0) return std::nullopt;
    try {
      switch (ClassifyEntry(data.bytes)) {
        case EntryKind::Raw:
          return 0;  // its bytes pass to the write
        case EntryKind::CF:
          return TrueColourNeed(ReadCFHeader(data.bytes), cfcx::kCFPixelBytes, 0);
        case EntryKind::CX:
          return TrueColourNeed(ReadCXHeader(data.bytes), cfcx::kCXPixelBytes, cfcx::kCXSlackBytes);
        case EntryKind::CP:
          return CPNeed(data.bytes);
        default:
          return std::nullopt;
      }
    } catch (const JobError&) {
      // A header the decoder refuses is refused in order.
      return std::nullopt;
    }
  }

  DecodedEntry Decode(EntryData& data, const ArchiveEntry& entry) const override {
    DecodedEntry decoded;
    decoded.kind = ClassifyEntry(data.bytes);
    if (decoded.kind == EntryKind::Raw) {
      // The data themselves are the file.
      decoded.outputs.reserve(1);
      const std::size_t bytes = data.bytes.capacity();
      auto content = std::make_unique<BytesContent>(std::move(data.bytes), /*showHead=*/true);
      decoded.outputs.push_back({RawName(entry), std::move(content), bytes});
      return decoded;
    }
    ConvertJob job;
    job.format = format_;
    job.pngLevel = pngLevel_;
    job.limits = limits_;
    job.trace = nullptr;
    KeepingStage keeping(decoded);
    job.stage = &keeping;
    try {
      HandleEntry(data.bytes, entry, job);
    } catch (const JobError& error) {
      if (error.message() == kMsgOutOfMemory) throw;
      decoded.error = std::current_exception();
    }
    return decoded;
  }

 private:
  // The picture and the decode buffer.
  std::optional<std::size_t> TrueColourNeed(const PictureLayout& layout, std::size_t pixelBytes,
                                            std::size_t slack) const {
    const auto picture = PictureBytes(layout.width, layout.height, 4, limits_.maxPictureBytes);
    const auto buffer =
        PictureBytes(layout.width, layout.height, pixelBytes, limits_.maxPictureBytes, slack);
    if (!picture || !buffer) return std::nullopt;
    return *picture + *buffer;
  }

  // Every picture the set's data hold, kept for its write (the last one is
  // the decoder's own picture, handed over).
  std::optional<std::size_t> CPNeed(EntryBytes data) const {
    const PictureLayout layout = ReadCPHeader(data);
    if (layout.count == 0) return 0;
    const auto picture = PictureBytes(layout.width, layout.height, 4, limits_.maxPictureBytes);
    // Empty pictures hold no bytes and their number is not bounded by the
    // data: they are written in order.
    if (!picture || *picture == 0) return std::nullopt;
    const std::size_t held = data.size() > layout.dataAt ? data.size() - layout.dataAt : 0;
    const std::size_t pictures =
        std::min<std::size_t>(CPPictureCount(layout, limits_.maxEmptyPictures), held / *picture);
    return pictures * *picture;
  }

  OutputFormat format_;
  std::int32_t pngLevel_;
  Limits limits_;
};

// Gives out at its turn what a loader decoded of an entry: its files and
// lines in order, then its job error.
void EmitDecoded(ConvertJob& job, const ArchiveEntry& entry, DecodedEntry& decoded) {
  SetOrigin(job, entry, decoded.kind);
  std::size_t next = 0;
  // Outputs not given out (a write error ended the job) give back what
  // they hold.
  struct GiveBack {
    MemoryBudget* budget;
    DecodedEntry& decoded;
    std::size_t& next;
    ~GiveBack() {
      if (!budget) return;
      for (std::size_t i = next; i < decoded.outputs.size(); ++i) {
        budget->Give(decoded.outputs[i].bytes);
      }
    }
  } giveBack{job.limits.budget, decoded, next};
  while (next < decoded.outputs.size()) {
    DecodedOutput& output = decoded.outputs[next++];
    if (output.content) {
      EmitKeptFile(job, output.name, std::move(output.content), output.bytes);
    } else {
      if (job.limits.budget) job.limits.budget->Give(output.bytes);
      AddLog(job, "%s", output.name.c_str());
    }
  }
  if (decoded.error) std::rethrow_exception(decoded.error);
}

}  // namespace

void HandleEntry(std::span<const std::uint8_t> data, const ArchiveEntry& entry, ConvertJob& job) {
  const EntryKind kind = ClassifyEntry(data);
  SetOrigin(job, entry, kind);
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
  // The loaders use it until the prefetcher has stopped them.
  const StatelessDecoder stateless(job);
  std::optional<EntryPrefetcher> prefetch;
  if (job.loadAhead) {
    try {
      prefetch.emplace(archive, entries, job.limits, job.pause, job.abort, kLoaderThreads,
                       kLoadAhead, &stateless);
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
    TakenEntry taken =
        prefetch ? prefetch->Take(i) : TakenEntry{LoadEntry(archive, entry, job.limits), nullptr};
    if (taken.decoded) {
      // Decoded ahead: the decoder's own count of what entries take is not
      // touched.
      EmitDecoded(job, entry, *taken.decoded);
    } else {
      HandleEntry(EntryView(taken.data, zerosMade, job.limits.maxEntryBytes), entry, job);
      // Its pictures are freed or handed to their writes by now.
      if (job.limits.budget) job.limits.budget->FinishEntry();
    }
    if (job.AbortRequested()) return JOB_ABORTED;
    job.Advance();
    ++i;
  }
  return JOB_DONE;
}

}  // namespace qm
