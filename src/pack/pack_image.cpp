// Packing an image archive.
//
// 1. Plan: every entry is loaded in list order. Entries whose pictures
//    depend on earlier entries (MC frames over the canvas, pixel blocks and
//    the palettes that colour them) are decoded here, in order; the others
//    are decoded on the pool. Each picture a replacement names is compared
//    with the original's; entries with a changed picture are re-encoded
//    (and deflated when they were stored compressed) on the pool into a
//    scratch file.
// 2. Layout: groups without a changed entry stay as they are. A changed
//    group keeps its base when its new length overlaps no other used bytes;
//    otherwise it moves right after the last used byte below the index, or,
//    when it does not fit there, past the end of the archive.
// 3. Write: the original is copied with its holes, the changed groups are
//    written at their places, and the index is patched where it lies.
// 4. Verify: the new archive is read back with the converter's own readers.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "archive/archive_source.h"
#include "archive/entry_loader.h"
#include "archive/entry_prefetch.h"
#include "archive/image_archive.h"
#include "archive/image_index.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "base/platform.h"
#include "codec/cf_cx_encoder.h"
#include "codec/decoder_state.h"
#include "codec/entry_kind.h"
#include "image/image32.h"
#include "image/save_image.h"
#include "pack/archive_file.h"
#include "pack/index_layout.h"
#include "pack/messages.h"
#include "pack/pack.h"
#include "pack/picture_file.h"
#include "pack/task_pool.h"

namespace qm {
namespace {

// What the tasks waiting and running may hold: entry data, the decoded
// originals and the replacements.
constexpr std::size_t kPoolBytes = std::size_t{64} << 20;
constexpr int kDeflateLevel = 6;
constexpr std::size_t kCompareChunk = std::size_t{1} << 20;
constexpr std::size_t kCfCxHeader = 16;
constexpr std::size_t kCpHeader = 24;
constexpr std::int32_t kMaxCfCxSide = 65535;

// A picture a decoder wrote, by its number.
struct Picture {
  std::uint32_t number = 0;
  Image32 image;
};
using Pictures = std::vector<Picture>;

// Keeps the pictures a decoder writes instead of writing them.
class CaptureSink final : public OutputSink {
 public:
  Pictures pictures;
  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind, int) override {
    pictures.push_back(
        {static_cast<std::uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16)), image.Clone()});
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string&) override { return nullptr; }
};

// Decodes entry data as a conversion does and keeps its pictures. Job
// errors pass through.
Pictures Decode(std::span<const std::uint8_t> data, const ArchiveEntry& entry, DecoderState& state,
                const Limits& limits) {
  CaptureSink sink;
  ConvertJob job;
  job.output = &sink;
  job.decoderState = &state;
  job.limits = limits;
  job.trace = nullptr;
  HandleEntry(data, entry, job);
  return std::move(sink.pictures);
}

bool SamePixels(const Image32& a, const Image32& b) {
  return a.width() == b.width() && a.height() == b.height() && a.byteSize() == b.byteSize() &&
         (a.byteSize() == 0 || std::memcmp(a.pixels(), b.pixels(), a.byteSize()) == 0);
}

std::size_t NotOpaque(const Image32& image) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < image.byteSize(); i += 4) n += image.pixels()[i] != 255;
  return n;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit,
                                        std::string& error) {
  int code = 0;
  const platform::File file = platform::OpenForReading(path, code);
  const std::uint64_t size = file.is_open() ? file.Size(code) : 0;
  if (code) {
    error = std::strerror(code);
    return {};
  }
  if (size > limit) {
    error = "larger than an entry may be";
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const platform::IoResult r = file.ReadAt(0, bytes);
  if (r.error || r.bytes != bytes.size()) error = std::strerror(r.error ? r.error : EIO);
  return bytes;
}

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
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

std::string RawName(std::uint32_t number) {
  return FormatLine("%08x", static_cast<unsigned>(number));
}

// What the plan learnt about one entry of the list.
struct EntryPlan {
  ListedEntry listed;
  bool empty = false;
  EntryKind kind = EntryKind::Raw;
  std::uint32_t word = 0;  // compression word
  std::string loadError;
  // Output names that follow the entry's offset: `outputs` pictures
  // numbered offset + k (or one raw file).
  std::uint32_t outputs = 0;
  bool alpha = false;
  std::vector<Replacement*> replacements;
  std::vector<ReplacementOutcome> files;
  // A replaced entry: its compression word and body in the scratch file.
  bool changed = false;
  std::uint64_t scratchAt = 0;
  std::uint32_t newLength = 0;  // compression word + body
  // What verification expects of a replaced entry: picture k (or the raw
  // data, k = 0) is the file at this path.
  std::vector<std::pair<std::uint32_t, std::string>> expect;
  std::uint32_t newOffset = 0;

  std::uint32_t OldLength() const { return listed.size + 4; }
  std::uint32_t Length() const { return changed ? newLength : OldLength(); }
};

// A replacement picture taken for picture `index` of its entry.
struct Accepted {
  std::size_t index;
  Replacement* from;
  Image32 image;
};

class ImagePacker {
 public:
  ImagePacker(const PackOptions& options, PackReport& report)
      : options_(options), report_(report), threads_(PackThreads(options)) {}

  void Run() {
    source_ = FileSource::Open(options_.original);
    if (!source_) throw PackFailure{kFailOpenOriginal};
    try {
      layout_ = ReadIndexLayout(*source_);
    } catch (const JobError& e) {
      throw PackFailure{e.message()};
    }
    if (!ScanReplacements(options_.replacements, false, replacements_)) {
      throw PackFailure{kFailReplacementsDir};
    }
    report_.ignored = replacements_.ignored;
    for (const ListedEntry& e : ListEntries(layout_)) {
      EntryPlan plan;
      plan.listed = e;
      plans_.push_back(std::move(plan));
    }
    report_.entryCount = plans_.size();

    scratch_.emplace(options_.output);
    Plan();
    std::size_t refused = 0;
    for (const EntryPlan& p : plans_) {
      for (const ReplacementOutcome& f : p.files) refused += f.status == FileStatus::Refused;
    }
    for (auto& [number, r] : replacements_.files) {
      if (!r.used) report_.ignored.push_back({r.name, kIgnoreNoEntry});
    }
    if (refused > 0 && !options_.skipRefused) {
      Report();
      report_.status = PackStatus::Refused;
      report_.error = FormatLine(Plural(refused, kFailRefusedOne, kFailRefusedMany), refused);
      return;
    }
    Layout();
    NewArchiveFile out(options_.output);
    Write(out);
    Report();
    if (options_.beforeVerify) options_.beforeVerify(out.tempPath());
    Verify(out.tempPath());
    ThrowIfStopped(options_);
    out.Commit();
    report_.written = true;
    report_.status = refused > 0 ? PackStatus::Refused : PackStatus::Done;
  }

 private:
  // ---- plan ----

  void Plan() {
    std::vector<ArchiveEntry> entries;
    for (const EntryPlan& p : plans_) entries.push_back({p.listed.offset, p.listed.size});
    PauseGate pause;
    std::atomic<bool> abort{false};
    std::optional<EntryPrefetcher> prefetch;
    if (threads_ > 1) {
      try {
        prefetch.emplace(*source_, entries, options_.limits, pause, abort, 2, 8);
      } catch (const std::system_error&) {
      }
    }
    TaskPool pool(threads_, kPoolBytes);
    DecoderState state;
    std::size_t lastBlock = plans_.size();
    for (std::size_t i = 0; i < plans_.size(); ++i) {
      ThrowIfStopped(options_);
      EntryPlan& plan = plans_[i];
      const ArchiveEntry entry = entries[i];
      if (IsEmptyEntry(entry)) {
        plan.empty = true;
        continue;
      }
      auto data = std::make_shared<EntryData>();
      try {
        *data = prefetch ? prefetch->Take(i) : LoadEntry(*source_, entry, options_.limits);
        plan.word = ArchiveCursor(*source_, entry.offset).U32();
      } catch (const JobError& e) {
        plan.loadError = e.message();
        continue;
      }
      plan.kind = ClassifyEntry(data->bytes);
      switch (plan.kind) {
        case EntryKind::Raw:
          plan.outputs = 1;
          plan.replacements = replacements_.Find(entry.offset, ReplacementKind::Bare);
          break;
        case EntryKind::CF:
        case EntryKind::CX:
          plan.outputs = 1;
          plan.alpha = plan.kind == EntryKind::CX;
          plan.replacements = replacements_.Find(entry.offset, ReplacementKind::Picture);
          break;
        case EntryKind::CP:
          plan.alpha = true;
          plan.outputs = CpPictures(data->bytes);
          FindRange(plan, entry.offset, plan.outputs);
          break;
        case EntryKind::PixelBlock:
        case EntryKind::MC:
        case EntryKind::Palette: {
          // In order, on this thread: they read or change decoder state.
          Pictures pictures;
          try {
            pictures = Decode(data->bytes, entry, state, options_.limits);
          } catch (const JobError& e) {
            plan.loadError = e.message();
          }
          if (plan.kind == EntryKind::PixelBlock) lastBlock = i;
          if (plan.kind == EntryKind::MC)
            plan.outputs = static_cast<std::uint32_t>(pictures.size());
          // A palette's pictures are the pixel block's frames, named after
          // the block's offset.
          EntryPlan* owner = &plan;
          if (plan.kind == EntryKind::Palette) {
            if (lastBlock == plans_.size()) break;
            owner = &plans_[lastBlock];
            owner->outputs = std::max(owner->outputs, static_cast<std::uint32_t>(pictures.size()));
          }
          auto shared = std::make_shared<Pictures>(std::move(pictures));
          std::vector<Replacement*> reps;
          for (const Picture& p : *shared) {
            for (Replacement* r : replacements_.Find(p.number, ReplacementKind::Picture)) {
              if (!r->used) reps.push_back(r);
              r->used = true;
            }
          }
          if (reps.empty()) break;
          owner->replacements.insert(owner->replacements.end(), reps.begin(), reps.end());
          const EntryKind kind = plan.kind;
          const std::size_t bytes = PicturesBytes(*shared);
          pool.Submit(
              [this, owner, kind, shared, reps] { CompareOnly(*owner, kind, *shared, reps); },
              bytes);
          break;
        }
      }
      if (plan.kind == EntryKind::MC || plan.kind == EntryKind::PixelBlock ||
          plan.kind == EntryKind::Palette || plan.replacements.empty()) {
        continue;
      }
      for (Replacement* r : plan.replacements) r->used = true;
      // The data, the decoded original (and the copy the decoder hands over),
      // the replacement and the re-encoded entry.
      const std::size_t bytes = 2 * data->bytes.size() + 4 * PicturesOf(data->bytes, plan.kind);
      pool.Submit([this, &plan, entry, data] { Replace(plan, entry, data->bytes); }, bytes);
    }
    pool.Wait();
  }

  // The bytes of the pictures an entry decodes to, as its header says.
  static std::size_t PicturesOf(const std::vector<std::uint8_t>& d, EntryKind kind) {
    if ((kind == EntryKind::CF || kind == EntryKind::CX) && d.size() >= kCfCxHeader) {
      return std::size_t{LoadU16(d.data() + 8)} * LoadU16(d.data() + 10) * 4;
    }
    return d.size();  // CP: its pixels are stored as they are; raw: the file
  }

  static std::size_t PicturesBytes(const Pictures& pictures) {
    std::size_t n = 0;
    for (const Picture& p : pictures) n += p.image.byteSize() * 2;
    return n;
  }

  // The number of pictures ReadCP writes for this set, as its header says.
  std::uint32_t CpPictures(const std::vector<std::uint8_t>& d) const {
    if (d.size() < kCpHeader || LoadU16(d.data() + 2) != 4) return 0;
    const auto w = static_cast<std::int32_t>(LoadU32(d.data() + 12));
    const auto h = static_cast<std::int32_t>(LoadU32(d.data() + 16));
    const auto count = static_cast<std::int32_t>(LoadU32(d.data() + 20));
    if (count <= 0 || w < 0 || h < 0) return 0;
    if (std::int64_t{w} * h == 0) {
      return static_cast<std::uint32_t>(std::min(count, options_.limits.maxEmptyPictures));
    }
    const std::uint64_t fit =
        (d.size() - kCpHeader) / (std::uint64_t{4} * std::uint64_t(w) * std::uint64_t(h));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(fit, std::uint64_t(count)));
  }

  void FindRange(EntryPlan& plan, std::uint32_t first, std::uint32_t count) {
    if (!replacements_.AnyIn(first, count)) return;
    for (std::uint32_t k = 0; k < count; ++k) {
      for (Replacement* r : replacements_.Find(first + k, ReplacementKind::Picture)) {
        plan.replacements.push_back(r);
      }
    }
  }

  // Files that name the same picture twice are both refused; returns the
  // replacement for each number that has exactly one.
  static std::vector<Replacement*> Unique(std::vector<Replacement*> reps, EntryPlan& plan,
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
    (void)plan;
    return out;
  }

  // Pictures that depend on decoder state can only be confirmed unchanged.
  void CompareOnly(EntryPlan& owner, EntryKind kind, const Pictures& pictures,
                   const std::vector<Replacement*>& reps) {
    std::vector<ReplacementOutcome> files;
    for (Replacement* r : Unique(reps, owner, files)) {
      const Picture* original = nullptr;
      for (const Picture& p : pictures) {
        if (p.number == r->number) original = &p;
      }
      ReplacementPicture file = ReadPictureFile(r->path, options_.limits.maxPictureBytes);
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
    std::lock_guard lock(mutex_);
    owner.files.insert(owner.files.end(), files.begin(), files.end());
  }

  void Replace(EntryPlan& plan, const ArchiveEntry& entry, const std::vector<std::uint8_t>& data) {
    std::vector<ReplacementOutcome> files;
    std::optional<std::vector<std::uint8_t>> newData =
        plan.kind == EntryKind::Raw ? ReplaceRaw(plan, data, files)
                                    : ReplacePictures(plan, entry, data, files);
    if (newData) Store(plan, std::move(*newData), files);
    std::lock_guard lock(mutex_);
    plan.files.insert(plan.files.end(), files.begin(), files.end());
  }

  std::optional<std::vector<std::uint8_t>> ReplaceRaw(EntryPlan& plan,
                                                      const std::vector<std::uint8_t>& data,
                                                      std::vector<ReplacementOutcome>& files) {
    const std::vector<Replacement*> reps = Unique(plan.replacements, plan, files);
    if (reps.empty()) return std::nullopt;
    const Replacement& r = *reps.front();
    std::string error;
    std::vector<std::uint8_t> bytes = ReadWholeFile(r.path, options_.limits.maxEntryBytes, error);
    if (!error.empty()) {
      files.push_back(
          {r.name, FileStatus::Refused, FormatLine(kRefuseFileUnreadable, error.c_str())});
      return std::nullopt;
    }
    if (bytes == data) {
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
    if (!layout_.groups[plan.listed.group].regular) {
      files.push_back({r.name, FileStatus::Refused, kRefuseIrregularGroup});
      return std::nullopt;
    }
    files.push_back({r.name, FileStatus::Replaced, {}});
    plan.expect.push_back({0, r.path});
    return bytes;
  }

  std::optional<std::vector<std::uint8_t>> ReplacePictures(EntryPlan& plan,
                                                           const ArchiveEntry& entry,
                                                           const std::vector<std::uint8_t>& data,
                                                           std::vector<ReplacementOutcome>& files) {
    const std::vector<Replacement*> reps = Unique(plan.replacements, plan, files);
    DecoderState state;
    Pictures originals;
    try {
      originals = Decode(data, entry, state, options_.limits);
    } catch (const JobError& e) {
      for (Replacement* r : reps) {
        files.push_back(
            {r->name, FileStatus::Refused, FormatLine(kRefuseEntryUnreadable, e.message())});
      }
      return std::nullopt;
    }
    std::vector<Accepted> accepted;
    for (Replacement* r : reps) {
      const std::uint32_t k = r->number - entry.offset;
      if (k >= originals.size()) {
        files.push_back({r->name, FileStatus::Refused, kIgnoreNoEntry});
        continue;
      }
      const Image32& original = originals[k].image;
      ReplacementPicture file = ReadPictureFile(r->path, options_.limits.maxPictureBytes);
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
      const bool resized = pic.width() != original.width() || pic.height() != original.height();
      if (resized && !options_.allowResize) {
        files.push_back({r->name, FileStatus::Refused,
                         FormatLine(kRefuseResize, pic.width(), pic.height(), original.width(),
                                    original.height())});
        continue;
      }
      if (plan.kind != EntryKind::CP &&
          (pic.width() > kMaxCfCxSide || pic.height() > kMaxCfCxSide)) {
        files.push_back({r->name, FileStatus::Refused,
                         FormatLine(kRefuseTooLargeForFormat, pic.width(), pic.height(),
                                    std::string(EntryKindName(plan.kind)).c_str())});
        continue;
      }
      if (plan.kind == EntryKind::CF) {
        if (const std::size_t n = NotOpaque(pic)) {
          files.push_back({r->name, FileStatus::Refused, FormatLine(kRefuseCfAlpha, n)});
          continue;
        }
      }
      accepted.push_back({k, r, std::move(file.image)});
    }

    if (plan.kind == EntryKind::CP) RefusePartialResize(accepted, originals, files);
    if (!accepted.empty() && !layout_.groups[plan.listed.group].regular) {
      for (const Accepted& a : accepted) {
        files.push_back({a.from->name, FileStatus::Refused, kRefuseIrregularGroup});
      }
      accepted.clear();
    }
    if (accepted.empty()) return std::nullopt;

    std::vector<std::uint8_t> out;
    if (plan.kind == EntryKind::CP) {
      const Image32& first = accepted.front().image;
      const bool resized = first.width() != originals.front().image.width() ||
                           first.height() != originals.front().image.height();
      const std::size_t oldBytes = originals.front().image.byteSize();
      out.assign(data.begin(), data.begin() + kCpHeader);
      if (resized) {
        PutU32(out.data() + 12, static_cast<std::uint32_t>(first.width()));
        PutU32(out.data() + 16, static_cast<std::uint32_t>(first.height()));
      }
      std::vector<const Image32*> chosen(originals.size());
      for (std::size_t k = 0; k < originals.size(); ++k) chosen[k] = &originals[k].image;
      for (const Accepted& a : accepted) chosen[a.index] = &a.image;
      for (const Image32* img : chosen)
        out.insert(out.end(), img->pixels(), img->pixels() + img->byteSize());
      // Bytes after the last picture the set holds stay as they were.
      const std::size_t tail = kCpHeader + originals.size() * oldBytes;
      if (tail < data.size())
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(tail), data.end());
    } else {
      const Image32& pic = accepted.front().image;
      std::vector<std::uint8_t> encoded =
          plan.kind == EntryKind::CF ? EncodeCF(pic) : EncodeCX(pic);
      // The header's bytes that the decoder does not read stay as they were.
      std::copy(data.begin(), data.begin() + kCfCxHeader, encoded.begin());
      PutU16(encoded.data() + 8, static_cast<std::uint32_t>(pic.width()));
      PutU16(encoded.data() + 10, static_cast<std::uint32_t>(pic.height()));
      out = std::move(encoded);
    }
    for (const Accepted& a : accepted) {
      files.push_back({a.from->name, FileStatus::Replaced, {}});
      plan.expect.push_back({static_cast<std::uint32_t>(a.index), a.from->path});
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
    std::vector<std::uint8_t> stored(4);
    PutU32(stored.data(), plan.word);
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
    plan.scratchAt = scratch_->Append(stored);
    plan.newLength = static_cast<std::uint32_t>(stored.size());
    plan.changed = true;
  }

  // ---- layout ----

  struct Range {
    std::uint64_t start, end;
    std::size_t group;  // kNoGroup for the index
  };
  static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

  static bool Overlaps(const std::vector<Range>& used, std::uint64_t start, std::uint64_t end,
                       std::size_t except) {
    for (const Range& r : used) {
      if (r.group != except && r.start < end && start < r.end) return true;
    }
    return false;
  }

  void Layout() {
    std::vector<Range> used;
    for (std::size_t g = 0; g < layout_.groups.size(); ++g) {
      const GroupLayout& group = layout_.groups[g];
      if (group.regular) {
        if (group.Length() > 0) used.push_back({group.base, group.base + group.Length(), g});
        continue;
      }
      for (const EntryPlan& p : plans_) {
        if (p.listed.group == g && static_cast<std::int32_t>(p.listed.size) >= 0) {
          used.push_back({p.listed.offset, std::uint64_t{p.listed.offset} + p.OldLength(), g});
        }
      }
    }
    used.push_back({layout_.position, layout_.position + layout_.bytes, kNoGroup});
    if (layout_.refusedAtFirst) used.push_back({kIndexPosition1, kIndexPosition1 + 4, kNoGroup});

    std::vector<std::uint64_t> length(layout_.groups.size(), 0);
    for (const EntryPlan& p : plans_) {
      if (p.changed) changedGroups_.insert(p.listed.group);
      length[p.listed.group] += p.Length();
    }
    std::vector<std::uint64_t> base(layout_.groups.size());
    for (std::size_t g = 0; g < layout_.groups.size(); ++g) base[g] = layout_.groups[g].base;
    std::vector<std::size_t> moving;
    for (std::size_t g : changedGroups_) {
      const std::uint64_t end = base[g] + length[g];
      if (end <= 0xFFFFFFFFu && !Overlaps(used, base[g], end, g)) {
        used.push_back({base[g], end, g});
      } else {
        moving.push_back(g);
      }
    }
    std::uint64_t low = 0, high = source_->Size();
    for (const Range& r : used) {
      if (r.group != kNoGroup && r.start < kIndexPosition2) low = std::max(low, r.end);
      high = std::max(high, r.end);
    }
    for (std::size_t g : moving) {
      if (low <= kIndexPosition2 && low + length[g] <= kIndexPosition2) {
        base[g] = low;
        low += length[g];
      } else {
        base[g] = high;
        high += length[g];
      }
      if (base[g] + length[g] > 0xFFFFFFFFu) throw PackFailure{kFailTooLarge};
    }
    finalSize_ = std::max(source_->Size(), high);
    for (std::size_t g : changedGroups_) finalSize_ = std::max(finalSize_, base[g] + length[g]);

    // New offsets and end values, in list order within each group.
    newEnds_.assign(layout_.groups.size(), {});
    for (std::size_t g = 0; g < layout_.groups.size(); ++g) newEnds_[g] = layout_.groups[g].ends;
    newBase_.resize(layout_.groups.size());
    for (std::size_t g = 0; g < layout_.groups.size(); ++g)
      newBase_[g] = static_cast<std::uint32_t>(base[g]);
    std::vector<std::uint32_t> at(layout_.groups.size(), 0);
    for (EntryPlan& p : plans_) {
      const std::size_t g = p.listed.group;
      if (!changedGroups_.count(g)) {
        p.newOffset = p.listed.offset;
        continue;
      }
      p.newOffset = newBase_[g] + at[g];
      at[g] += p.Length();
      newEnds_[g][p.listed.index] = at[g];
    }
  }

  // ---- write ----

  void Write(NewArchiveFile& out) {
    out.CopySparse(*source_);
    if (finalSize_ > source_->Size()) out.Resize(finalSize_);
    for (const EntryPlan& p : plans_) {
      ThrowIfStopped(options_);
      if (!changedGroups_.count(p.listed.group)) continue;
      if (p.changed) {
        out.Copy(scratch_->source(), p.scratchAt, p.newOffset, p.newLength);
      } else {
        out.Copy(*source_, p.listed.offset, p.newOffset, p.OldLength());
      }
    }
    for (std::size_t g : changedGroups_) {
      const GroupLayout& group = layout_.groups[g];
      out.PutU32(group.recordAt, newBase_[g]);
      for (std::size_t j = 0; j < newEnds_[g].size(); ++j) {
        out.PutU32(group.endTableAt + 4 * j, newEnds_[g][j]);
      }
    }
    out.Close();
  }

  // ---- report ----

  std::string PictureName(std::uint32_t number, bool alpha) const {
    return ImageFileName(number, ChooseFileKind(options_.format, alpha));
  }

  void Report() {
    for (EntryPlan& p : plans_) {
      const bool moved = changedGroups_.count(p.listed.group) && p.newOffset != p.listed.offset;
      if (p.files.empty() && !moved) continue;
      EntryReport r;
      r.kind = p.empty ? "empty" : std::string(EntryKindName(p.kind));
      r.offset = p.listed.offset;
      r.newOffset = moved ? p.newOffset : p.listed.offset;
      r.size = p.listed.size;
      r.newSize = p.changed ? p.newLength - 4 : p.listed.size;
      std::sort(
          p.files.begin(), p.files.end(),
          [](const ReplacementOutcome& a, const ReplacementOutcome& b) { return a.file < b.file; });
      r.files = p.files;
      if (moved && !p.empty) {
        for (std::uint32_t k = 0; k < p.outputs; ++k) {
          if (p.kind == EntryKind::Raw) {
            r.renamed.push_back({RawName(p.listed.offset), RawName(p.newOffset)});
          } else {
            r.renamed.push_back(
                {PictureName(p.listed.offset + k, p.alpha), PictureName(p.newOffset + k, p.alpha)});
          }
        }
      }
      report_.entries.push_back(std::move(r));
    }
  }

  // ---- verify ----

  [[noreturn]] void VerifyFailed(std::uint32_t offset, const std::string& why) {
    throw PackFailure{FormatLine(kFailVerify, ("entry " + RawName(offset)).c_str(), why.c_str())};
  }

  bool SameBytes(ArchiveSource& a, std::uint64_t at, ArchiveSource& b, std::uint64_t bt,
                 std::uint64_t length) {
    std::vector<std::uint8_t> x(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kCompareChunk)));
    std::vector<std::uint8_t> y(x.size());
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCompareChunk));
      a.ReadAt(at + done, std::span(x.data(), n));
      b.ReadAt(bt + done, std::span(y.data(), n));
      if (std::memcmp(x.data(), y.data(), n) != 0) return false;
      done += n;
    }
    return true;
  }

  void Verify(const std::string& path) {
    auto written = FileSource::Open(path);
    if (!written) VerifyFailed(0, FormatLine(kVerifyDecode, kFailOpenOriginal));
    std::vector<ArchiveEntry> entries;
    try {
      ReadIndex(*written, entries, nullptr);
    } catch (const JobError& e) {
      throw PackFailure{FormatLine(kFailVerify, "the index", e.message())};
    }
    if (entries.size() != plans_.size()) {
      throw PackFailure{
          FormatLine(kFailVerify, "the index",
                     FormatLine(kVerifyCount, entries.size(), plans_.size()).c_str())};
    }
    TaskPool pool(threads_, kPoolBytes);
    for (std::size_t i = 0; i < plans_.size(); ++i) {
      ThrowIfStopped(options_);
      const EntryPlan& p = plans_[i];
      const std::uint32_t size = p.Length() - 4;
      if (entries[i].offset != p.newOffset || entries[i].size != size) {
        VerifyFailed(p.listed.offset, kVerifyIndex);
      }
      if (p.empty) continue;
      if (!p.changed) {
        if (!SameBytes(*source_, p.listed.offset, *written, p.newOffset, p.OldLength())) {
          VerifyFailed(p.listed.offset, kVerifyBytes);
        }
        continue;
      }
      const ArchiveEntry entry = entries[i];
      ArchiveSource* back = written.get();
      pool.Submit([this, &p, entry, back] { VerifyReplaced(p, entry, *back); },
                  std::size_t{p.listed.size} * 8 + p.newLength);
    }
    pool.Wait();
  }

  void VerifyReplaced(const EntryPlan& p, const ArchiveEntry& entry, ArchiveSource& written) {
    EntryData data;
    try {
      data = LoadEntry(written, entry, options_.limits);
    } catch (const JobError& e) {
      VerifyFailed(p.listed.offset, FormatLine(kVerifyDecode, e.message()));
    }
    if (ClassifyEntry(data.bytes) != p.kind) VerifyFailed(p.listed.offset, kVerifyPixels);
    if (p.kind == EntryKind::Raw) {
      std::string error;
      const auto bytes =
          ReadWholeFile(p.expect.front().second, options_.limits.maxEntryBytes, error);
      if (!error.empty() || bytes != data.bytes) VerifyFailed(p.listed.offset, kVerifyBytes);
      return;
    }
    DecoderState state;
    Pictures now, before;
    try {
      now = Decode(data.bytes, entry, state, options_.limits);
      const EntryData old = LoadEntry(*source_, {p.listed.offset, p.listed.size}, options_.limits);
      before = Decode(old.bytes, {p.listed.offset, p.listed.size}, state, options_.limits);
    } catch (const JobError& e) {
      VerifyFailed(p.listed.offset, FormatLine(kVerifyDecode, e.message()));
    }
    if (now.size() != before.size()) VerifyFailed(p.listed.offset, kVerifyPixels);
    for (std::size_t k = 0; k < now.size(); ++k) {
      const auto it = std::find_if(p.expect.begin(), p.expect.end(),
                                   [&](const auto& e) { return e.first == k; });
      if (it == p.expect.end()) {
        if (!SamePixels(now[k].image, before[k].image))
          VerifyFailed(p.listed.offset, kVerifyPixels);
        continue;
      }
      const ReplacementPicture file = ReadPictureFile(it->second, options_.limits.maxPictureBytes);
      if (!file.image.valid() || !SamePixels(now[k].image, file.image)) {
        VerifyFailed(p.listed.offset, kVerifyPixels);
      }
    }
  }

  const PackOptions& options_;
  PackReport& report_;
  unsigned threads_;
  std::unique_ptr<FileSource> source_;
  IndexLayout layout_;
  ReplacementSet replacements_;
  std::vector<EntryPlan> plans_;
  std::optional<ScratchFile> scratch_;
  std::mutex mutex_;
  std::set<std::size_t> changedGroups_;
  std::vector<std::uint32_t> newBase_;
  std::vector<std::vector<std::uint32_t>> newEnds_;
  std::uint64_t finalSize_ = 0;
};

}  // namespace

void PackImageArchive(const PackOptions& options, PackReport& report) {
  ImagePacker(options, report).Run();
}

}  // namespace qm
