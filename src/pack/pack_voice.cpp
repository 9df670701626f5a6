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

}  // namespace

void PackVoiceArchive(const PackOptions& options, PackReport& report) {
  auto source = FileSource::Open(options.original);
  if (!source) throw PackFailure{kFailOpenOriginal};
  ReplacementSet replacements;
  if (!ScanReplacements(options.replacements, true, replacements)) {
    throw PackFailure{kFailReplacementsDir};
  }
  report.ignored = replacements.ignored;
  const std::vector<ArchiveEntry> table = ReadClipTable(*source);
  report.entryCount = table.size();

  // One plan per distinct offset: records that share an offset share the
  // clip and its file name.
  std::map<std::uint32_t, ClipPlan> plans;
  std::size_t refused = 0;
  for (const ArchiveEntry& clip : table) {
    if (plans.count(clip.offset)) continue;
    ClipPlan& plan = plans[clip.offset];
    plan.newOffset = clip.offset;
    plan.newSize = clip.size;
    const std::vector<Replacement*> reps = replacements.Find(clip.offset, ReplacementKind::Clip);
    for (Replacement* r : reps) r->used = true;
    if (reps.size() > 1) {
      for (Replacement* r : reps) {
        plan.files.push_back(
            {r->name, FileStatus::Refused,
             FormatLine(kRefuseDuplicate, reps[r == reps[0] ? 1 : 0]->name.c_str())});
        ++refused;
      }
      continue;
    }
    if (reps.empty()) continue;
    const Replacement& r = *reps.front();
    plan.file = FileBytes::Open(r.path);
    if (!plan.file || plan.file->Size() > 0xFFFFFFFFu) {
      plan.files.push_back({r.name, FileStatus::Refused,
                            FormatLine(kRefuseFileUnreadable,
                                       plan.file ? "larger than 4 GiB" : std::strerror(errno))});
      plan.file.reset();
      ++refused;
      continue;
    }
    if (plan.file->Size() == clip.size &&
        SameBytes(*source, clip.offset, *plan.file, 0, clip.size)) {
      plan.files.push_back({r.name, FileStatus::Unchanged, {}});
      plan.file.reset();
      continue;
    }
    plan.from = &r;
    plan.newSize = static_cast<std::uint32_t>(plan.file->Size());
    plan.files.push_back({r.name, FileStatus::Replaced, {}});
  }
  for (auto& [number, r] : replacements.files) {
    if (!r.used) report.ignored.push_back({r.name, kIgnoreNoEntry});
  }

  auto finish = [&](bool moved) {
    for (const auto& [offset, plan] : plans) {
      if (plan.files.empty() && !(moved && plan.newOffset != offset)) continue;
      std::uint32_t size = 0;
      for (const ArchiveEntry& c : table) {
        if (c.offset == offset) size = c.size;
      }
      EntryReport e;
      e.offset = offset;
      e.newOffset = moved ? plan.newOffset : offset;
      e.size = size;
      e.newSize = plan.newSize;
      e.files = plan.files;
      e.kind = "clip";
      report.entries.push_back(std::move(e));
    }
  };
  if (refused > 0 && !options.skipRefused) {
    finish(false);
    report.status = PackStatus::Refused;
    report.error = FormatLine(kFailRefused, refused);
    return;
  }
  for (auto& [offset, plan] : plans) {
    if (plan.files.size() == 1 && plan.files[0].status == FileStatus::Refused) plan.from = nullptr;
  }

  // Where each replaced clip goes. Everything a record covers, and the
  // table, counts as used.
  struct Range {
    std::uint64_t start, end;
  };
  std::vector<Range> used = {{0, kTableHead + kRecordBytes * table.size()}};
  std::uint64_t end = source->Size();
  for (const ArchiveEntry& c : table) {
    used.push_back({c.offset, std::uint64_t{c.offset} + c.size});
    end = std::max(end, std::uint64_t{c.offset} + c.size);
  }
  for (auto& [offset, plan] : plans) {
    if (!plan.from) continue;
    std::uint32_t oldSize = 0;
    for (const ArchiveEntry& c : table) {
      if (c.offset == offset) oldSize = std::max(oldSize, c.size);
    }
    bool stays = plan.newSize <= oldSize;
    for (std::size_t i = 0; stays && i < table.size(); ++i) {
      const ArchiveEntry& c = table[i];
      if (c.offset != offset && c.offset < std::uint64_t{offset} + plan.newSize &&
          offset < std::uint64_t{c.offset} + c.size) {
        stays = false;
      }
    }
    if (stays && offset < kTableHead + kRecordBytes * table.size()) stays = false;
    if (!stays) {
      if (end + plan.newSize > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
      plan.newOffset = static_cast<std::uint32_t>(end);
      end += plan.newSize;
    }
  }

  NewArchiveFile out(options.output);
  out.CopySparse(*source);
  if (end > source->Size()) out.Resize(end);
  for (auto& [offset, plan] : plans) {
    if (plan.from) out.Copy(*plan.file, 0, plan.newOffset, plan.newSize);
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    const ClipPlan& plan = plans.at(table[k].offset);
    if (!plan.from) continue;
    out.PutU32(kTableHead + kRecordBytes * k + 4, plan.newOffset);
    out.PutU32(kTableHead + kRecordBytes * k + 8, plan.newSize);
  }
  out.Close();
  finish(true);
  if (options.beforeVerify) options.beforeVerify(out.tempPath());

  // Read back: the same records, each clip's bytes the replacement's or the
  // original's.
  auto written = FileSource::Open(out.tempPath());
  const auto fail = [](std::uint32_t offset, const char* why) {
    throw PackFailure{FormatLine(
        kFailVerify, FormatLine("clip %08x", static_cast<unsigned>(offset)).c_str(), why)};
  };
  if (!written) fail(0, kFailOpenOriginal);
  const std::vector<ArchiveEntry> back = ReadClipTable(*written);
  if (back.size() != table.size()) {
    throw PackFailure{FormatLine(kFailVerify, "the clip table",
                                 FormatLine(kVerifyCount, back.size(), table.size()).c_str())};
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    const ClipPlan& plan = plans.at(table[k].offset);
    const std::uint32_t size = plan.from ? plan.newSize : table[k].size;
    if (back[k].offset != plan.newOffset || back[k].size != size)
      fail(table[k].offset, kVerifyIndex);
    const bool same = plan.from
                          ? SameBytes(*plan.file, 0, *written, back[k].offset, size)
                          : SameBytes(*source, table[k].offset, *written, back[k].offset, size);
    if (!same) fail(table[k].offset, kVerifyBytes);
  }
  // Names in the report follow the clips' new offsets and first bytes.
  for (EntryReport& e : report.entries) {
    const ClipPlan& plan = plans.at(e.offset);
    e.kind = ClipName(e.offset, *source, e.size).substr(8);
    if (e.kind.empty())
      e.kind = "clip";
    else
      e.kind = e.kind.substr(1);
    if (e.moved()) {
      e.renamed.push_back(
          {ClipName(e.offset, *source, e.size), ClipName(e.newOffset, *written, plan.newSize)});
    }
  }
  out.Commit();
  report.written = true;
  report.status = refused > 0 ? PackStatus::Refused : PackStatus::Done;
}

}  // namespace qm
