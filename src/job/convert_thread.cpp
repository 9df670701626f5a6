#include "job/convert_thread.h"

#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "archive/image_archive.h"
#include "archive/voice_archive.h"
#include "job/job_error.h"
#include "job/messages.h"
#include "job/output_stage.h"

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

unsigned ThreadsFor(const ConvertJob& job) {
  if (job.jobs != 0) return job.jobs;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware ? hardware : 1;
}

std::uint32_t ConvertThread(ConvertJob& job, const SourceOpener& open) {
  // Every file and line of the run passes through one stage; with more than
  // one thread, files are written on a pool while lines keep their order.
  DirectStage direct(job.logList);
  std::optional<PoolStage> pool;
  const unsigned threads = ThreadsFor(job);
  if (threads > 1) {
    try {
      // A file written after the one whose write ended the job is removed
      // again, as it would never have been written on one thread.
      pool.emplace(job.logList, job.pause, threads,
                   [&job](const std::string& name) { job.Output().Discard(name); });
    } catch (const std::system_error&) {
      // No threads to be had: the conversion runs on this one.
    }
  }
  job.stage = pool ? static_cast<OutputStage*>(&*pool) : &direct;
  struct Detach {
    ConvertJob& job;
    ~Detach() { job.stage = nullptr; }
  } detach{job};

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
      case ArchiveKind::Image:
        result = ExtractArch(*archive, job);
        break;
      case ArchiveKind::Voice:
        result = ExtractVoice(*archive, job);
        break;
      case ArchiveKind::Unsupported:
        ThrowJobError(kMsgUnsupportedFile);
    }
    // Files still being written may read from the archive.
    job.stage->Drain();
    archive.reset();
    return result;
  } catch (const JobError& error) {
    message = error.message();
  } catch (const std::bad_alloc&) {
    failure = kMsgOutOfMemory;
  } catch (...) {
    failure = kMsgInternal;
  }
  // Everything handed over before the error is finished and logged, the
  // archive is closed, and the message is the last line. A write error
  // still pending belongs to a file handed over before the error caught
  // here, so it is the one that ended the job.
  try {
    job.stage->Drain();
  } catch (const JobError& error) {
    message = error.message();
    failure = nullptr;
  } catch (const std::bad_alloc&) {
    failure = kMsgOutOfMemory;
  } catch (...) {
    failure = kMsgInternal;
  }
  archive.reset();
  AddLog(job, kLogMessage, failure ? failure : message.c_str());
  try {
    job.stage->Drain();
  } catch (...) {
    // Nothing is handed over after the message.
  }
  return JOB_FAILED;
}

}  // namespace qm
