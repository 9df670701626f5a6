// Packing a voice archive, in steps of their own: clips are replaced byte
// for byte.
//
// 1. Plan (voice_plan.cpp): one plan per distinct offset; each replacement
//    is compared with its clip as a stream.
// 2. Place (voice_place.cpp): a clip that does not grow, and whose new
//    bytes touch no other clip, stays where it was; the others move past
//    everything the archive holds (its bytes, its table, every clip's
//    offset), one after another.
// 3. Write (pack_voice.cpp): the original is copied with its holes, the
//    moved clips written, and their records patched. The table keeps its
//    records in order; only offsets and sizes change.
// 4. Verify (voice_verify.cpp): the table read back, every clip's bytes, and
//    the names a conversion gives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "base/archive_entry.h"
#include "pack/archive_file.h"
#include "pack/pack.h"
#include "pack/pack_io.h"

namespace qm {

inline constexpr std::uint64_t kClipTableHead = 2;
inline constexpr std::uint64_t kClipRecordBytes = 12;

// The name a conversion gives the clip at `offset` of `size` bytes.
std::string ClipName(std::uint32_t offset, ArchiveSource& source, std::uint32_t size);

struct ClipPlan {
  const Replacement* from = nullptr;  // set when the clip is replaced
  std::uint32_t newOffset = 0;
  std::uint32_t newSize = 0;
  std::vector<ReplacementOutcome> files;
};

// One pack of a voice archive, step by step: a plan per clip, the place of
// each replaced clip, the new archive, its check, the report.
class VoicePack {
 public:
  VoicePack(const PackOptions& options, PackReport& report) : options_(options), report_(report) {}
  void Run();

 private:
  std::uint64_t TableEnd() const { return kClipTableHead + kClipRecordBytes * table_.size(); }

  void Plan(ReplacementSet& replacements);
  void Refuse(ClipPlan& plan, const Replacement& r, const char* format, const std::string& why);
  void PlanReplacement(const ArchiveEntry& clip, Replacement& r, ClipPlan& plan);
  // The replaced clip's file, opened again for the write and the check;
  // one that is gone or changed its size since the plan stops the pack.
  std::unique_ptr<FileSource> OpenReplacement(const ClipPlan& plan) const;
  std::uint64_t Place();
  void Write(NewArchiveFile& out, std::uint64_t end);
  [[noreturn]] static void Fail(std::uint32_t offset, const std::string& why);
  void Verify(const std::string& path);
  void CheckNames(const std::vector<ArchiveEntry>& back, ArchiveSource& written);
  void ReportEntries(bool placed);
  void NameEntries(ArchiveSource& written);

  const PackOptions& options_;
  PackReport& report_;
  std::unique_ptr<FileSource> file_;
  std::optional<StoppableSource> source_;
  std::vector<ArchiveEntry> table_;
  std::map<std::uint32_t, ClipPlan> plans_;
  std::size_t refused_ = 0;
};

}  // namespace qm
