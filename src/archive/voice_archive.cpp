#include "archive/voice_archive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/messages.h"
#include "base/archive_entry.h"
#include "base/job_error.h"
#include "base/messages.h"

namespace qm {
namespace {

// Clips are streamed through a buffer of this size, so a clip of any size
// costs the same memory.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// One clip as the content of its file, copied from the archive when the
// file is written. It holds nothing but where the clip lies and its first
// bytes, read already for its name; the archive outlives every write of
// the job.
class ClipContent final : public FileContent {
 public:
  ClipContent(ArchiveSource& archive, const ArchiveEntry& clip, std::array<std::uint8_t, 4> head,
              std::size_t headSize)
      : archive_(archive), clip_(clip), head_(head), headSize_(headSize) {}

  // Bytes past the end of the archive go out as zeros, so the file always
  // has the clip's full size.
  bool WriteTo(OutputFile& file) const override {
    if (!file.Write(std::span(head_.data(), headSize_))) return false;
    std::vector<std::uint8_t> buffer;
    std::uint64_t done = headSize_;
    while (done < clip_.size) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(clip_.size - done, kCopyChunk));
      buffer.resize(n);
      archive_.ReadAt(std::uint64_t{clip_.offset} + done, buffer);
      if (!file.Write(buffer)) return false;
      done += n;
    }
    return true;
  }
  std::unique_ptr<FileContent> Keep() override { return std::make_unique<ClipContent>(*this); }

 private:
  ArchiveSource& archive_;
  ArchiveEntry clip_;
  std::array<std::uint8_t, 4> head_;
  std::size_t headSize_;
};

}  // namespace

std::vector<ArchiveEntry> ReadClipTable(ArchiveSource& archive) {
  ArchiveCursor cursor(archive, 0);
  const std::uint16_t count = cursor.U16();
  std::vector<ArchiveEntry> table;
  table.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    cursor.Skip(4);
    ArchiveEntry clip;
    clip.offset = cursor.U32();
    clip.size = cursor.U32();
    table.push_back(clip);
  }
  return table;
}

const char* VoiceExtension(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return "";
  if (std::memcmp(head.data(), "OggS", 4) == 0) return ".ogg";
  if (std::memcmp(head.data(), "RIFF", 4) == 0) return ".wav";
  return "";
}

std::uint32_t ExtractVoice(ArchiveSource& archive, ConvertJob& job) {
  const std::vector<ArchiveEntry> table = ReadClipTable(archive);
  job.total.store(static_cast<std::int32_t>(table.size()), std::memory_order_relaxed);
  job.SetProgress(0);

  for (std::size_t k = 0; k < table.size(); ++k) {
    const ArchiveEntry& clip = table[k];
    job.pause.Checkpoint();
    // Bytes past the end of the archive go out as zeros; a clip that would
    // be mostly made up (a broken table can claim 4 GiB clips by the
    // thousand) ends the job instead of filling the disk.
    const std::uint64_t end = std::uint64_t{clip.offset} + clip.size;
    if (end > archive.Size() &&
        end - std::max<std::uint64_t>(archive.Size(), clip.offset) > job.limits.maxEntryBytes) {
      ThrowJobError(kMsgClipPastEnd);
    }
    std::array<std::uint8_t, 4> head{};
    const std::size_t headSize = std::min<std::uint32_t>(clip.size, 4);
    archive.ReadAt(clip.offset, std::span(head.data(), headSize));

    const char* extension = VoiceExtension(std::span(head.data(), headSize));
    char name[16];
    std::snprintf(name, sizeof name, "%08x%s", static_cast<unsigned>(clip.offset), extension);
    job.origin = {k, clip.offset, *extension ? extension + 1 : "clip"};
    ClipContent content(archive, clip, head, headSize);
    EmitFile(job, name, content);

    job.Advance();
    if (job.AbortRequested()) return JOB_ABORTED;
  }
  return JOB_DONE;
}

}  // namespace qm
