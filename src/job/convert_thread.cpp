#include "job/convert_thread.h"

#include <filesystem>
#include <new>

#include "archive/image_archive.h"
#include "archive/voice_archive.h"
#include "job/job_error.h"
#include "job/messages.h"

namespace qm {

std::string_view FileNameOf(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/' || c == ':'; };
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (separator(path[i]) && path[i + 1] != '\\' && path[i + 1] != '/') start = i + 1;
  }
  return path.substr(start);
}

bool HasPrefixIgnoringCase(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(prefix[i])) return false;
  }
  return true;
}

ArchiveKind ArchiveKindOf(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  if (HasPrefixIgnoringCase(name, "Arch")) return ArchiveKind::Image;
  if (HasPrefixIgnoringCase(name, "Voice")) return ArchiveKind::Voice;
  return ArchiveKind::Unsupported;
}

std::uint32_t ConvertThread(ConvertJob& job) {
  return ConvertThread(job, [](const std::string& path) -> std::unique_ptr<ArchiveSource> {
    return FileSource::Open(path);
  });
}

std::uint32_t ConvertThread(ConvertJob& job, const SourceOpener& open) {
  std::unique_ptr<ArchiveSource> archive;
  const char* failure = nullptr;
  std::string message;
  try {
    std::error_code ec;
    if (job.dstDir.empty()) ThrowJobError(kMsgDestinationFolder);
    std::filesystem::current_path(job.dstDir, ec);
    if (ec) ThrowJobError(kMsgDestinationFolder);

    archive = open(job.srcPath);
    if (!archive) ThrowJobError(kMsgSourceFile);

    std::uint32_t result = JOB_DONE;
    switch (ArchiveKindOf(job.srcPath)) {
      case ArchiveKind::Image: result = ExtractArch(*archive, job); break;
      case ArchiveKind::Voice: result = ExtractVoice(*archive, job); break;
      case ArchiveKind::Unsupported: ThrowJobError(kMsgUnsupportedFile);
    }
    archive.reset();
    return result;
  } catch (const JobError& error) {
    message = error.message();
  } catch (const std::bad_alloc&) {
    failure = kMsgOutOfMemory;
  } catch (...) {
    failure = kMsgInternal;
  }
  // The archive is closed before the message is logged, on every way out.
  archive.reset();
  AddLog(job, kLogMessage, failure ? failure : message.c_str());
  return JOB_FAILED;
}

}  // namespace qm
