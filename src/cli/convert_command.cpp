#include "cli/convert_command.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/convert_job.h"
#include "base/language.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "browse/selection.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/messages.h"
#include "cli/output_folders.h"
#include "cli/reasons.h"
#include "cli/standard_output.h"
#include "pack/convert_manifest.h"
#include "run/convert_thread.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;

// How often the counter is drawn and the stop signal looked at.
constexpr auto kTick = std::chrono::milliseconds(50);

// Runs the job on a worker thread, drawing the counter and passing a stop
// request on until it ends.
std::uint32_t RunJob(ConvertJob& job, Progress progress, Console& console, StopRequest& stop) {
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
    // A failed write to standard output stops the run as a stop request
    // does: the log is the run's record, and nobody is reading it.
    if (stop.signal.load() != 0 || OutputFailed()) job.abort.store(true);
    progress.current = job.current.load();
    progress.total = job.total.load();
    console.ShowCounter(progress);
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
  if (!options.quiet && !options.json) {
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
// message (its last log line). Returns that reason.
std::string ExplainFailedJob(const ConvertJob& job, const std::string& archive,
                             const std::string& folder, const std::string& folderError,
                             const std::string& message, Console& console) {
  if (!folderError.empty()) {
    console.Err(FormatLine(kDiagFolder, archive.c_str(), folder.c_str(), folderError.c_str()));
    return folderError;
  }
  std::string reason;
  if (message == kMsgSourceFile) reason = OpenReason(job.srcPath);
  if (message == kMsgDestinationFolder) reason = FolderReason(job.dstDir);
  if (reason.empty()) reason = MeaningOf(message);
  console.Err(FormatLine(kDiagJob, archive.c_str(), Translate(reason.c_str())));
  return reason;
}

// What stands under the name of a file that --skip-existing did not keep,
// in words.
const char* WhatStands(const std::string& folder, const std::string& name) {
  using Kind = platform::Folder::Kind;
  int error = 0;
  const platform::Folder open = platform::Folder::Open(folder, error);
  Kind target = Kind::Nothing;
  switch (open.is_open() ? open.KindOf(name, &target) : Kind::Nothing) {
    case Kind::Folder:
      return kStandsFolder;
    case Kind::Other:
      return kStandsOther;
    case Kind::Link:
      return target == Kind::Folder    ? kStandsLinkToFolder
             : target == Kind::Nothing ? kStandsDanglingLink
                                       : kStandsLink;
    default:
      return kStandsSomething;
  }
}

Layout LayoutOf(const ConvertOptions& options) {
  if (options.merge) return Layout::Merge;
  return options.perArchive ? Layout::PerArchive : Layout::ByCount;
}

}  // namespace

int RunConvert(const ConvertOptions& options, Console& console, StopRequest& stop) {
  const FolderPlan plan = PlanFolders(options.archives, options.outDir, LayoutOf(options));
  if (!plan.error.empty()) {
    console.Err(std::string(kProgram) + ": " + plan.error);
    return kExitUsage;
  }

  ConsoleLog log(console, !options.quiet && !options.json);
  std::optional<JsonEvents> events;
  if (options.json) events.emplace(console);
  ConvertJob job;
  job.logList = &log;
  SetUpJob(job, options, console);
  // The archive being converted and its folder, for the diagnostics of its
  // files, and its manifest with --manifest.
  std::string archiveName;
  std::string archiveFolder;
  std::unique_ptr<ArchiveManifest> manifest;
  job.hashFiles = options.manifest;
  job.onFile = [&](const FileReport& report) {
    if (manifest) manifest->Add(report);
    if (events) events->File(archiveName, report);
    if (report.outcome != FileOutcome::Failed) return;
    // Only what is not a regular file makes a skipping run fail a file
    // with EEXIST.
    if (options.skipExisting && report.error == EEXIST) {
      console.Err(FormatLine(kDiagNotAFile, archiveName.c_str(), report.name.c_str(),
                             Translate(WhatStands(archiveFolder, report.name))));
      return;
    }
    const char* reason =
        Translate(report.reason.empty() ? kMeaningNotWritten : report.reason.c_str());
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
    if (stop.signal.load() != 0 || OutputFailed()) break;
    const std::string& archive = options.archives[i];
    bool created = false;
    const std::string folderError = MakeFolder(folders[i], created);
    job.srcPath = sources[i];
    job.dstDir = folders[i];
    job.abort.store(false);
    // The counter shows nothing of the archive before until this one's
    // index has been read.
    job.current.store(0);
    job.total.store(0);
    archiveName = archive;
    archiveFolder = folders[i];
    if (options.manifest) {
      ManifestOptions described;
      described.format = ManifestFormatName(options.format);
      described.pngLevel = options.level;
      described.maxMemoryMiB = options.maxMemoryMiB;
      described.skipExisting = options.skipExisting;
      manifest = std::make_unique<ArchiveManifest>(described, archive, sources[i], converted);
    }

    // --only: the whole conversion runs, and only the files it names are written.
    std::optional<SelectionScope> only;
    if (!options.only.empty()) only.emplace(job, NameSelection::Patterns(options.only));
    const std::uint32_t result =
        RunJob(job, Progress{archive, i + 1, options.archives.size()}, console, stop);
    only.reset();
    const std::size_t written = job.files.written.load();
    const std::size_t failed = job.files.failed.load();
    const std::size_t skipped = job.files.skipped.load();
    if (failed > 0) anyNotWritten = true;
    // The job message as written in the code, whatever the log's language.
    const std::string message =
        result == JOB_FAILED ? SourceTextOf(log.TakeLastLine()) : std::string();
    if (manifest) {
      converted.push_back(manifest->Finish(result, message, MeaningOf(message)));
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
    std::string reason;
    const bool nothing = written + failed + skipped == 0;
    if (result == JOB_FAILED) {
      anyFailed = true;
      reason = ExplainFailedJob(job, archive, plan.folders[i], folderError, message, console);
    } else if (result == JOB_DONE && nothing) {
      // Not an error of the job (an archive may be empty), but most likely
      // a file that is not one of the game's archives.
      console.Err(FormatLine(kDiagNoFiles, archive.c_str()));
    }
    // A folder made for an archive that gave nothing is taken back (when it
    // is still empty).
    if (created && nothing) fs::remove(PathFromUtf8(folders[i]), ec);
    if (!options.quiet) {
      console.Err(FormatLine(kDiagSummary, archive.c_str(), written, failed, skipped));
    }
    if (events) {
      // The message as the log showed it, in the language chosen.
      events->JobEnd(archive, result, message.empty() ? message : Translate(message.c_str()),
                     reason);
      events->Summary(archive, plan.folders[i], written, failed, skipped);
    }
    if (result == JOB_ABORTED) break;
  }
  if (const int signal = stop.signal.load()) {
    console.Err(Translate(kDiagInterrupted));
    return kExitSignalBase + signal;
  }
  if (anyFailed) return kExitFailed;
  return anyNotWritten ? kExitNotWritten : kExitOk;
}

}  // namespace qm::cli
