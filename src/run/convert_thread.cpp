#include "run/convert_thread.h"

#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "archive/archive_kind.h"
#include "archive/image_archive.h"
#include "archive/voice_archive.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "run/disk_output.h"
#include "run/pool_stage.h"

namespace qm {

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
  OutputSink* const givenOutput = job.output;
  if (!job.output) job.output = &DiskOutput();
  struct Detach {
    ConvertJob& job;
    OutputSink* output;
    ~Detach() {
      job.stage = nullptr;
      job.output = output;
    }
  } detach{job, givenOutput};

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
