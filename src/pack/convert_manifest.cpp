#include "pack/convert_manifest.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>

#include "base/folder_output.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/utf8_path.h"

namespace qm {

const char* ManifestFormatName(std::int32_t format) {
  switch (format) {
    case OutputBmp:
      return "bmp";
    case OutputPngForAlpha:
      return "png-alpha";
    default:
      return "png";
  }
}

ArchiveManifest::ArchiveManifest(const ManifestOptions& options, const std::string& given,
                                 const std::string& absolute, std::vector<ManifestArchive> earlier)
    : absolute_(absolute) {
  manifest_.archive.name = PathToUtf8(PathFromUtf8(given).filename());
  manifest_.archive.path = given;
  manifest_.before = std::move(earlier);
  manifest_.options = options;
  // Reading the archive once more costs a conversion no time when it runs
  // beside it; its pages are in the cache by then, or soon.
  try {
    hasher_ = std::thread([this] { Hash(); });
  } catch (const std::system_error&) {
    // No thread to be had: Finish() hashes it.
  }
}

void ArchiveManifest::Hash() {
  int error = 0;
  try {
    hashed_ = HashFile(absolute_, digest_, size_, error);
  } catch (const std::bad_alloc&) {
    hashed_ = false;
  }
  tried_ = true;
}

ArchiveManifest::~ArchiveManifest() {
  if (hasher_.joinable()) hasher_.join();
}

void ArchiveManifest::Add(const FileReport& report) {
  ManifestFile file;
  file.name = report.name;
  file.entry = report.facts.origin.entry;
  file.offset = report.facts.origin.offset;
  file.kind = report.facts.origin.kind;
  file.width = report.facts.width;
  file.height = report.facts.height;
  switch (report.outcome) {
    case FileOutcome::Written:
      file.outcome = "written";
      if (report.sha256) file.sha256 = *report.sha256;
      break;
    case FileOutcome::Failed:
      file.outcome = "failed";
      file.reason = report.reason;
      break;
    case FileOutcome::Skipped:
      file.outcome = "skipped";
      break;
  }
  manifest_.files.push_back(std::move(file));
}

const ManifestArchive& ArchiveManifest::Finish(std::uint32_t result, const std::string& message,
                                               const std::string& meaning) {
  if (hasher_.joinable()) hasher_.join();
  if (!tried_) Hash();
  ManifestArchive& archive = manifest_.archive;
  if (hashed_) {
    archive.size = size_;
    archive.sha256 = digest_;
  }
  manifest_.complete = result == JOB_DONE;
  switch (result) {
    case JOB_DONE:
      archive.result = "done";
      break;
    case JOB_ABORTED:
      archive.result = "stopped";
      break;
    default:
      // A job that ended before it read the archive decoded nothing.
      archive.result = message == kMsgDestinationFolder || message == kMsgSourceFile ||
                               message == kMsgUnsupportedFile
                           ? "not read"
                           : "failed";
      manifest_.error = meaning;
      break;
  }
  manifest_.result = archive.result;
  return archive;
}

std::string ArchiveManifest::WriteInto(const std::string& folder) const {
  const std::string text = ManifestJson(manifest_);
  const auto output = FolderOutput::Open(folder);
  if (!output) {
    int error = 0;
    platform::Folder::Open(folder, error);
    return error ? platform::ErrorText(error) : std::string();
  }
  errno = 0;
  const auto file = output->CreateFile(kManifestName);
  if (!file) return platform::ErrorText(errno ? errno : EIO);
  const bool wrote =
      file->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (file->Close() && wrote) return {};
  return platform::ErrorText(file->error() ? file->error() : EIO);
}

}  // namespace qm
