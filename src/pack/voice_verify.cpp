// Reading a voice pack's new archive back with the converter's reader.
#include <map>
#include <set>

#include "archive/voice_archive.h"
#include "pack/messages.h"
#include "pack/voice_pack.h"

namespace qm {

void VoicePack::Fail(std::uint32_t offset, const std::string& why) {
  throw PackFailure{FormatSourceLine(
      kFailVerify, FormatSourceLine(kVerifyWhatClip, static_cast<unsigned>(offset)).c_str(),
      why.c_str())};
}

// Read back: the same records, each clip's bytes the replacement's or the
// original's, and its name unique where the original's was and as the
// report gives it.
void VoicePack::Verify(const std::string& path) {
  auto file = FileSource::Open(path);
  if (!file) Fail(0, FormatSourceLine(kVerifyDecode, WhyUnreadable(path).c_str()));
  StoppableSource written(*file, options_);
  const std::vector<ArchiveEntry> back = ReadClipTable(written);
  if (back.size() != table_.size()) {
    throw PackFailure{
        FormatSourceLine(kFailVerify, kVerifyWhatTable,
                         FormatSourceLine(kVerifyCount, back.size(), table_.size()).c_str())};
  }
  for (std::size_t k = 0; k < table_.size(); ++k) {
    ThrowIfStopped(options_);
    ReportProgress(options_, table_.size() + k + 1, table_.size());
    const ClipPlan& plan = plans_.at(table_[k].offset);
    const std::uint32_t size = plan.from ? plan.newSize : table_[k].size;
    if (back[k].offset != plan.newOffset || back[k].size != size) {
      Fail(table_[k].offset, kVerifyIndex);
    }
    bool same = false;
    if (plan.from) {
      const std::unique_ptr<FileSource> opened = OpenReplacement(plan);
      StoppableSource replacement(*opened, options_);
      same = SameBytes(replacement, 0, written, back[k].offset, size);
    } else {
      same = SameBytes(*source_, table_[k].offset, written, back[k].offset, size);
    }
    if (!same) Fail(table_[k].offset, kVerifyBytes);
  }
  CheckNames(back, written);
}

void VoicePack::CheckNames(const std::vector<ArchiveEntry>& back, ArchiveSource& written) {
  // Records that share an offset share a clip and its name; clips of
  // distinct offsets keep distinct ones.
  std::map<std::uint32_t, std::set<std::uint32_t>> after;  // new offset: the old ones there
  for (std::size_t k = 0; k < table_.size(); ++k) after[back[k].offset].insert(table_[k].offset);
  for (std::size_t k = 0; k < table_.size(); ++k) {
    if (after[back[k].offset].size() != 1) {
      Fail(table_[k].offset,
           FormatSourceLine(
               kVerifyNameShared,
               FormatSourceLine("%08x", static_cast<unsigned>(back[k].offset)).c_str()));
    }
  }
  for (const EntryReport& e : report_.entries) {
    const ClipPlan& plan = plans_.at(e.offset);
    if (!plan.from) continue;
    const std::string comesOut = ClipName(plan.newOffset, written, plan.newSize);
    const std::string reported =
        e.renamed.empty() ? ClipName(e.offset, *source_, e.size) : e.renamed.front().second;
    if (comesOut != reported) {
      Fail(e.offset, FormatSourceLine(kVerifyNameReport, plan.from->name.c_str(), comesOut.c_str(),
                                      reported.c_str()));
    }
  }
}

}  // namespace qm
