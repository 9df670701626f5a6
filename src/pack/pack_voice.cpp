// Packing a voice archive: clips are replaced byte for byte. A clip that
// does not grow, and whose new bytes touch no other clip, stays where it
// was; the others move to the end of the archive, one after another. The
// table keeps its records in order; only offsets and sizes change.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "archive/archive_source.h"
#include "archive/voice_archive.h"
#include "base/archive_entry.h"
#include "base/convert_job.h"
#include "pack/archive_file.h"
#include "pack/messages.h"
#include "pack/pack.h"

namespace qm {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::uint64_t kTableHead = 2;
constexpr std::uint64_t kRecordBytes = 12;

std::string ClipName(std::uint32_t offset, ArchiveSource& source, std::uint32_t size) {
  std::uint8_t head[4] = {};
  const std::span<std::uint8_t> bytes(head, std::min<std::uint32_t>(size, 4));
  source.ReadAt(offset, bytes);
  return FormatLine("%08x%s", static_cast<unsigned>(offset), VoiceExtension(bytes));
}

// A replacement file read through the archive-source interface, so that
// copies and comparisons stream it.
class FileBytes final : public ArchiveSource {
 public:
  static std::unique_ptr<FileBytes> Open(const std::string& path) {
    auto source = FileSource::Open(path);
    if (!source) return nullptr;
    return std::unique_ptr<FileBytes>(new FileBytes(std::move(source)));
  }
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override { file_->ReadAt(pos, out); }
  std::uint64_t Size() const override { return file_->Size(); }

 private:
  explicit FileBytes(std::unique_ptr<FileSource> f) : file_(std::move(f)) {}
  std::unique_ptr<FileSource> file_;
};

bool SameBytes(ArchiveSource& a, std::uint64_t at, ArchiveSource& b, std::uint64_t bt,
               std::uint64_t length) {
  std::vector<std::uint8_t> x(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)));
  std::vector<std::uint8_t> y(x.size());
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunk));
    a.ReadAt(at + done, std::span(x.data(), n));
    b.ReadAt(bt + done, std::span(y.data(), n));
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
    done += n;
  }
  return true;
}

struct ClipPlan {
  const Replacement* from = nullptr;  // set when the clip is replaced
  std::unique_ptr<FileBytes> file;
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
    source_ = FileSource::Open(options_.original);
    if (!source_) throw PackFailure{kFailOpenOriginal};
    ReplacementSet replacements;
    if (!ScanReplacements(options_.replacements, true, replacements)) {
      throw PackFailure{kFailReplacementsDir};
    }
    report_.ignored = replacements.ignored;
    table_ = ReadClipTable(*source_);
    report_.entryCount = table_.size();
    Plan(replacements);
    if (refused_ > 0 && !options_.skipRefused) {
      ReportEntries(false);
      report_.status = PackStatus::Refused;
      report_.error = FormatLine(Plural(refused_, kFailRefusedOne, kFailRefusedMany), refused_);
      return;
    }
    const std::uint64_t end = Place();
    NewArchiveFile out(options_.output);
    Write(out, end);
    ReportEntries(true);
    if (options_.beforeVerify) options_.beforeVerify(out.tempPath());
    const std::unique_ptr<FileSource> written = Verify(out.tempPath());
    NameEntries(*written);
    ThrowIfStopped(options_);
    out.Commit();
    report_.written = true;
    report_.status = refused_ > 0 ? PackStatus::Refused : PackStatus::Done;
  }

 private:
  std::uint64_t TableEnd() const { return kTableHead + kRecordBytes * table_.size(); }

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
      if (!r.used) report_.ignored.push_back({r.name, kIgnoreNoEntry});
    }
  }

  void Refuse(ClipPlan& plan, const Replacement& r, const char* format, const std::string& why) {
    plan.files.push_back({r.name, FileStatus::Refused, FormatLine(format, why.c_str())});
    ++refused_;
  }

  void PlanReplacement(const ArchiveEntry& clip, const Replacement& r, ClipPlan& plan) {
    plan.file = FileBytes::Open(r.path);
    if (!plan.file || plan.file->Size() > 0xFFFFFFFFu) {
      Refuse(plan, r, kRefuseFileUnreadable,
             plan.file ? "larger than 4 GiB" : std::strerror(errno));
      plan.file.reset();
      return;
    }
    if (plan.file->Size() == clip.size &&
        SameBytes(*source_, clip.offset, *plan.file, 0, clip.size)) {
      plan.files.push_back({r.name, FileStatus::Unchanged, {}});
      plan.file.reset();
      return;
    }
    plan.from = &r;
    plan.newSize = static_cast<std::uint32_t>(plan.file->Size());
    plan.files.push_back({r.name, FileStatus::Replaced, {}});
  }

  // Where each replaced clip goes, and the new end of the archive. A clip
  // stays when it does not grow, touches no other clip and not the table;
  // the others go to the end, one after another. Everything a record
  // covers, and the table, counts as used.
  std::uint64_t Place() {
    std::uint64_t end = source_->Size();
    for (const ArchiveEntry& c : table_) end = std::max(end, std::uint64_t{c.offset} + c.size);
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
        if (end + plan.newSize > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
        plan.newOffset = static_cast<std::uint32_t>(end);
        end += plan.newSize;
      }
    }
    return end;
  }

  // The original, holes kept, then the replaced clips and their records.
  void Write(NewArchiveFile& out, std::uint64_t end) {
    out.CopySparse(*source_);
    if (end > source_->Size()) out.Resize(end);
    for (auto& [offset, plan] : plans_) {
      ThrowIfStopped(options_);
      if (plan.from) out.Copy(*plan.file, 0, plan.newOffset, plan.newSize);
    }
    for (std::size_t k = 0; k < table_.size(); ++k) {
      const ClipPlan& plan = plans_.at(table_[k].offset);
      if (!plan.from) continue;
      out.PutU32(kTableHead + kRecordBytes * k + 4, plan.newOffset);
      out.PutU32(kTableHead + kRecordBytes * k + 8, plan.newSize);
    }
    out.Close();
  }

  // Read back: the same records, each clip's bytes the replacement's or the
  // original's.
  std::unique_ptr<FileSource> Verify(const std::string& path) {
    auto written = FileSource::Open(path);
    const auto fail = [](std::uint32_t offset, const char* why) {
      throw PackFailure{FormatLine(
          kFailVerify, FormatLine("clip %08x", static_cast<unsigned>(offset)).c_str(), why)};
    };
    if (!written) fail(0, kFailOpenOriginal);
    const std::vector<ArchiveEntry> back = ReadClipTable(*written);
    if (back.size() != table_.size()) {
      throw PackFailure{FormatLine(kFailVerify, "the clip table",
                                   FormatLine(kVerifyCount, back.size(), table_.size()).c_str())};
    }
    for (std::size_t k = 0; k < table_.size(); ++k) {
      ThrowIfStopped(options_);
      const ClipPlan& plan = plans_.at(table_[k].offset);
      const std::uint32_t size = plan.from ? plan.newSize : table_[k].size;
      if (back[k].offset != plan.newOffset || back[k].size != size) {
        fail(table_[k].offset, kVerifyIndex);
      }
      const bool same = plan.from
                            ? SameBytes(*plan.file, 0, *written, back[k].offset, size)
                            : SameBytes(*source_, table_[k].offset, *written, back[k].offset, size);
      if (!same) fail(table_[k].offset, kVerifyBytes);
    }
    return written;
  }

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

  // Names in the report follow the clips' new offsets and first bytes.
  void NameEntries(ArchiveSource& written) {
    for (EntryReport& e : report_.entries) {
      const ClipPlan& plan = plans_.at(e.offset);
      const std::string extension = ClipName(e.offset, *source_, e.size).substr(8);
      e.kind = extension.empty() ? "clip" : extension.substr(1);
      if (e.moved()) {
        e.renamed.push_back(
            {ClipName(e.offset, *source_, e.size), ClipName(e.newOffset, written, plan.newSize)});
      }
    }
  }

  const PackOptions& options_;
  PackReport& report_;
  std::unique_ptr<FileSource> source_;
  std::vector<ArchiveEntry> table_;
  std::map<std::uint32_t, ClipPlan> plans_;
  std::size_t refused_ = 0;
};

}  // namespace

void PackVoiceArchive(const PackOptions& options, PackReport& report) {
  VoicePack(options, report).Run();
}

}  // namespace qm
