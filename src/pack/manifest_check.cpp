#include "pack/manifest_check.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "archive/archive_kind.h"
#include "archive/archive_source.h"
#include "archive/image_archive.h"
#include "base/job_error.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "codec/decoder_state.h"
#include "pack/archive_file.h"
#include "pack/messages.h"
#include "pack/pack.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The limits the conversion ran with, as `convert --max-memory` sets them.
Limits LimitsOf(const ManifestOptions& options) {
  const std::size_t mib = std::clamp<std::size_t>(options.maxMemoryMiB, 1, std::size_t{1} << 20);
  Limits limits;
  limits.maxEntryBytes = mib << 20;
  limits.maxPictureBytes = mib << 20;
  limits.maxHeldBytes = mib << 20;
  return limits;
}

unsigned long long Ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

std::string Hex(const std::optional<Sha256Digest>& digest) {
  return digest ? DigestHex(*digest) : std::string("unknown");
}

// Reads the manifest at `path`: false when there is none; throws PackFailure
// when there is one that cannot be read.
bool ReadManifestFile(const std::string& dir, const std::string& path, Manifest& manifest) {
  const auto fail = [&](const std::string& why) {
    throw PackFailure{FormatSourceLine(kFailManifestUnreadable, dir.c_str(), why.c_str())};
  };
  int error = 0;
  const platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) {
    // No folder at all is the packer's to report.
    if (error == ENOENT || error == ENOTDIR) return false;
    fail(platform::ErrorText(error));
  }
  const std::uint64_t size = file.Size(error);
  if (error) fail(platform::ErrorText(error));
  if (size > kMaxManifestBytes) {
    fail(FormatSourceLine("larger than %llu MiB", Ull(kMaxManifestBytes >> 20)));
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  const platform::IoResult read =
      file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (read.error || read.bytes != text.size())
    fail(platform::ErrorText(read.error ? read.error : EIO));
  std::string why;
  if (!ParseManifest(text, manifest, why)) fail(why);
  return true;
}

// Whether the file at `path` is `archive` (its size first, its digest only
// when the sizes agree). `found` describes what stands there otherwise.
bool IsArchive(const std::string& path, const ManifestArchive& archive, std::string& found) {
  int error = 0;
  std::uint64_t size = 0;
  {
    const platform::File file = platform::OpenForReading(path, error);
    if (!file.is_open()) {
      found = error == ENOENT ? std::string()
                              : FormatSourceLine(kEarlierUnreadable, path.c_str(),
                                                 platform::ErrorText(error).c_str());
      return false;
    }
    size = file.Size(error);
  }
  std::optional<Sha256Digest> digest;
  if (!error && size == archive.size) {
    Sha256Digest d{};
    if (!HashFile(path, d, size, error)) {
      found =
          FormatSourceLine(kEarlierUnreadable, path.c_str(), platform::ErrorText(error).c_str());
      return false;
    }
    if (archive.sha256 && d == *archive.sha256) return true;
    digest = d;
  }
  found = FormatSourceLine(kEarlierDiffers, path.c_str(), Ull(size), Hex(digest).c_str());
  return false;
}

// Where an earlier archive is looked for: the path convert was given (a
// relative one from the working directory), then a file of its name beside
// the original.
std::vector<std::string> PlacesOf(const ManifestArchive& archive, const std::string& original) {
  std::vector<std::string> places;
  if (!archive.path.empty()) places.push_back(archive.path);
  const fs::path beside = PathFromUtf8(original).parent_path() / PathFromUtf8(archive.name);
  places.push_back(PathToUtf8(beside));
  std::error_code ec;
  if (places.size() == 2 && fs::equivalent(PathFromUtf8(places[0]), beside, ec)) {
    places.pop_back();
  }
  return places;
}

std::string FindEarlierArchive(const ManifestArchive& archive, const std::string& original) {
  std::string tried, found;
  for (const std::string& place : PlacesOf(archive, original)) {
    std::string why;
    if (IsArchive(place, archive, why)) return place;
    if (found.empty()) found = why;
    tried += (tried.empty() ? "" : ", ") + place;
  }
  if (found.empty()) found = FormatSourceLine(kEarlierNotFound, tried.c_str());
  throw PackFailure{FormatSourceLine(kFailEarlierArchive, archive.name.c_str(), Ull(archive.size),
                                     Hex(archive.sha256).c_str(), found.c_str())};
}

// An output that takes every file and writes nothing: the replay only
// wants what the decoders leave in their state.
class DiscardOutput final : public FileOutput {
 public:
  explicit DiscardOutput(const PackOptions& options) : options_(options) {}
  WriteResult Write(const std::string&, const FileContent&) override {
    ThrowIfStopped(options_);
    return WriteResult{true, 0, nullptr};
  }

 private:
  const PackOptions& options_;
};

}  // namespace

std::shared_ptr<const FolderManifest> CheckReplacementsFolder(const PackOptions& options,
                                                              PackReport& report) {
  const std::string path =
      PathToUtf8(PathFromUtf8(options.replacements) / PathFromUtf8(kManifestName));
  auto checked = std::make_shared<FolderManifest>();
  Manifest& manifest = checked->manifest;
  if (!ReadManifestFile(options.replacements, path, manifest)) {
    report.warnings.push_back(kWarnNoManifest);
    return nullptr;
  }

  // The original first: a folder of another archive is refused before
  // anything else is read. An original that cannot be opened is left to the
  // packer, which says why.
  int error = 0;
  std::uint64_t size = 0;
  {
    const platform::File file = platform::OpenForReading(options.original, error);
    if (!file.is_open()) return nullptr;
    size = file.Size(error);
  }
  std::string digestPart;
  bool same = !error && size == manifest.archive.size;
  if (same) {
    Sha256Digest digest{};
    if (!HashFile(options.original, digest, size, error)) {
      throw PackFailure{FormatSourceLine(kFailManifestUnreadable, options.replacements.c_str(),
                                         platform::ErrorText(error).c_str())};
    }
    same = manifest.archive.sha256 && digest == *manifest.archive.sha256;
    digestPart = ", SHA-256 " + DigestHex(digest).substr(0, 12) + "...";
  }
  if (!same) {
    const ManifestArchive& from = manifest.archive;
    throw PackFailure{FormatSourceLine(kFailOtherArchive, options.replacements.c_str(),
                                       from.name.c_str(), Ull(from.size), Hex(from.sha256).c_str(),
                                       Ull(size), digestPart.c_str(), from.name.c_str())};
  }

  // Voice archives and archives the conversion could not read carry no
  // decoder state; the others must be found as they were.
  for (const ManifestArchive& earlier : manifest.before) {
    if (ArchiveKindOf(earlier.name) != ArchiveKind::Image || !earlier.sha256 ||
        earlier.result == "not read") {
      continue;
    }
    checked->replay.push_back(FindEarlierArchive(earlier, options.original));
  }
  checked->limits = LimitsOf(manifest.options);
  for (const ManifestFile& f : manifest.files) {
    if (f.sha256) checked->written[f.name] = *f.sha256;
  }
  return checked;
}

void ReplayEarlierArchives(const PackOptions& options, DecoderState& state) {
  if (!options.manifest) return;
  for (const std::string& path : options.manifest->replay) {
    ThrowIfStopped(options);
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    if (!source) {
      throw PackFailure{FormatSourceLine(kEarlierUnreadable, path.c_str(), kFailOpenOriginal)};
    }
    DiscardOutput discard(options);
    ConvertJob job;
    job.output = &discard;
    job.decoderState = &state;
    job.limits = options.manifest->limits;
    job.trace = nullptr;
    job.jobs = 1;
    // A job error ended that archive's conversion where it ends the replay,
    // and the next archive started from the state it left.
    try {
      ExtractArch(*source, job);
    } catch (const JobError&) {
    } catch (const std::bad_alloc&) {
    }
  }
}

bool KnownUntouched(const PackOptions& options, Replacement& replacement) {
  if (replacement.untouched) return *replacement.untouched;
  bool same = false;
  if (options.manifest) {
    const auto it = options.manifest->written.find(replacement.name);
    if (it != options.manifest->written.end()) {
      Sha256Digest digest{};
      std::uint64_t size = 0;
      int error = 0;
      same = HashFile(replacement.path, digest, size, error) && digest == it->second;
    }
  }
  replacement.untouched = same;
  return same;
}

}  // namespace qm
