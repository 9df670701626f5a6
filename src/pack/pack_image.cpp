// Packing an image archive: the steps of image_pack.h in order, the write
// and the report.
#include <algorithm>

#include "base/job_error.h"
#include "base/pooled_threads.h"
#include "image/save_image.h"
#include "pack/image_pack.h"
#include "pack/messages.h"

namespace qm {
namespace {

// Alpha is needed because the file kind, and with it the name, is chosen from format and alpha
// together.
std::string PictureName(const PackOptions& options, std::uint32_t number, bool alpha) {
  return ImageFileName(number, ChooseFileKind(options.format, alpha));
}

// The original, holes kept, then the changed groups at their places and
// the index patched where it lies.
void Write(ImagePack& pack, NewArchiveFile& out) {
  out.CopySparse(*pack.source);
  // The file is only ever grown here; a smaller final size leaves the copied length.
  if (pack.finalSize > pack.source->Size()) out.Resize(pack.finalSize);
  StoppableSource scratch(pack.scratch->source(), pack.options);
  for (const EntryPlan& p : pack.plans) {
    // CopySparse has already put the entries of an unchanged group in place.
    if (!pack.groupChanged[p.group]) continue;
    if (p.changed) {
      out.Copy(scratch, p.scratchAt, p.newOffset, p.newLength);
    } else {
      // Read from the original, not from the new file, where an earlier copy may have overwritten
      // these bytes.
      out.Copy(*pack.source, p.entry.offset, p.newOffset, p.OldLength());
    }
  }
  for (std::size_t g = 0; g < pack.layout.groups.size(); ++g) {
    if (!pack.groupChanged[g]) continue;
    const IndexGroupLayout& group = pack.layout.groups[g];
    out.PutU32(group.recordAt, pack.newBase[g]);
    // End values take four bytes each, so the third (j = 2) goes to endsAt + 8.
    for (std::size_t j = 0; j < pack.newEnds[g].size(); ++j) {
      out.PutU32(group.endsAt + 4 * j, pack.newEnds[g][j]);
    }
  }
  out.Close();
}

// An entry for every entry with a file, and, once the groups are placed,
// for every entry that moved.
void Report(ImagePack& pack, bool placed) {
  for (EntryPlan& p : pack.plans) {
    // Until the groups are placed no entry counts as moved, and the new offsets are not used.
    const bool moved = placed && pack.Moved(p);
    if (p.files.empty() && !moved) continue;
    EntryReport r;
    r.kind = p.empty ? "empty" : std::string(EntryKindName(p.kind));
    r.offset = p.entry.offset;
    r.newOffset = moved ? p.newOffset : p.entry.offset;
    r.size = p.entry.size;
    // A changed entry's planned length is 4 above the size reported for it: 1004 is given as 1000.
    r.newSize = p.changed ? p.newLength - 4 : p.entry.size;
    std::sort(
        p.files.begin(), p.files.end(),
        [](const ReplacementOutcome& a, const ReplacementOutcome& b) { return a.file < b.file; });
    r.files = p.files;
    if (moved && !p.empty) {
      // Pictures are numbered from the entry's offset: three that move from 0x100 to 0x180 change
      // from 0x100, 0x101, 0x102 to 0x180, 0x181, 0x182.
      for (std::uint32_t k = 0; k < p.outputs; ++k) {
        if (p.kind == EntryKind::Raw) {
          r.renamed.push_back({RawName(p.entry.offset), RawName(p.newOffset)});
        } else {
          r.renamed.push_back({PictureName(pack.options, p.entry.offset + k, p.alpha),
                               PictureName(pack.options, p.newOffset + k, p.alpha)});
        }
      }
    }
    pack.report.entries.push_back(std::move(r));
  }
}

// Counts from the plans, because the first call comes before Report() has listed the entries.
std::size_t Refused(const ImagePack& pack) {
  std::size_t refused = 0;
  for (const EntryPlan& p : pack.plans) {
    for (const ReplacementOutcome& f : p.files) refused += f.status == FileStatus::Refused;
  }
  return refused;
}

}  // namespace

std::string RawName(std::uint32_t number) {
  return FormatSourceLine("%08x", static_cast<unsigned>(number));
}

ImagePack::ImagePack(const PackOptions& o, PackReport& r)
    : options(o), report(r), budget(o.limits.maxHeldBytes), threads(ThreadsFor(o.jobs)) {}

void PackImageArchive(const PackOptions& options, PackReport& report) {
  ImagePack pack(options, report);
  pack.file = OpenOrFail(options.original, kFailOpenOriginal);
  pack.source.emplace(*pack.file, options);
  try {
    ReadIndexLayout(*pack.source, pack.layout, options.limits.maxEntryBytes);
  } catch (const JobError& e) {
    throw PackFailure{e.message()};
  }
  ScanFolder(options, false, pack.replacements, report);
  report.entryCount = pack.layout.ends.size();

  pack.scratch.emplace(options.output);
  // The state the conversion of this archive started from.
  ReplayEarlierArchives(options, pack.decoder);
  PlanImages(pack);
  for (auto& [number, r] : pack.replacements.files) {
    // Planning has to be over by now: a file still not marked as used belongs to no entry.
    if (!r.used) report.ignored.push_back({r.name, kIgnoreNoEntry, {}});
  }
  RefuseNoMatch(pack.replacements, report);
  if (const std::size_t refused = Refused(pack); refused > 0 && !options.skipRefused) {
    // Nothing has been placed yet, so the entries are listed without moves.
    Report(pack, false);
    report.status = PackStatus::Refused;
    report.error = FormatSourceLine(Plural(refused, kFailRefusedOne, kFailRefusedMany), refused);
    return;
  }
  PlaceImages(pack);
  NewArchiveFile out(options.output);
  Write(pack, out);
  // Filled in before verification, so that a pack that fails there still lists its entries.
  Report(pack, true);
  if (options.beforeVerify) options.beforeVerify(out.tempPath());
  VerifyImages(pack, out.tempPath());
  ThrowIfStopped(options);
  // A failed verification or a stop request throws before this, so the archive gets its final name
  // only after it was read back.
  out.Commit();
  report.written = true;
  // With skipRefused the archive is written, yet the status is still Refused if a file was turned
  // down.
  report.status = Refused(pack) > 0 ? PackStatus::Refused : PackStatus::Done;
}

}  // namespace qm
