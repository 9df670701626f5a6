#include "run/convert_thread.h"

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "archive/archive_kind.h"
#include "archive/image_archive.h"
#include "archive/voice_archive.h"
#include "base/folder_output.h"
#include "base/job_error.h"
#include "base/memory_budget.h"
#include "base/messages.h"
#include "base/pooled_threads.h"
#include "base/utf8_path.h"
#include "run/pool_stage.h"

namespace qm {

std::uint32_t ConvertThread(ConvertJob& job) {
  return ConvertThread(job, [](const std::string& path) -> std::unique_ptr<ArchiveSource> {
    return FileSource::Open(path);
  });
}

std::string SourcePathFor(const ConvertJob& job) {
  // A relative source path is looked for in the destination folder.
  if (job.srcPath.empty()) return job.srcPath;
  return PathToUtf8(PathFromUtf8(job.dstDir) / PathFromUtf8(job.srcPath));
}

std::uint32_t ConvertThread(ConvertJob& job, const SourceOpener& open) {
  job.files.written.store(0, std::memory_order_relaxed);
  job.files.failed.store(0, std::memory_order_relaxed);
  job.files.skipped.store(0, std::memory_order_relaxed);
  // The destination folder is opened first; a job that brings an output of
  // its own still needs a folder that can be entered. It lives until the
  // stage is gone, since releasing a file renames it there.
  const std::unique_ptr<FolderOutput> folder = FolderOutput::Open(job.dstDir);
  FileOutput* const givenOutput = job.output;
  if (folder && !job.output) job.output = folder.get();

  // Every file and line of the run passes through one stage; with more than
  // one thread, files are written on a pool while lines keep their order.
  DirectStage direct(job);
  // On several threads, what loaders, the decoder and the pool hold
  // together is counted against one budget; one thread holds one entry and
  // one picture at a time and needs none.
  std::optional<MemoryBudget> budget;
  std::optional<PoolStage> pool;
  const unsigned threads = ThreadsFor(job.jobs);
  if (folder && threads > 1) {
    budget.emplace(job.limits.maxHeldBytes);
    job.limits.budget = &*budget;
    try {
      pool.emplace(job, threads);
    } catch (const std::system_error&) {
      // No threads to be had: the conversion runs on this one.
      job.limits.budget = nullptr;
    }
  }
  job.stage = pool ? static_cast<OutputStage*>(&*pool) : &direct;
  job.loadAhead = pool.has_value();
  struct Detach {
    ConvertJob& job;
    FileOutput* output;
    ~Detach() {
      job.stage = nullptr;
      job.loadAhead = false;
      job.limits.budget = nullptr;
      job.output = output;
    }
  } detach{job, givenOutput};

  std::unique_ptr<ArchiveSource> archive;
  const char* failure = nullptr;
  try {
    if (!folder) ThrowJobError(kMsgDestinationFolder);

    archive = open(SourcePathFor(job));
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
  } catch (...) {
    failure = FailureMessage();
  }
  // Everything handed over before the error is finished and logged, the
  // archive is closed, and the message is the last line. A write error
  // still pending belongs to a file handed over before the error caught
  // here, so it is the one that ended the job.
  try {
    job.stage->Drain();
  } catch (...) {
    failure = FailureMessage();
  }
  archive.reset();
  AddLog(job, kLogMessage, failure);
  try {
    job.stage->Drain();
  } catch (...) {
    // Nothing is handed over after the message.
  }
  return JOB_FAILED;
}

}  // namespace qm
