// Packing a voice archive: the steps of voice_pack.h in order, the write
// and the report.
#include <algorithm>

#include "archive/voice_archive.h"
#include "base/convert_job.h"
#include "pack/messages.h"
#include "pack/voice_pack.h"

namespace qm {

std::string ClipName(std::uint32_t offset, ArchiveSource& source, std::uint32_t size) {
  std::uint8_t head[4] = {};
  const std::span<std::uint8_t> bytes(head, std::min<std::uint32_t>(size, 4));
  source.ReadAt(offset, bytes);
  return FormatSourceLine("%08x%s", static_cast<unsigned>(offset), VoiceExtension(bytes));
}

void VoicePack::Run() {
  file_ = OpenOrFail(options_.original, kFailOpenOriginal);
  source_.emplace(*file_, options_);
  ReplacementSet replacements;
  ScanFolder(options_, true, replacements, report_);
  table_ = ReadClipTable(*source_);
  report_.entryCount = table_.size();
  Plan(replacements);
  RefuseNoMatch(replacements, report_);
  if (refused_ > 0 && !options_.skipRefused) {
    ReportEntries(false);
    report_.status = PackStatus::Refused;
    report_.error = FormatSourceLine(Plural(refused_, kFailRefusedOne, kFailRefusedMany), refused_);
    return;
  }
  const std::uint64_t end = Place();
  NewArchiveFile out(options_.output);
  Write(out, end);
  ReportEntries(true);
  {
    const std::unique_ptr<FileSource> written = OpenOrFail(out.tempPath(), kVerifyOpen);
    NameEntries(*written);
  }
  if (options_.beforeVerify) options_.beforeVerify(out.tempPath());
  Verify(out.tempPath());
  ThrowIfStopped(options_);
  out.Commit();
  report_.written = true;
  report_.status = refused_ > 0 ? PackStatus::Refused : PackStatus::Done;
}

// The original, holes kept, then the replaced clips and their records.
void VoicePack::Write(NewArchiveFile& out, std::uint64_t end) {
  out.CopySparse(*source_);
  if (end > source_->Size()) out.Resize(end);
  for (auto& [offset, plan] : plans_) {
    if (!plan.from) continue;
    const std::unique_ptr<FileSource> opened = OpenReplacement(plan);
    StoppableSource file(*opened, options_);
    out.Copy(file, 0, plan.newOffset, plan.newSize);
  }
  for (std::size_t k = 0; k < table_.size(); ++k) {
    const ClipPlan& plan = plans_.at(table_[k].offset);
    if (!plan.from) continue;
    out.PutU32(kClipTableHead + kClipRecordBytes * k + 4, plan.newOffset);
    out.PutU32(kClipTableHead + kClipRecordBytes * k + 8, plan.newSize);
  }
  out.Close();
}

// An entry for every clip with a file, and, once the clips are placed,
// for every clip that moved.
void VoicePack::ReportEntries(bool placed) {
  for (const auto& [offset, plan] : plans_) {
    if (plan.files.empty() && !(placed && plan.newOffset != offset)) continue;
    EntryReport e;
    e.offset = offset;
    e.newOffset = placed ? plan.newOffset : offset;
    // The size of the last record of that offset.
    for (const ArchiveEntry& c : table_) {
      if (c.offset == offset) e.size = c.size;
    }
    e.newSize = plan.newSize;
    e.files = plan.files;
    e.kind = "clip";
    report_.entries.push_back(std::move(e));
  }
}

// Names in the report follow the clips' new offsets and first bytes: a
// clip that moved, or whose new bytes choose another extension, is
// renamed.
void VoicePack::NameEntries(ArchiveSource& written) {
  for (EntryReport& e : report_.entries) {
    const ClipPlan& plan = plans_.at(e.offset);
    const std::string before = ClipName(e.offset, *source_, e.size);
    const std::string extension = before.substr(8);
    e.kind = extension.empty() ? "clip" : extension.substr(1);
    if (!plan.from) continue;
    const std::string after = ClipName(e.newOffset, written, plan.newSize);
    if (after != before) e.renamed.push_back({before, after});
  }
}

void PackVoiceArchive(const PackOptions& options, PackReport& report) {
  VoicePack(options, report).Run();
}

}  // namespace qm
