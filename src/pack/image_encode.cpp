// The tasks of an image pack's plan: comparing replacements with the
// original's pictures, and re-encoding the entries they change.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "archive/entry_loader.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "pack/image_pack.h"
#include "pack/messages.h"
#include "pack/picture_file.h"

namespace qm {
namespace {

constexpr int kDeflateLevel = 6;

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

// Warnings about replacement files, by file: they stand only for files
// that are taken.
using Warnings = std::vector<std::pair<std::string, std::string>>;

// A replacement picture taken for picture `index` of its entry.
struct Accepted {
  std::size_t index;
  Replacement* from;
  Image32 image;
};

class Encoder {
 public:
  explicit Encoder(ImagePack& pack) : pack_(pack), o_(pack.options) {}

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
            {r->name, FileStatus::Refused, FormatSourceLine(kRefuseDuplicate, other.c_str())});
      }
    }
    return out;
  }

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
        files.push_back({r->name, FileStatus::Refused,
                         FormatSourceLine(kRefuseUnreadable, file.error.c_str())});
      } else if (original && SameAsOriginal(original->image, file)) {
        files.push_back({r->name, FileStatus::Unchanged, {}});
      } else {
        files.push_back({r->name, FileStatus::Refused,
                         kind == EntryKind::MC ? kRefuseCbFrame : kRefusePixelBlock});
      }
    }
    std::lock_guard lock(pack_.mutex);
    owner.files.insert(owner.files.end(), files.begin(), files.end());
  }

  void Replace(EntryPlan& plan, const ArchiveEntry& entry, HeldEntry data) {
    ThrowIfStopped(o_);
    std::vector<ReplacementOutcome> files;
    Warnings warnings;
    std::optional<std::vector<std::uint8_t>> newData =
        plan.kind == EntryKind::Raw ? ReplaceRaw(plan, data, files)
                                    : ReplacePictures(plan, entry, data, files, warnings);
    data.Release();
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

  std::optional<std::vector<std::uint8_t>> ReplaceRaw(EntryPlan& plan, HeldEntry& held,
                                                      std::vector<ReplacementOutcome>& files) {
    const std::span<const std::uint8_t> data = held.bytes;
    const std::vector<Replacement*> reps = Unique(plan.replacements, files);
    if (reps.empty()) return std::nullopt;
    const Replacement& r = *reps.front();
    std::string error;
    std::vector<std::uint8_t> bytes = ReadWholeFile(r.path, o_.limits.maxEntryBytes, error);
    if (!error.empty()) {
      files.push_back(
          {r.name, FileStatus::Refused, FormatSourceLine(kRefuseFileUnreadable, error.c_str())});
      return std::nullopt;
    }
    if (bytes.size() == data.size() && std::equal(bytes.begin(), bytes.end(), data.begin())) {
      files.push_back({r.name, FileStatus::Unchanged, {}});
      return std::nullopt;
    }
    held.Release();
    if (bytes.empty()) {
      files.push_back({r.name, FileStatus::Refused, kRefuseEmptyRaw});
      return std::nullopt;
    }
    const EntryKind now = ClassifyEntry(bytes);
    if (now != EntryKind::Raw) {
      files.push_back({r.name, FileStatus::Refused,
                       FormatSourceLine(kRefuseRawKind, std::string(EntryKindName(now)).c_str())});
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

  // What one replacement comes to once its picture has been decoded: an
  // outcome for the report, or a picture taken (with a warning, maybe).
  struct Judged {
    std::optional<ReplacementOutcome> outcome;
    std::optional<std::pair<std::string, std::string>> warning;
    bool taken = false;
    Image32 image;
  };

  // The checks of one replacement against the original picture it names.
  Judged Judge(const EntryPlan& plan, const Image32& original, const Replacement& r) const {
    Judged j;
    ReplacementPicture file = ReadPictureFile(r.path, o_.limits.maxPictureBytes);
    if (!file.image.valid()) {
      j.outcome = {r.name, FileStatus::Refused,
                   FormatSourceLine(kRefuseUnreadable, file.error.c_str())};
      return j;
    }
    const Image32& pic = file.image;
    if (SameAsOriginal(original, file)) {
      j.outcome = {r.name, FileStatus::Unchanged, {}};
      return j;
    }
    if (pic.width() != original.width() || pic.height() != original.height()) {
      if (!o_.allowResize || pic.width() == 0 || pic.height() == 0) {
        j.outcome = {r.name, FileStatus::Refused,
                     FormatSourceLine(kRefuseResize, static_cast<long long>(pic.width()),
                                      static_cast<long long>(pic.height()),
                                      static_cast<long long>(original.width()),
                                      static_cast<long long>(original.height()))};
        return j;
      }
    }
    if (plan.kind == EntryKind::CF) {
      if (const AlphaCount n = NotOpaque(pic); n.count > 0) {
        j.outcome = {r.name, FileStatus::Refused,
                     n.count == 1 ? FormatSourceLine(kRefuseCfAlphaOne, n.x, n.y)
                                  : FormatSourceLine(kRefuseCfAlpha, n.count, n.x, n.y)};
        return j;
      }
    }
    if (plan.kind != EntryKind::CF && NotOpaque(original).count > 0 && NotOpaque(pic).count == 0) {
      j.warning = {r.name, FormatSourceLine(kWarnAlphaDropped, r.name.c_str())};
    }
    j.taken = true;
    j.image = std::move(file.image);
    return j;
  }

  std::optional<std::vector<std::uint8_t>> ReplacePictures(EntryPlan& plan,
                                                           const ArchiveEntry& entry,
                                                           HeldEntry& held,
                                                           std::vector<ReplacementOutcome>& files,
                                                           Warnings& warnings) {
    const std::span<const std::uint8_t> data = held.bytes;
    const std::vector<Replacement*> reps = Unique(plan.replacements, files);
    // Each replacement is judged against its picture as the decoder writes
    // it, and no original picture is kept: a set's new data begin as the
    // original pictures one after another, and the pictures taken are
    // written over them afterwards. The judgements wait in the
    // replacements' order, the order the report and warnings follow.
    const bool set = plan.kind == EntryKind::CP;
    std::vector<std::uint8_t> out;
    if (set && data.size() >= cp::kHeaderBytes) {
      out.reserve(data.size());
      out.assign(data.begin(), data.begin() + cp::kHeaderBytes);
    }
    std::vector<Judged> judged(reps.size());
    std::uint32_t count = 0;
    std::int32_t oldWidth = 0, oldHeight = 0;
    std::size_t oldBytes = 0;
    DecoderState state;
    try {
      DecodeEach(data, entry, state, o_.limits, [&](std::uint32_t, const Image32& original) {
        const std::uint32_t k = count++;
        if (k == 0) {
          oldWidth = original.width();
          oldHeight = original.height();
          oldBytes = original.byteSize();
        }
        if (set) out.insert(out.end(), original.pixels(), original.pixels() + original.byteSize());
        for (std::size_t i = 0; i < reps.size(); ++i) {
          if (reps[i]->number - entry.offset != k) continue;
          ThrowIfStopped(o_);
          judged[i] = Judge(plan, original, *reps[i]);
        }
      });
    } catch (const JobError& e) {
      for (Replacement* r : reps) {
        files.push_back(
            {r->name, FileStatus::Refused, FormatSourceLine(kRefuseEntryUnreadable, e.message())});
      }
      return std::nullopt;
    }
    std::vector<Accepted> accepted;
    for (std::size_t i = 0; i < reps.size(); ++i) {
      Replacement* r = reps[i];
      const std::uint32_t k = r->number - entry.offset;
      if (k >= count) {
        files.push_back({r->name, FileStatus::Refused, kIgnoreNoEntry});
        continue;
      }
      Judged& j = judged[i];
      if (!j.taken) {
        files.push_back(std::move(*j.outcome));
        continue;
      }
      if (j.warning) warnings.push_back(std::move(*j.warning));
      accepted.push_back({k, r, std::move(j.image)});
    }

    if (set) RefusePartialResize(accepted, count, oldWidth, oldHeight, files);
    if (!accepted.empty() && !pack_.layout.Regular(pack_.layout.groups[plan.group])) {
      for (const Accepted& a : accepted) {
        files.push_back({a.from->name, FileStatus::Refused, kRefuseIrregularGroup});
      }
      accepted.clear();
    }
    if (accepted.empty()) return std::nullopt;

    if (set) {
      const Image32& first = accepted.front().image;
      StoreCPSize(out.data(), first.width(), first.height());
      const bool oldSize = std::all_of(accepted.begin(), accepted.end(), [&](const Accepted& a) {
        return a.image.width() == oldWidth && a.image.height() == oldHeight;
      });
      if (oldSize) {
        // Every picture taken has the set's size: each over its original.
        for (const Accepted& a : accepted) {
          std::memcpy(out.data() + cp::kHeaderBytes + a.index * oldBytes, a.image.pixels(),
                      oldBytes);
        }
      } else {
        // A new size: every picture of the set was taken at it (and the
        // last file taken for a picture stands, as where none is resized).
        std::vector<const Image32*> chosen(count);
        for (const Accepted& a : accepted) chosen[a.index] = &a.image;
        out.resize(cp::kHeaderBytes);
        for (const Image32* img : chosen)
          out.insert(out.end(), img->pixels(), img->pixels() + img->byteSize());
      }
      // Bytes after the last picture the set holds stay as they were.
      const std::size_t tail = cp::kHeaderBytes + std::size_t{count} * oldBytes;
      if (tail < data.size())
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(tail), data.end());
      held.Release();
      plan.newPictureBytes = out.size() - cp::kHeaderBytes;
    } else {
      // The header's bytes that the decoder does not read stay as they were;
      // the rest of the entry's data goes before the picture is encoded.
      std::array<std::uint8_t, cfcx::kHeaderBytes> header{};
      std::copy_n(data.begin(), header.size(), header.begin());
      held.Release();
      const Image32& pic = accepted.front().image;
      std::vector<std::uint8_t> encoded =
          plan.kind == EntryKind::CF ? EncodeCF(pic) : EncodeCX(pic);
      std::copy(header.begin(), header.end(), encoded.begin());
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
  static void RefusePartialResize(std::vector<Accepted>& accepted, std::uint32_t count,
                                  std::int32_t oldWidth, std::int32_t oldHeight,
                                  std::vector<ReplacementOutcome>& files) {
    if (count == 0) return;
    std::set<std::size_t> resizedAt;
    bool allSame = true;
    const Image32* size = nullptr;
    for (const auto& a : accepted) {
      if (a.image.width() == oldWidth && a.image.height() == oldHeight) continue;
      resizedAt.insert(a.index);
      if (!size) size = &a.image;
      allSame = allSame && a.image.width() == size->width() && a.image.height() == size->height();
    }
    if (resizedAt.empty()) return;
    if (allSame && resizedAt.size() == count) return;
    for (auto it = accepted.begin(); it != accepted.end();) {
      files.push_back({it->from->name, FileStatus::Refused,
                       FormatSourceLine(kRefuseCpSize, static_cast<int>(count))});
      it = accepted.erase(it);
    }
  }

  // The compression word and the body, stored as they are or deflated (the
  // new data then let go at once), go into the scratch file as one run.
  void Store(EntryPlan& plan, std::vector<std::uint8_t> newData,
             std::vector<ReplacementOutcome>& files) {
    std::uint8_t word[kCompressionWordBytes];
    StoreU32(word, plan.word);
    const std::size_t dataLength = newData.size();
    std::vector<std::uint8_t> body = std::move(newData);
    if (plan.word != 0) body = Deflate(body);
    const std::uint64_t stored = std::uint64_t{sizeof word} + body.size();
    if (stored > 0x7FFFFFFFu) {
      for (ReplacementOutcome& f : files) {
        if (f.status == FileStatus::Replaced) f = {f.file, FileStatus::Refused, kRefuseTooLarge};
      }
      plan.expect.clear();
      return;
    }
    plan.newDataLength = dataLength;
    plan.scratchAt = pack_.scratch->Append({word, body});
    plan.newLength = static_cast<std::uint32_t>(stored);
    plan.changed = true;
  }

 private:
  ImagePack& pack_;
  const PackOptions& o_;
};

}  // namespace

void CompareFrames(ImagePack& pack, EntryPlan& owner, EntryKind kind, const Pictures& pictures,
                   const std::vector<Replacement*>& reps) {
  Encoder(pack).CompareOnly(owner, kind, pictures, reps);
}

void ReplaceEntry(ImagePack& pack, EntryPlan& plan, const ArchiveEntry& entry, HeldEntry data) {
  Encoder(pack).Replace(plan, entry, std::move(data));
}

}  // namespace qm
