#include "cli/convert_command.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/convert_job.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "browse/selection.h"
#include "cli/convert_manifest.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/output_folders.h"
#include "cli/reasons.h"
#include "run/convert_thread.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;

// How often the counter is drawn and the stop signal looked at.
constexpr auto kTick = std::chrono::milliseconds(50);

// Runs the job on a worker thread, drawing the counter and passing a stop
// request on until it ends.
std::uint32_t RunJob(ConvertJob& job, const std::string& label, Console& console,
                     StopRequest& stop) {
  // From here on a stop request sets the abort flag itself; the loop below
  // covers one that came before.
  stop.abort.store(&job.abort);
  struct Unpublish {
    StopRequest& stop;
    ~Unpublish() { stop.abort.store(nullptr); }
  } unpublish{stop};
  // The end of the job wakes the loop at once: a tick's sleep after the
  // last file would be a good part of a short conversion.
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  std::uint32_t result = JOB_FAILED;
  std::thread worker([&] {
    result = ConvertThread(job);
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    ended.notify_one();
  });
  std::unique_lock lock(mutex);
  while (!finished) {
    lock.unlock();
    if (stop.signal.load() != 0) job.abort.store(true);
    console.ShowCounter(label, job.current.load(), job.total.load());
    lock.lock();
    ended.wait_for(lock, kTick, [&] { return finished; });
  }
  lock.unlock();
  worker.join();
  console.ClearCounter();
  return result;
}

// The folder an archive's files go into, created when missing. Returns the
// system's reason when it cannot be made; `created` tells whether this call
// made it.
std::string MakeFolder(const std::string& folder, bool& created) {
  if (const int error = platform::MakeFolders(folder, created)) return platform::ErrorText(error);
  return FolderReason(folder);
}

// The settings every job of the run shares; the paths are set per archive.
void SetUpJob(ConvertJob& job, const ConvertOptions& options, Console& console) {
  job.trace = nullptr;
  if (!options.quiet) {
    job.trace = console.LineStream();
    if (!job.trace) job.trace = stdout;
  }
  job.format = static_cast<OutputFormat>(options.format);
  job.overwrite = options.skipExisting ? Overwrite::SkipExisting : Overwrite::Replace;
  job.pngLevel = options.level;
  job.jobs = options.jobs;
  ApplyMaxMemory(options.maxMemoryMiB, job.limits);
}

// One line on standard error saying why the job of `archive` failed: the
// folder that could not be made, or the system's reason behind the job's
// message (its last log line).
void ExplainFailedJob(const ConvertJob& job, const std::string& archive, const std::string& folder,
                      const std::string& folderError, const std::string& message,
                      Console& console) {
  if (!folderError.empty()) {
    console.Err(FormatLine(kDiagFolder, archive.c_str(), folder.c_str(), folderError.c_str()));
    return;
  }
  std::string reason;
  if (message == kMsgSourceFile) reason = OpenReason(job.srcPath);
  if (message == kMsgDestinationFolder) reason = FolderReason(job.dstDir);
  if (reason.empty()) reason = MeaningOf(message);
  console.Err(FormatLine(kDiagJob, archive.c_str(), reason.c_str()));
}

}  // namespace

int RunConvert(const ConvertOptions& options, Console& console, StopRequest& stop) {
  const FolderPlan plan = PlanFolders(options.archives, options.outDir, options.merge);
  if (!plan.error.empty()) {
    console.Err(std::string(kProgram) + ": " + plan.error);
    return kExitUsage;
  }

  ConsoleLog log(console, !options.quiet);
  ConvertJob job;
  job.logList = &log;
  SetUpJob(job, options, console);
  // The archive being converted, for the diagnostics of its files, and its
  // manifest with --manifest.
  std::string archiveName;
  std::unique_ptr<ArchiveManifest> manifest;
  job.hashFiles = options.manifest;
  job.onFile = [&console, &archiveName, &manifest](const FileReport& report) {
    if (manifest) manifest->Add(report);
    if (report.outcome != FileOutcome::Failed) return;
    const char* reason = report.reason.empty() ? kMeaningNotWritten : report.reason.c_str();
    console.Err(FormatLine(kDiagFile, archiveName.c_str(), report.name.c_str(), reason));
  };

  // Every path is made absolute before the first job: a relative source
  // path would otherwise be looked for in the job's destination folder.
  std::vector<std::string> sources, folders;
  std::error_code ec;
  for (std::size_t i = 0; i < options.archives.size(); ++i) {
    sources.push_back(platform::AbsolutePath(options.archives[i]));
    folders.push_back(platform::AbsolutePath(plan.folders[i]));
  }

  bool anyFailed = false;
  bool anyNotWritten = false;
  // The archives converted so far, which carry decoder state into the next.
  std::vector<ManifestArchive> converted;
  for (std::size_t i = 0; i < options.archives.size(); ++i) {
    if (stop.signal.load() != 0) break;
    const std::string& archive = options.archives[i];
    bool created = false;
    const std::string folderError = MakeFolder(folders[i], created);
    job.srcPath = sources[i];
    job.dstDir = folders[i];
    job.abort.store(false);
    archiveName = archive;
    if (options.manifest) {
      manifest = std::make_unique<ArchiveManifest>(options, archive, sources[i], converted);
    }

    // --only: the whole conversion runs, and only the files it names are written.
    std::optional<SelectionScope> only;
    if (!options.only.empty()) only.emplace(job, NameSelection::Patterns(options.only));
    const std::uint32_t result = RunJob(job, archive, console, stop);
    only.reset();
    const std::size_t written = job.files.written.load();
    const std::size_t failed = job.files.failed.load();
    const std::size_t skipped = job.files.skipped.load();
    if (failed > 0) anyNotWritten = true;
    const std::string message = result == JOB_FAILED ? log.TakeLastLine() : std::string();
    if (manifest) {
      converted.push_back(manifest->Finish(result, message));
      // A job that failed without a file leaves nothing to describe.
      if (folderError.empty() && (result != JOB_FAILED || written + failed + skipped > 0)) {
        const std::string why = manifest->WriteInto(folders[i]);
        if (!why.empty()) {
          anyNotWritten = true;
          console.Err(
              FormatLine(kDiagManifest, archive.c_str(), plan.folders[i].c_str(), why.c_str()));
        }
      }
      manifest.reset();
    }
    if (result == JOB_FAILED) {
      anyFailed = true;
      ExplainFailedJob(job, archive, plan.folders[i], folderError, message, console);
      // A folder made for an archive that gave nothing is taken back.
      if (created) fs::remove(PathFromUtf8(folders[i]), ec);
    }
    if (!options.quiet) {
      console.Err(FormatLine(kDiagSummary, archive.c_str(), written, failed, skipped));
    }
    if (result == JOB_ABORTED) break;
  }
  if (const int signal = stop.signal.load()) {
    console.Err(kDiagInterrupted);
    return kExitSignalBase + signal;
  }
  if (anyFailed) return kExitFailed;
  return anyNotWritten ? kExitNotWritten : kExitOk;
}

}  // namespace qm::cli
