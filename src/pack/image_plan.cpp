// The plan of an image pack: every entry in list order, the replacements
// each one names, and the tasks that compare and re-encode them.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "base/utf8_path.h"
#include "codec/cb_format.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "image/save_image.h"
#include "pack/image_pack.h"
#include "pack/messages.h"
#include "pack/picture_file.h"

namespace qm {
namespace {

// Hands each picture a decoder writes to a visitor instead of writing it.
// What the visitor throws is kept for after the decode: the write path
// would take an exhausted allocator for a file not written, and a picture
// the visitor never finished must not pass for one it did. Once it has
// thrown, it is called no more.
class VisitingSink final : public OutputSink {
 public:
  explicit VisitingSink(const PictureVisitor& each) : each_(each) {}
  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind, int) override {
    if (failure_) return false;
    try {
      each_(static_cast<std::uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16)), image);
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string&) override { return nullptr; }
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const PictureVisitor& each_;
  std::exception_ptr failure_;
};

std::size_t PicturesBytes(const Pictures& pictures) {
  std::size_t n = 0;
  for (const Picture& p : pictures) n += p.image.byteSize();
  return n;
}

// The size of the pictures an entry decodes to, as its header step says;
// nothing when the step refuses it (the decoder then fails on it too).
std::optional<PictureLayout> HeaderOf(EntryKind kind, std::span<const std::uint8_t> data) {
  try {
    switch (kind) {
      case EntryKind::CF:
        return ReadCFHeader(data);
      case EntryKind::CX:
        return ReadCXHeader(data);
      case EntryKind::CP:
        return ReadCPHeader(data);
      default:
        return std::nullopt;
    }
  } catch (const JobError&) {
    return std::nullopt;
  }
}

class Planner {
 public:
  explicit Planner(ImagePack& pack) : pack_(pack), o_(pack.options) {}

  void Run() {
    std::vector<ArchiveEntry> entries;
    ListEntries(pack_.layout, entries);
    pack_.plans.resize(entries.size());
    for (std::size_t g = 0; g < pack_.layout.groups.size(); ++g) {
      const IndexGroupLayout& group = pack_.layout.groups[g];
      for (std::size_t j = 0; j < group.entries; ++j) {
        EntryPlan& plan = pack_.plans[group.firstEntry + j];
        plan.entry = entries[group.firstEntry + j];
        plan.group = g;
        plan.index = j;
      }
    }
    PackTasks tasks(pack_.threads, pack_.budget);
    for (std::size_t i = 0; i < pack_.plans.size(); ++i) {
      ThrowIfStopped(o_);
      PlanEntry(i, tasks);
      ReportProgress(o_, i + 1, pack_.plans.size());
    }
    tasks.Wait();
  }

 private:
  // ---- the entry loop ----

  void PlanEntry(std::size_t i, PackTasks& tasks) {
    EntryPlan& plan = pack_.plans[i];
    const ArchiveEntry entry = plan.entry;
    if (IsEmptyEntry(entry)) {
      plan.empty = true;
      return;
    }
    auto data = std::make_shared<EntryData>();
    std::span<const std::uint8_t> view;
    try {
      // Within what the budget has free; an entry that needs more waits
      // until nothing else is held, and is then loaded alone.
      std::optional<EntryData> got =
          LoadEntryWithin(*pack_.source, entry, o_.limits, pack_.budget.Free());
      if (!got) {
        pack_.budget.WaitIdle();
        got = LoadEntry(*pack_.source, entry, o_.limits);
      }
      *data = std::move(*got);
      plan.word = ArchiveCursor(*pack_.source, entry.offset).U32();
      plan.kind = KindOf(*data);
      view = EntryView(*data, zerosMade_, o_.limits.maxEntryBytes);
    } catch (const JobError& e) {
      plan.loadError = e.message();
      RefuseUnloadable(plan);
      return;
    }
    plan.dataLength = view.size();
    const std::size_t held = data->bytes.size();
    pack_.budget.Add(held);
    struct Release {
      PackBudget& budget;
      std::size_t bytes;
      ~Release() { budget.Give(bytes); }
    } release{pack_.budget, held};

    switch (plan.kind) {
      case EntryKind::Raw:
        plan.outputs = 1;
        plan.replacements = pack_.replacements.Find(entry.offset, ReplacementKind::Bare);
        break;
      case EntryKind::CF:
      case EntryKind::CX:
        plan.outputs = 1;
        plan.alpha = plan.kind == EntryKind::CX;
        plan.replacements = pack_.replacements.Find(entry.offset, ReplacementKind::Picture);
        break;
      case EntryKind::CP:
        plan.alpha = true;
        plan.outputs = CpPictures(view);
        if (pack_.replacements.AnyIn(entry.offset, plan.outputs)) {
          for (std::uint32_t k = 0; k < plan.outputs; ++k) {
            for (Replacement* r :
                 pack_.replacements.Find(entry.offset + k, ReplacementKind::Picture)) {
              plan.replacements.push_back(r);
            }
          }
        }
        break;
      case EntryKind::PixelBlock:
      case EntryKind::MC:
      case EntryKind::Palette:
        PlanStateful(i, view, tasks);
        return;
    }
    if (plan.replacements.empty()) return;
    for (Replacement* r : plan.replacements) r->used = true;
    Settle(plan.replacements, plan.files);
    if (plan.kind != EntryKind::Raw) RefuseByHeader(plan, view);
    if (plan.replacements.empty()) return;
    // The data (counted already), the original's pictures as decoded and
    // as kept, and each replacement decoded, compared and encoded.
    std::size_t bytes = held;
    if (plan.kind == EntryKind::Raw) {
      // The file read, and the entry stored from it.
      for (const Replacement* r : plan.replacements) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(r->path), ec);
        if (!ec)
          bytes +=
              2 * static_cast<std::size_t>(std::min<std::uintmax_t>(size, o_.limits.maxEntryBytes));
      }
    } else {
      const std::optional<PictureLayout> layout = HeaderOf(plan.kind, view);
      const std::size_t original =
          layout ? std::size_t(layout->width) * std::size_t(layout->height) * 4 : view.size();
      bytes += 2 * (plan.kind == EntryKind::CP ? view.size() : original) + 3 * replacementBytes_;
    }
    release.bytes = 0;  // handed over to the task
    tasks.Submit(
        [this, &plan, entry, data = HeldEntry{std::move(data), view}]() mutable {
          ReplaceEntry(pack_, plan, entry, std::move(data));
        },
        bytes, held);
  }

  // The files named after an entry that cannot be loaded (beyond the
  // memory limit, a broken zlib stream) are refused with the reason, not
  // left to look like names that no entry gives.
  void RefuseUnloadable(EntryPlan& plan) {
    for (const ReplacementKind kind : {ReplacementKind::Bare, ReplacementKind::Picture}) {
      for (Replacement* r : pack_.replacements.Find(plan.entry.offset, kind)) {
        r->used = true;
        plan.files.push_back({r->name, FileStatus::Refused,
                              FormatSourceLine(kRefuseEntryUnreadable, plan.loadError.c_str())});
      }
    }
  }

  // Pixel blocks, palettes and MC containers read or change decoder state:
  // they are decoded here, in order; only the pictures a replacement names
  // are kept, for a task to compare.
  void PlanStateful(std::size_t i, std::span<const std::uint8_t> view, PackTasks& tasks) {
    EntryPlan& plan = pack_.plans[i];
    // Not those whose every file is known untouched: nothing compares them.
    const std::function<bool(std::uint32_t)> keep = [this](std::uint32_t n) {
      const std::vector<Replacement*> reps = pack_.replacements.Find(n, ReplacementKind::Picture);
      return std::any_of(reps.begin(), reps.end(),
                         [this](Replacement* r) { return !KnownUntouched(o_, *r); });
    };
    Pictures pictures;
    try {
      pictures = Decode(view, plan.entry, pack_.decoder, o_.limits, keep);
    } catch (const JobError& e) {
      plan.loadError = e.message();
    }
    if (plan.kind == EntryKind::PixelBlock) lastBlock_ = i;
    if (plan.kind == EntryKind::MC) plan.outputs = static_cast<std::uint32_t>(pictures.size());
    // A palette's pictures are the pixel block's frames, named after the
    // block's offset.
    EntryPlan* owner = &plan;
    if (plan.kind == EntryKind::Palette) {
      if (lastBlock_ == kNone) return;
      owner = &pack_.plans[lastBlock_];
      owner->outputs = std::max(owner->outputs, static_cast<std::uint32_t>(pictures.size()));
    }
    std::vector<Replacement*> reps;
    for (const Picture& p : pictures) {
      for (Replacement* r : pack_.replacements.Find(p.number, ReplacementKind::Picture)) {
        if (!r->used) reps.push_back(r);
        r->used = true;
      }
    }
    std::vector<ReplacementOutcome> files;
    Settle(reps, files);
    {
      std::lock_guard lock(pack_.mutex);
      owner->files.insert(owner->files.end(), files.begin(), files.end());
    }
    if (reps.empty()) return;
    owner->replacements.insert(owner->replacements.end(), reps.begin(), reps.end());
    const EntryKind kind = plan.kind;
    auto shared = std::make_shared<Pictures>(std::move(pictures));
    const std::size_t held = PicturesBytes(*shared);
    pack_.budget.Add(held);
    tasks.Submit(
        [this, owner, kind, shared, reps] { CompareFrames(pack_, *owner, kind, *shared, reps); },
        held + 3 * replacementBytes_, held);
  }

  // The number of pictures ReadCP writes for this set, as its header says
  // and as far as its data hold them.
  std::uint32_t CpPictures(std::span<const std::uint8_t> d) const {
    const std::optional<PictureLayout> layout = HeaderOf(EntryKind::CP, d);
    if (!layout || layout->count == 0) return 0;
    const std::uint32_t count = CPPictureCount(*layout, o_.limits.maxEmptyPictures);
    const std::uint64_t picture = std::uint64_t(layout->width) * std::uint64_t(layout->height) * 4;
    if (picture == 0) return count;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>((d.size() - layout->dataAt) / picture, count));
  }

  // Files that are known to equal what the conversion wrote (a manifest
  // says so) are taken as unchanged without being decoded; the rest stay
  // in `reps`. The one place that settles them, for every kind of entry.
  void Settle(std::vector<Replacement*>& reps, std::vector<ReplacementOutcome>& files) {
    replacementBytes_ = 0;
    for (auto it = reps.begin(); it != reps.end();) {
      if (KnownUntouched(o_, **it)) {
        files.push_back({(*it)->name, FileStatus::Unchanged, {}});
        it = reps.erase(it);
        continue;
      }
      ++it;
    }
    for (Replacement* r : reps) {
      const PictureFileHeader h = ReadPictureHeader(r->path);
      if (h.error.empty()) replacementBytes_ += std::size_t{h.width} * h.height * 4;
    }
  }

  // What a replacement's header alone refuses: a file that is no picture,
  // a size no writer can give back or the entry's format cannot hold, one
  // above the picture limit, or a new size without --allow-resize. Nothing
  // of it is decoded for that.
  void RefuseByHeader(EntryPlan& plan, std::span<const std::uint8_t> view) {
    const std::optional<PictureLayout> layout = HeaderOf(plan.kind, view);
    std::vector<ReplacementOutcome> files;
    replacementBytes_ = 0;
    for (auto it = plan.replacements.begin(); it != plan.replacements.end();) {
      const Replacement& r = **it;
      const PictureFileHeader h = ReadPictureHeader(r.path);
      const auto w = static_cast<long long>(h.width), ht = static_cast<long long>(h.height);
      std::string why;
      if (!h.error.empty()) {
        why = FormatSourceLine(kRefuseUnreadable, h.error.c_str());
      } else if (w == 0 || ht == 0) {
        why = FormatSourceLine(kRefuseEmptyPicture, w, ht);
      } else if (std::uint64_t(w) * std::uint64_t(ht) * 4 > o_.limits.maxPictureBytes) {
        why = FormatSourceLine(kRefusePictureLimit, w, ht,
                               static_cast<unsigned long long>(o_.limits.maxPictureBytes >> 20));
      } else if (plan.kind != EntryKind::CP &&
                 (w > cfcx::kMaxDimension || ht > cfcx::kMaxDimension)) {
        why = FormatSourceLine(kRefuseTooLargeForFormat, w, ht,
                               std::string(EntryKindName(plan.kind)).c_str(), cfcx::kMaxDimension,
                               cfcx::kMaxDimension);
      } else if (plan.kind == EntryKind::CP && w * ht * 4 > 0x7FFFFFFFll) {
        why = FormatSourceLine(kRefusePictureLimit, w, ht, 2047ull);
      } else if (layout && !o_.allowResize && (w != layout->width || ht != layout->height)) {
        why = FormatSourceLine(kRefuseResize, w, ht, static_cast<long long>(layout->width),
                               static_cast<long long>(layout->height));
      }
      if (why.empty()) {
        replacementBytes_ += std::size_t(w) * std::size_t(ht) * 4;
        ++it;
        continue;
      }
      files.push_back({r.name, FileStatus::Refused, std::move(why)});
      it = plan.replacements.erase(it);
    }
    std::lock_guard lock(pack_.mutex);
    plan.files.insert(plan.files.end(), files.begin(), files.end());
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  ImagePack& pack_;
  const PackOptions& o_;
  std::uint64_t zerosMade_ = 0;  // as in the conversion: see EntryView
  std::size_t lastBlock_ = kNone;
  std::size_t replacementBytes_ = 0;  // of the entry in hand, from the headers
};

}  // namespace

void DecodeEach(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits, const PictureVisitor& each) {
  VisitingSink sink(each);
  ConvertJob job;
  job.output = &sink;
  job.decoderState = &state;
  job.limits = limits;
  job.limits.budget = nullptr;
  job.trace = nullptr;
  HandleEntry(data, entry, job);
  sink.RethrowFailure();
}

Pictures Decode(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits, const std::function<bool(std::uint32_t)>& keep) {
  Pictures pictures;
  DecodeEach(data, entry, state, limits, [&](std::uint32_t number, const Image32& image) {
    pictures.push_back({number, !keep || keep(number) ? image.Clone() : Image32()});
  });
  return pictures;
}

bool SamePixels(const Image32& a, const Image32& b) {
  return a.width() == b.width() && a.height() == b.height() && a.byteSize() == b.byteSize() &&
         (a.byteSize() == 0 || std::memcmp(a.pixels(), b.pixels(), a.byteSize()) == 0);
}

bool SameAsOriginal(const Image32& original, const ReplacementPicture& file) {
  if (SamePixels(original, file.image)) return true;
  // A plain 32-bit BMP whose fourth bytes are all 0 is read as opaque, as
  // editors pad pixels so; but it is also how a BMP of a fully transparent
  // picture stores its alpha. Against such an original it is that picture.
  if (!file.fourthBytesPadding || original.width() != file.image.width() ||
      original.height() != file.image.height()) {
    return false;
  }
  const std::uint8_t* a = original.pixels();
  const std::uint8_t* b = file.image.pixels();
  for (std::size_t i = 0; i < original.byteSize(); i += 4) {
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != 0) return false;
  }
  return true;
}

void PlanImages(ImagePack& pack) { Planner(pack).Run(); }

}  // namespace qm
