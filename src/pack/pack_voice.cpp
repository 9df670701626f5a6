// Packing a voice archive: clips are replaced byte for byte. A clip that
// does not grow, and whose new bytes touch no other clip, stays where it
// was; the others move past everything the archive holds (its bytes, its
// table, every clip's offset), one after another. The table keeps its
// records in order; only offsets and sizes change.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "archive/archive_source.h"
#include "archive/voice_archive.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"
#include "pack/archive_file.h"
#include "pack/messages.h"
#include "pack/pack.h"
#include "pack/pack_io.h"

namespace qm {
namespace {

constexpr std::uint64_t kTableHead = 2;
constexpr std::uint64_t kRecordBytes = 12;

std::string ClipName(std::uint32_t offset, ArchiveSource& source, std::uint32_t size) {
  std::uint8_t head[4] = {};
  const std::span<std::uint8_t> bytes(head, std::min<std::uint32_t>(size, 4));
  source.ReadAt(offset, bytes);
  return FormatLine("%08x%s", static_cast<unsigned>(offset), VoiceExtension(bytes));
}

struct ClipPlan {
  const Replacement* from = nullptr;  // set when the clip is replaced
  std::unique_ptr<FileSource> file;
  std::uint32_t newOffset = 0;
  std::uint32_t newSize = 0;
  std::vector<ReplacementOutcome> files;
};

// One pack of a voice archive, step by step: a plan per clip, the place of
// each replaced clip, the new archive, its check, the report.
class VoicePack {
 public:
  VoicePack(const PackOptions& options, PackReport& report) : options_(options), report_(report) {}

  void Run() {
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
      report_.error = FormatLine(kFailRefused, refused_);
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

 private:
  std::uint64_t TableEnd() const { return kTableHead + kRecordBytes * table_.size(); }

  // ---- plan ----

  // One plan per distinct offset: records that share an offset share the
  // clip and its file name.
  void Plan(ReplacementSet& replacements) {
    for (const ArchiveEntry& clip : table_) {
      ThrowIfStopped(options_);
      if (plans_.count(clip.offset)) continue;
      ClipPlan& plan = plans_[clip.offset];
      plan.newOffset = clip.offset;
      plan.newSize = clip.size;
      const std::vector<Replacement*> reps = replacements.Find(clip.offset, ReplacementKind::Clip);
      for (Replacement* r : reps) r->used = true;
      if (reps.size() > 1) {
        for (Replacement* r : reps)
          Refuse(plan, *r, kRefuseDuplicate, reps[r == reps[0] ? 1 : 0]->name);
      } else if (!reps.empty()) {
        PlanReplacement(clip, *reps.front(), plan);
      }
    }
    for (auto& [number, r] : replacements.files) {
      if (!r.used) report_.ignored.push_back({r.name, kIgnoreNoEntry, {}});
    }
  }

  void Refuse(ClipPlan& plan, const Replacement& r, const char* format, const std::string& why) {
    plan.files.push_back({r.name, FileStatus::Refused, FormatLine(format, why.c_str())});
    ++refused_;
  }

  void PlanReplacement(const ArchiveEntry& clip, const Replacement& r, ClipPlan& plan) {
    if (IsKnownUntouched(r)) {
      plan.files.push_back({r.name, FileStatus::Unchanged, {}});
      return;
    }
    plan.file = FileSource::Open(r.path);
    if (!plan.file || plan.file->Size() > 0xFFFFFFFFu) {
      Refuse(plan, r, kRefuseFileUnreadable, plan.file ? kWhyOver4GiB : WhyUnreadable(r.path));
      plan.file.reset();
      return;
    }
    StoppableSource file(*plan.file, options_);
    if (plan.file->Size() == clip.size && SameBytes(*source_, clip.offset, file, 0, clip.size)) {
      plan.files.push_back({r.name, FileStatus::Unchanged, {}});
      plan.file.reset();
      return;
    }
    plan.from = &r;
    plan.newSize = static_cast<std::uint32_t>(plan.file->Size());
    plan.files.push_back({r.name, FileStatus::Replaced, {}});
  }

  // ---- place ----

  // Where each replaced clip goes, and the new size of the archive. A clip
  // stays when it does not grow, touches no other clip and not the table;
  // the others go past the archive's bytes, its table and every clip, one
  // after another. A clip of no bytes still has its offset for a name, so
  // it counts as one byte: no two clips end up with one name.
  std::uint64_t Place() {
    std::uint64_t size = source_->Size();
    std::uint64_t end = std::max(size, TableEnd());
    for (const ArchiveEntry& c : table_) {
      end = std::max(end, std::uint64_t{c.offset} + std::max<std::uint32_t>(c.size, 1));
    }
    for (auto& [offset, plan] : plans_) {
      if (!plan.from) continue;
      std::uint32_t oldSize = 0;
      for (const ArchiveEntry& c : table_) {
        if (c.offset == offset) oldSize = std::max(oldSize, c.size);
      }
      bool stays = plan.newSize <= oldSize && offset >= TableEnd();
      for (std::size_t i = 0; stays && i < table_.size(); ++i) {
        const ArchiveEntry& c = table_[i];
        if (c.offset != offset && c.offset < std::uint64_t{offset} + plan.newSize &&
            offset < std::uint64_t{c.offset} + c.size) {
          stays = false;
        }
      }
      if (!stays) {
        const std::uint64_t room = std::max<std::uint32_t>(plan.newSize, 1);
        if (end + room > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
        plan.newOffset = static_cast<std::uint32_t>(end);
        end += room;
        size = std::max(size, std::uint64_t{plan.newOffset} + plan.newSize);
      }
    }
    return size;
  }

  // ---- write ----

  // The original, holes kept, then the replaced clips and their records.
  void Write(NewArchiveFile& out, std::uint64_t end) {
    out.CopySparse(*source_);
    if (end > source_->Size()) out.Resize(end);
    for (auto& [offset, plan] : plans_) {
      if (!plan.from) continue;
      StoppableSource file(*plan.file, options_);
      out.Copy(file, 0, plan.newOffset, plan.newSize);
    }
    for (std::size_t k = 0; k < table_.size(); ++k) {
      const ClipPlan& plan = plans_.at(table_[k].offset);
      if (!plan.from) continue;
      out.PutU32(kTableHead + kRecordBytes * k + 4, plan.newOffset);
      out.PutU32(kTableHead + kRecordBytes * k + 8, plan.newSize);
    }
    out.Close();
  }

  // ---- verify ----

  [[noreturn]] static void Fail(std::uint32_t offset, const std::string& why) {
    throw PackFailure{FormatLine(kFailVerify,
                                 FormatLine(kVerifyWhatClip, static_cast<unsigned>(offset)).c_str(),
                                 why.c_str())};
  }

  // Read back: the same records, each clip's bytes the replacement's or the
  // original's, and its name unique where the original's was and as the
  // report gives it.
  void Verify(const std::string& path) {
    auto file = FileSource::Open(path);
    if (!file) Fail(0, FormatLine(kVerifyDecode, WhyUnreadable(path).c_str()));
    StoppableSource written(*file, options_);
    const std::vector<ArchiveEntry> back = ReadClipTable(written);
    if (back.size() != table_.size()) {
      throw PackFailure{FormatLine(kFailVerify, kVerifyWhatTable,
                                   FormatLine(kVerifyCount, back.size(), table_.size()).c_str())};
    }
    for (std::size_t k = 0; k < table_.size(); ++k) {
      ThrowIfStopped(options_);
      const ClipPlan& plan = plans_.at(table_[k].offset);
      const std::uint32_t size = plan.from ? plan.newSize : table_[k].size;
      if (back[k].offset != plan.newOffset || back[k].size != size) {
        Fail(table_[k].offset, kVerifyIndex);
      }
      bool same = false;
      if (plan.from) {
        StoppableSource replacement(*plan.file, options_);
        same = SameBytes(replacement, 0, written, back[k].offset, size);
      } else {
        same = SameBytes(*source_, table_[k].offset, written, back[k].offset, size);
      }
      if (!same) Fail(table_[k].offset, kVerifyBytes);
    }
    CheckNames(back, written);
  }

  void CheckNames(const std::vector<ArchiveEntry>& back, ArchiveSource& written) {
    // Records that share an offset share a clip and its name; clips of
    // distinct offsets keep distinct ones.
    std::map<std::uint32_t, std::set<std::uint32_t>> after;  // new offset: the old ones there
    for (std::size_t k = 0; k < table_.size(); ++k) after[back[k].offset].insert(table_[k].offset);
    for (std::size_t k = 0; k < table_.size(); ++k) {
      if (after[back[k].offset].size() != 1) {
        Fail(table_[k].offset,
             FormatLine(kVerifyNameShared,
                        FormatLine("%08x", static_cast<unsigned>(back[k].offset)).c_str()));
      }
    }
    for (const EntryReport& e : report_.entries) {
      const ClipPlan& plan = plans_.at(e.offset);
      if (!plan.from) continue;
      const std::string comesOut = ClipName(plan.newOffset, written, plan.newSize);
      const std::string reported =
          e.renamed.empty() ? ClipName(e.offset, *source_, e.size) : e.renamed.front().second;
      if (comesOut != reported) {
        Fail(e.offset, FormatLine(kVerifyNameReport, plan.from->name.c_str(), comesOut.c_str(),
                                  reported.c_str()));
      }
    }
  }

  // ---- report ----

  // An entry for every clip with a file, and, once the clips are placed,
  // for every clip that moved.
  void ReportEntries(bool placed) {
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
  void NameEntries(ArchiveSource& written) {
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

  const PackOptions& options_;
  PackReport& report_;
  std::unique_ptr<FileSource> file_;
  std::optional<StoppableSource> source_;
  std::vector<ArchiveEntry> table_;
  std::map<std::uint32_t, ClipPlan> plans_;
  std::size_t refused_ = 0;
};

}  // namespace

void PackVoiceArchive(const PackOptions& options, PackReport& report) {
  VoicePack(options, report).Run();
}

}  // namespace qm
