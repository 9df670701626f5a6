// The plan of a voice pack: which clips a replacement changes.
#include <algorithm>

#include "pack/messages.h"
#include "pack/voice_pack.h"

namespace qm {

// One plan per distinct offset: records that share an offset share the
// clip and its file name.
void VoicePack::Plan(ReplacementSet& replacements) {
  for (std::size_t k = 0; k < table_.size(); ++k) {
    const ArchiveEntry& clip = table_[k];
    ThrowIfStopped(options_);
    ReportProgress(options_, k + 1, table_.size());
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

void VoicePack::Refuse(ClipPlan& plan, const Replacement& r, const char* format,
                       const std::string& why) {
  plan.files.push_back({r.name, FileStatus::Refused, FormatSourceLine(format, why.c_str())});
  ++refused_;
}

void VoicePack::PlanReplacement(const ArchiveEntry& clip, Replacement& r, ClipPlan& plan) {
  // Only as long as it is read: a pack may replace thousands of clips, far
  // more than a process may hold files open.
  const std::unique_ptr<FileSource> opened = FileSource::Open(r.path);
  if (!opened || opened->Size() > 0xFFFFFFFFu) {
    Refuse(plan, r, kRefuseFileUnreadable, opened ? kWhyOver4GiB : WhyUnreadable(r.path));
    return;
  }
  StoppableSource file(*opened, options_);
  // A file of another size is no copy of the clip, whatever a digest says;
  // one of its size that the manifest knows needs no comparison.
  if (opened->Size() == clip.size &&
      (KnownUntouched(options_, r) || SameBytes(*source_, clip.offset, file, 0, clip.size))) {
    plan.files.push_back({r.name, FileStatus::Unchanged, {}});
    return;
  }
  plan.from = &r;
  plan.newSize = static_cast<std::uint32_t>(opened->Size());
  plan.files.push_back({r.name, FileStatus::Replaced, {}});
}

std::unique_ptr<FileSource> VoicePack::OpenReplacement(const ClipPlan& plan) const {
  std::unique_ptr<FileSource> file = FileSource::Open(plan.from->path);
  if (!file || file->Size() != plan.newSize) {
    throw PackFailure{FormatSourceLine(kFailReplacementChanged, plan.from->name.c_str())};
  }
  return file;
}

}  // namespace qm
