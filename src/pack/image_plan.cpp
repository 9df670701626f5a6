// The plan of an image pack: which entries change, and their new bytes.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>

#include "archive/entry_loader.h"
#include "archive/image_archive.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "base/utf8_path.h"
#include "codec/cb_format.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "image/save_image.h"
#include "pack/image_pack.h"
#include "pack/messages.h"
#include "pack/picture_file.h"

namespace qm {
namespace {

constexpr int kDeflateLevel = 6;

// Keeps the pictures a decoder writes instead of writing them; of those
// `keep` turns down only the number is kept.
class CaptureSink final : public OutputSink {
 public:
  explicit CaptureSink(const std::function<bool(std::uint32_t)>& keep) : keep_(keep) {}
  Pictures pictures;
  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind, int) override {
    const auto number = static_cast<std::uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16));
    pictures.push_back({number, !keep_ || keep_(number) ? image.Clone() : Image32()});
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string&) override { return nullptr; }

 private:
  const std::function<bool(std::uint32_t)>& keep_;
};

struct AlphaCount {
  std::size_t count = 0;
  std::int32_t x = 0, y = 0;  // the first such pixel, top row first
};

AlphaCount NotOpaque(const Image32& image) {
  AlphaCount out;
  for (std::int32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.row(y);
    for (std::int32_t x = 0; x < image.width(); ++x) {
      if (row[4 * x + 3] == 255) continue;
      if (out.count++ == 0) out = {1, x, y};
    }
  }
  return out;
}

// A zlib stream (header, deflate data, Adler-32) of `data`, as the entry
// loader inflates it.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(bound);
  if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), kDeflateLevel) !=
      Z_OK) {
    throw std::bad_alloc();
  }
  out.resize(bound);
  return out;
}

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

// Warnings about replacement files, by file: they stand only for files
// that are taken.
using Warnings = std::vector<std::pair<std::string, std::string>>;

// A replacement picture taken for picture `index` of its entry.
struct Accepted {
  std::size_t index;
  Replacement* from;
  Image32 image;
};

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
    tasks.Submit([this, &plan, entry, data, view] { Replace(plan, entry, view); }, bytes, held);
  }

  // Pixel blocks, palettes and MC containers read or change decoder state:
  // they are decoded here, in order; only the pictures a replacement names
  // are kept, for a task to compare.
  void PlanStateful(std::size_t i, std::span<const std::uint8_t> view, PackTasks& tasks) {
    EntryPlan& plan = pack_.plans[i];
    const std::function<bool(std::uint32_t)> keep = [this](std::uint32_t n) {
      return !pack_.replacements.Find(n, ReplacementKind::Picture).empty();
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
    tasks.Submit([this, owner, kind, shared, reps] { CompareOnly(*owner, kind, *shared, reps); },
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
  // in `reps`. The one place that asks, for every kind of entry.
  void Settle(std::vector<Replacement*>& reps, std::vector<ReplacementOutcome>& files) {
    replacementBytes_ = 0;
    for (auto it = reps.begin(); it != reps.end();) {
      if (IsKnownUntouched(**it)) {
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
        why = FormatLine(kRefuseUnreadable, h.error.c_str());
      } else if (w == 0 || ht == 0) {
        why = FormatLine(kRefuseEmptyPicture, w, ht);
      } else if (std::uint64_t(w) * std::uint64_t(ht) * 4 > o_.limits.maxPictureBytes) {
        why = FormatLine(kRefusePictureLimit, w, ht,
                         static_cast<unsigned long long>(o_.limits.maxPictureBytes >> 20));
      } else if (plan.kind != EntryKind::CP &&
                 (w > cfcx::kMaxDimension || ht > cfcx::kMaxDimension)) {
        why = FormatLine(kRefuseTooLargeForFormat, w, ht,
                         std::string(EntryKindName(plan.kind)).c_str(), cfcx::kMaxDimension,
                         cfcx::kMaxDimension);
      } else if (plan.kind == EntryKind::CP && w * ht * 4 > 0x7FFFFFFFll) {
        why = FormatLine(kRefusePictureLimit, w, ht, 2047ull);
      } else if (layout && !o_.allowResize && (w != layout->width || ht != layout->height)) {
        why = FormatLine(kRefuseResize, w, ht, static_cast<long long>(layout->width),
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

  // Files that name the same picture twice are both refused; returns the
  // replacement for each number that has exactly one.
  static std::vector<Replacement*> Unique(const std::vector<Replacement*>& reps,
                                          std::vector<ReplacementOutcome>& files) {
    std::vector<Replacement*> out;
    for (Replacement* r : reps) {
      std::string other;
      for (Replacement* s : reps) {
        if (s != r && s->number == r->number && s->kind == r->kind) other = s->name;
      }
      if (other.empty()) {
        out.push_back(r);
      } else {
        files.push_back(
            {r->name, FileStatus::Refused, FormatLine(kRefuseDuplicate, other.c_str())});
      }
    }
    return out;
  }

  // ---- tasks ----

  // Pictures that depend on decoder state can only be confirmed unchanged.
  void CompareOnly(EntryPlan& owner, EntryKind kind, const Pictures& pictures,
                   const std::vector<Replacement*>& reps) {
    ThrowIfStopped(o_);
    std::vector<ReplacementOutcome> files;
    for (Replacement* r : Unique(reps, files)) {
      const Picture* original = nullptr;
      for (const Picture& p : pictures) {
        if (p.number == r->number) original = &p;
      }
      ReplacementPicture file = ReadPictureFile(r->path, o_.limits.maxPictureBytes);
      if (!file.image.valid()) {
        files.push_back(
            {r->name, FileStatus::Refused, FormatLine(kRefuseUnreadable, file.error.c_str())});
      } else if (original && SamePixels(original->image, file.image)) {
        files.push_back({r->name, FileStatus::Unchanged, {}});
      } else {
        files.push_back({r->name, FileStatus::Refused,
                         kind == EntryKind::MC ? kRefuseCbFrame : kRefusePixelBlock});
      }
    }
    std::lock_guard lock(pack_.mutex);
    owner.files.insert(owner.files.end(), files.begin(), files.end());
  }

  void Replace(EntryPlan& plan, const ArchiveEntry& entry, std::span<const std::uint8_t> data) {
    ThrowIfStopped(o_);
    std::vector<ReplacementOutcome> files;
    Warnings warnings;
    std::optional<std::vector<std::uint8_t>> newData =
        plan.kind == EntryKind::Raw ? ReplaceRaw(plan, data, files)
                                    : ReplacePictures(plan, entry, data, files, warnings);
    if (newData) Store(plan, std::move(*newData), files);
    std::lock_guard lock(pack_.mutex);
    plan.files.insert(plan.files.end(), files.begin(), files.end());
    // A warning stands only for a file that was taken.
    for (const ReplacementOutcome& f : files) {
      if (f.status != FileStatus::Replaced) continue;
      for (const auto& [file, text] : warnings) {
        if (file == f.file) pack_.report.warnings.push_back(text);
      }
    }
  }

  std::optional<std::vector<std::uint8_t>> ReplaceRaw(EntryPlan& plan,
                                                      std::span<const std::uint8_t> data,
                                                      std::vector<ReplacementOutcome>& files) {
    const std::vector<Replacement*> reps = Unique(plan.replacements, files);
    if (reps.empty()) return std::nullopt;
    const Replacement& r = *reps.front();
    std::string error;
    std::vector<std::uint8_t> bytes = ReadWholeFile(r.path, o_.limits.maxEntryBytes, error);
    if (!error.empty()) {
      files.push_back(
          {r.name, FileStatus::Refused, FormatLine(kRefuseFileUnreadable, error.c_str())});
      return std::nullopt;
    }
    if (bytes.size() == data.size() && std::equal(bytes.begin(), bytes.end(), data.begin())) {
      files.push_back({r.name, FileStatus::Unchanged, {}});
      return std::nullopt;
    }
    if (bytes.empty()) {
      files.push_back({r.name, FileStatus::Refused, kRefuseEmptyRaw});
      return std::nullopt;
    }
    const EntryKind now = ClassifyEntry(bytes);
    if (now != EntryKind::Raw) {
      files.push_back({r.name, FileStatus::Refused,
                       FormatLine(kRefuseRawKind, std::string(EntryKindName(now)).c_str())});
      return std::nullopt;
    }
    if (!pack_.layout.Regular(pack_.layout.groups[plan.group])) {
      files.push_back({r.name, FileStatus::Refused, kRefuseIrregularGroup});
      return std::nullopt;
    }
    files.push_back({r.name, FileStatus::Replaced, {}});
    plan.expect.push_back({0, r.path, r.name});
    return bytes;
  }

  std::optional<std::vector<std::uint8_t>> ReplacePictures(EntryPlan& plan,
                                                           const ArchiveEntry& entry,
                                                           std::span<const std::uint8_t> data,
                                                           std::vector<ReplacementOutcome>& files,
                                                           Warnings& warnings) {
    const std::vector<Replacement*> reps = Unique(plan.replacements, files);
    DecoderState state;
    Pictures originals;
    try {
      originals = Decode(data, entry, state, o_.limits);
    } catch (const JobError& e) {
      for (Replacement* r : reps) {
        files.push_back(
            {r->name, FileStatus::Refused, FormatLine(kRefuseEntryUnreadable, e.message())});
      }
      return std::nullopt;
    }
    std::vector<Accepted> accepted;
    for (Replacement* r : reps) {
      ThrowIfStopped(o_);
      const std::uint32_t k = r->number - entry.offset;
      if (k >= originals.size()) {
        files.push_back({r->name, FileStatus::Refused, kIgnoreNoEntry});
        continue;
      }
      const Image32& original = originals[k].image;
      ReplacementPicture file = ReadPictureFile(r->path, o_.limits.maxPictureBytes);
      if (!file.image.valid()) {
        files.push_back(
            {r->name, FileStatus::Refused, FormatLine(kRefuseUnreadable, file.error.c_str())});
        continue;
      }
      const Image32& pic = file.image;
      if (SamePixels(original, pic)) {
        files.push_back({r->name, FileStatus::Unchanged, {}});
        continue;
      }
      if (pic.width() != original.width() || pic.height() != original.height()) {
        if (!o_.allowResize || pic.width() == 0 || pic.height() == 0) {
          files.push_back({r->name, FileStatus::Refused,
                           FormatLine(kRefuseResize, static_cast<long long>(pic.width()),
                                      static_cast<long long>(pic.height()),
                                      static_cast<long long>(original.width()),
                                      static_cast<long long>(original.height()))});
          continue;
        }
      }
      if (plan.kind == EntryKind::CF) {
        if (const AlphaCount n = NotOpaque(pic); n.count > 0) {
          files.push_back({r->name, FileStatus::Refused,
                           n.count == 1 ? FormatLine(kRefuseCfAlphaOne, n.x, n.y)
                                        : FormatLine(kRefuseCfAlpha, n.count, n.x, n.y)});
          continue;
        }
      }
      if (plan.kind != EntryKind::CF && NotOpaque(original).count > 0 &&
          NotOpaque(pic).count == 0) {
        warnings.push_back({r->name, FormatLine(kWarnAlphaDropped, r->name.c_str())});
      }
      accepted.push_back({k, r, std::move(file.image)});
    }

    if (plan.kind == EntryKind::CP) RefusePartialResize(accepted, originals, files);
    if (!accepted.empty() && !pack_.layout.Regular(pack_.layout.groups[plan.group])) {
      for (const Accepted& a : accepted) {
        files.push_back({a.from->name, FileStatus::Refused, kRefuseIrregularGroup});
      }
      accepted.clear();
    }
    if (accepted.empty()) return std::nullopt;

    std::vector<std::uint8_t> out;
    if (plan.kind == EntryKind::CP) {
      const Image32& first = accepted.front().image;
      const std::size_t oldBytes = originals.front().image.byteSize();
      out.assign(data.begin(), data.begin() + cp::kHeaderBytes);
      StoreCPSize(out.data(), first.width(), first.height());
      std::vector<const Image32*> chosen(originals.size());
      for (std::size_t k = 0; k < originals.size(); ++k) chosen[k] = &originals[k].image;
      for (const Accepted& a : accepted) chosen[a.index] = &a.image;
      for (const Image32* img : chosen)
        out.insert(out.end(), img->pixels(), img->pixels() + img->byteSize());
      // Bytes after the last picture the set holds stay as they were.
      const std::size_t tail = cp::kHeaderBytes + originals.size() * oldBytes;
      if (tail < data.size())
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(tail), data.end());
      plan.newPictureBytes = out.size() - cp::kHeaderBytes;
    } else {
      const Image32& pic = accepted.front().image;
      std::vector<std::uint8_t> encoded =
          plan.kind == EntryKind::CF ? EncodeCF(pic) : EncodeCX(pic);
      // The header's bytes that the decoder does not read stay as they were.
      std::copy(data.begin(), data.begin() + cfcx::kHeaderBytes, encoded.begin());
      StoreCFCXSize(encoded.data(), pic.width(), pic.height());
      plan.newPictureBytes = pic.byteSize();
      out = std::move(encoded);
    }
    for (const Accepted& a : accepted) {
      files.push_back({a.from->name, FileStatus::Replaced, {}});
      plan.expect.push_back({static_cast<std::uint32_t>(a.index), a.from->path, a.from->name});
    }
    return out;
  }

  // A CP set has one size: a new size is taken only when every picture of
  // the set comes at that size.
  static void RefusePartialResize(std::vector<Accepted>& accepted, const Pictures& originals,
                                  std::vector<ReplacementOutcome>& files) {
    if (originals.empty()) return;
    const Image32& old = originals.front().image;
    std::set<std::size_t> resizedAt;
    bool allSame = true;
    const Image32* size = nullptr;
    for (const auto& a : accepted) {
      if (a.image.width() == old.width() && a.image.height() == old.height()) continue;
      resizedAt.insert(a.index);
      if (!size) size = &a.image;
      allSame = allSame && a.image.width() == size->width() && a.image.height() == size->height();
    }
    if (resizedAt.empty()) return;
    if (allSame && resizedAt.size() == originals.size()) return;
    for (auto it = accepted.begin(); it != accepted.end();) {
      files.push_back({it->from->name, FileStatus::Refused,
                       FormatLine(kRefuseCpSize, static_cast<int>(originals.size()))});
      it = accepted.erase(it);
    }
  }

  void Store(EntryPlan& plan, std::vector<std::uint8_t> newData,
             std::vector<ReplacementOutcome>& files) {
    std::vector<std::uint8_t> stored(kCompressionWordBytes);
    StoreU32(stored.data(), plan.word);
    if (plan.word == 0) {
      stored.insert(stored.end(), newData.begin(), newData.end());
    } else {
      const std::vector<std::uint8_t> packed = Deflate(newData);
      stored.insert(stored.end(), packed.begin(), packed.end());
    }
    if (stored.size() > 0x7FFFFFFFu) {
      for (ReplacementOutcome& f : files) {
        if (f.status == FileStatus::Replaced) f = {f.file, FileStatus::Refused, kRefuseTooLarge};
      }
      plan.expect.clear();
      return;
    }
    plan.newDataLength = newData.size();
    plan.scratchAt = pack_.scratch->Append(stored);
    plan.newLength = static_cast<std::uint32_t>(stored.size());
    plan.changed = true;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  ImagePack& pack_;
  const PackOptions& o_;
  std::uint64_t zerosMade_ = 0;  // as in the conversion: see EntryView
  std::size_t lastBlock_ = kNone;
  std::size_t replacementBytes_ = 0;  // of the entry in hand, from the headers
};

}  // namespace

Pictures Decode(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits, const std::function<bool(std::uint32_t)>& keep) {
  CaptureSink sink(keep);
  ConvertJob job;
  job.output = &sink;
  job.decoderState = &state;
  job.limits = limits;
  job.limits.budget = nullptr;
  job.trace = nullptr;
  HandleEntry(data, entry, job);
  return std::move(sink.pictures);
}

bool SamePixels(const Image32& a, const Image32& b) {
  return a.width() == b.width() && a.height() == b.height() && a.byteSize() == b.byteSize() &&
         (a.byteSize() == 0 || std::memcmp(a.pixels(), b.pixels(), a.byteSize()) == 0);
}

void PlanImages(ImagePack& pack) { Planner(pack).Run(); }

}  // namespace qm
