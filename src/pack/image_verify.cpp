// Reading an image pack's new archive back with the converter's readers.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "archive/entry_loader.h"
#include "base/bytes.h"
#include "base/job_error.h"
#include "base/sha256.h"
#include "pack/image_pack.h"
#include "pack/messages.h"
#include "pack/picture_file.h"

namespace qm {
namespace {

// The numbers an entry's names take: from its offset, NameSpan() of them.
struct NameRange {
  std::uint64_t start, end;
  std::size_t entry;
};

// Which entries' names meet no other entry's.
std::vector<bool> UniqueNames(std::vector<NameRange> ranges, std::size_t count) {
  std::vector<bool> unique(count, true);
  std::sort(ranges.begin(), ranges.end(),
            [](const NameRange& a, const NameRange& b) { return a.start < b.start; });
  std::uint64_t reach = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const bool behind = i > 0 && reach > ranges[i].start;
    const bool ahead = i + 1 < ranges.size() && ranges[i + 1].start < ranges[i].end;
    if (behind || ahead) unique[ranges[i].entry] = false;
    reach = std::max(reach, ranges[i].end);
  }
  return unique;
}

// A picture's size and pixels, as SamePixels compares them.
Sha256Digest DigestOf(const Image32& image) {
  std::uint8_t size[8];
  StoreU32(size, static_cast<std::uint32_t>(image.width()));
  StoreU32(size + 4, static_cast<std::uint32_t>(image.height()));
  Sha256 hash;
  hash.Update(size);
  hash.Update({image.pixels(), image.byteSize()});
  return hash.Finish();
}

std::uint32_t NumberOf(const std::string& name) {
  return static_cast<std::uint32_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
}

class Verifier {
 public:
  explicit Verifier(ImagePack& pack) : pack_(pack), o_(pack.options) {}

  void Run(const std::string& path) {
    auto file = FileSource::Open(path);
    if (!file) Fail(0, FormatSourceLine(kVerifyDecode, WhyUnreadable(path).c_str()));
    StoppableSource written(*file, o_);
    std::vector<ArchiveEntry> entries;
    try {
      ReadIndex(written, entries, nullptr, o_.limits.maxEntryBytes);
    } catch (const JobError& e) {
      throw PackFailure{FormatSourceLine(kFailVerify, kVerifyWhatIndex, e.message())};
    }
    const std::vector<EntryPlan>& plans = pack_.plans;
    if (entries.size() != plans.size()) {
      throw PackFailure{
          FormatSourceLine(kFailVerify, kVerifyWhatIndex,
                           FormatSourceLine(kVerifyCount, entries.size(), plans.size()).c_str())};
    }
    PackTasks tasks(pack_.threads, pack_.budget);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      ThrowIfStopped(o_);
      ReportProgress(o_, plans.size() + i + 1, plans.size());
      const EntryPlan& p = plans[i];
      const std::uint32_t size = p.Length() - 4;
      if (entries[i].offset != p.newOffset || entries[i].size != size) {
        Fail(p.entry.offset, kVerifyIndex);
      }
      if (p.empty) continue;
      if (!p.changed) {
        if (!SameBytes(*pack_.source, p.entry.offset, written, p.newOffset, p.OldLength())) {
          Fail(p.entry.offset, kVerifyBytes);
        }
        continue;
      }
      // The new data, the original's for a set whose other pictures are
      // compared, and the pictures decoded and read.
      const bool withOld = p.expect.size() < p.outputs;
      // Its pictures are compared one at a time.
      const std::size_t picture = p.outputs > 1 ? p.newPictureBytes / p.outputs : p.newPictureBytes;
      const std::size_t bytes = p.newDataLength + (withOld ? p.dataLength : 0) + 3 * picture;
      const ArchiveEntry entry = entries[i];
      tasks.Submit(
          [this, &p, entry, &written, withOld] { CheckReplaced(p, entry, written, withOld); },
          bytes);
    }
    tasks.Wait();
    CheckNames(entries);
  }

 private:
  [[noreturn]] static void Fail(std::uint32_t offset, const std::string& why) {
    throw PackFailure{FormatSourceLine(
        kFailVerify, FormatSourceLine(kVerifyWhatEntry, static_cast<unsigned>(offset)).c_str(),
        why.c_str())};
  }

  void CheckReplaced(const EntryPlan& p, const ArchiveEntry& entry, ArchiveSource& written,
                     bool withOld) {
    ThrowIfStopped(o_);
    EntryData data;
    try {
      data = LoadEntry(written, entry, o_.limits);
    } catch (const JobError& e) {
      Fail(p.entry.offset, FormatSourceLine(kVerifyDecode, e.message()));
    }
    if (ClassifyEntry(data.bytes) != p.kind) Fail(p.entry.offset, kVerifyPixels);
    if (p.kind == EntryKind::Raw) {
      std::string error;
      const auto bytes = ReadWholeFile(p.expect.front().path, o_.limits.maxEntryBytes, error);
      if (!error.empty() || bytes != data.bytes) Fail(p.entry.offset, kVerifyBytes);
      return;
    }
    // Each picture is compared as the decoder writes it and none is kept:
    // a replaced one with its file at once; any other, of a set whose other
    // pictures stay, by its digest with the original's, which is decoded
    // after it (from the state the new entry left, as a conversion goes on).
    const auto replacement = [&p](std::size_t k) {
      return std::find_if(p.expect.begin(), p.expect.end(),
                          [k](const EntryPlan::Expect& e) { return e.picture == k; });
    };
    DecoderState state;
    std::size_t now = 0, before = 0;
    bool same = true;
    std::vector<std::optional<Sha256Digest>> stays;  // by picture, none where a file replaces it
    try {
      DecodeEach(data.bytes, entry, state, o_.limits, [&](std::uint32_t, const Image32& image) {
        const auto it = replacement(now++);
        if (it == p.expect.end()) {
          // Without the original, every picture is a replaced one.
          if (withOld) {
            stays.push_back(DigestOf(image));
          } else {
            same = false;
          }
          return;
        }
        stays.emplace_back();
        if (!same) return;
        const ReplacementPicture file = ReadPictureFile(it->path, o_.limits.maxPictureBytes);
        same = file.image.valid() && SamePixels(image, file.image);
      });
      data = {};
      if (withOld) {
        const ArchiveEntry old = p.entry;
        EntryData original = LoadEntry(*pack_.source, old, o_.limits);
        DecodeEach(original.bytes, old, state, o_.limits, [&](std::uint32_t, const Image32& image) {
          const std::size_t k = before++;
          if (same && k < stays.size() && stays[k]) same = *stays[k] == DigestOf(image);
        });
      }
    } catch (const JobError& e) {
      Fail(p.entry.offset, FormatSourceLine(kVerifyDecode, e.message()));
    }
    if (now != p.outputs || (withOld && before != now)) Fail(p.entry.offset, kVerifyPixels);
    if (!same) Fail(p.entry.offset, kVerifyPixels);
  }

  // The names a conversion of the new archive gives are unique wherever
  // the original's were, and every replaced file comes out under the name
  // the report gives it.
  void CheckNames(const std::vector<ArchiveEntry>& entries) {
    const std::vector<EntryPlan>& plans = pack_.plans;
    std::vector<NameRange> before, after;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const std::uint32_t span = plans[i].NameSpan();
      before.push_back({plans[i].entry.offset, std::uint64_t{plans[i].entry.offset} + span, i});
      after.push_back({entries[i].offset, std::uint64_t{entries[i].offset} + span, i});
    }
    const std::vector<bool> wasUnique = UniqueNames(std::move(before), plans.size());
    const std::vector<bool> isUnique = UniqueNames(std::move(after), plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (wasUnique[i] && !isUnique[i]) {
        Fail(plans[i].entry.offset,
             FormatSourceLine(kVerifyNameShared, RawName(entries[i].offset).c_str()));
      }
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
      for (const EntryPlan::Expect& e : plans[i].expect) {
        const std::uint32_t comesOut = entries[i].offset + e.picture;
        const std::uint32_t reported = ReportedNumber(plans[i], e.file);
        if (comesOut != reported) {
          Fail(plans[i].entry.offset,
               FormatSourceLine(kVerifyNameReport, e.file.c_str(), RawName(comesOut).c_str(),
                                RawName(reported).c_str()));
        }
      }
    }
  }

  // The number of the name the report gives a replaced file: its own, or
  // the new one where the report lists it as renamed.
  std::uint32_t ReportedNumber(const EntryPlan& p, const std::string& file) const {
    const std::uint32_t number = NumberOf(file);
    for (const EntryReport& r : pack_.report.entries) {
      if (r.offset != p.entry.offset) continue;
      for (const auto& [from, to] : r.renamed) {
        if (NumberOf(from) == number) return NumberOf(to);
      }
    }
    return number;
  }

  ImagePack& pack_;
  const PackOptions& o_;
};

}  // namespace

void VerifyImages(ImagePack& pack, const std::string& path) { Verifier(pack).Run(path); }

}  // namespace qm
