// quillmoor: the command-line front end.
//
//   quillmoor convert ARCHIVE... -o DIR [--format png|bmp|png-alpha] [--level 0-9] [--quiet]
//   quillmoor list ARCHIVE [--json]
//
// Each archive is one conversion job, run by the same worker procedure as
// the window, one after another in this process, so decoder state carries
// from one archive to the next as in one run of the window.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/allocator_tuning.h"
#include "base/convert_job.h"
#include "base/job_error.h"
#include "cli/listing.h"
#include "run/convert_thread.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) { gInterrupted.store(true); }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Log lines go to standard output as they come, one per line, UTF-8.
class StdoutLog final : public qm::LogTarget {
 public:
  void Append(std::string line) override {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
};

class NoLog final : public qm::LogTarget {
 public:
  void Append(std::string) override {}
};

// A live "current/total" counter and bar on standard error.
void DrawProgress(const std::string& name, std::int32_t current, std::int32_t total) {
  constexpr int kBar = 30;
  const int filled = total > 0 ? static_cast<int>(std::int64_t{kBar} * current / total) : 0;
  std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kBar)), '#');
  bar.resize(kBar, '.');
  std::fprintf(stderr, "\r%s [%s] %d/%d ", name.c_str(), bar.c_str(), current, total);
  std::fflush(stderr);
}

std::uint32_t RunOne(qm::ConvertJob& job, bool showProgress) {
  std::atomic<bool> finished{false};
  std::uint32_t result = qm::JOB_FAILED;
  std::thread worker([&] {
    result = qm::ConvertThread(job);
    finished.store(true);
  });
  const std::string name = std::filesystem::path(job.srcPath).filename().string();
  while (!finished.load()) {
    if (gInterrupted.load()) job.abort.store(true);
    if (showProgress) DrawProgress(name, job.current.load(), job.total.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  worker.join();
  if (showProgress) {
    DrawProgress(name, job.current.load(), job.total.load());
    std::fputc('\n', stderr);
  }
  return result;
}

int Convert(const std::vector<std::string>& archives, const std::string& outDir,
            std::int32_t format, int level, bool quiet, std::size_t limitMiB, unsigned jobs) {
  // Every path is made absolute before the first job, which changes the
  // working directory to the destination folder.
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  const std::string dst = std::filesystem::absolute(outDir, ec).string();
  std::vector<std::string> sources;
  for (const std::string& archive : archives) {
    sources.push_back(std::filesystem::absolute(archive, ec).string());
  }

  StdoutLog out;
  NoLog none;
  qm::ConvertJob job;
  job.logList = quiet ? static_cast<qm::LogTarget*>(&none) : &out;
  job.trace = quiet ? nullptr : stdout;
  job.format = format;
  job.pngLevel = level;
  job.jobs = jobs;
  if (limitMiB) {
    job.limits.maxEntryBytes = limitMiB << 20;
    job.limits.maxPictureBytes = limitMiB << 20;
  }
  const bool showProgress = ::isatty(STDERR_FILENO) == 1;

  int status = kExitOk;
  for (const std::string& source : sources) {
    if (gInterrupted.load()) break;
    job.srcPath = source;
    job.dstDir = dst;
    job.abort.store(false);
    const std::uint32_t result = RunOne(job, showProgress);
    if (result == qm::JOB_FAILED) status = kExitFailed;
    if (result == qm::JOB_ABORTED || gInterrupted.load()) return kExitInterrupted;
  }
  return status;
}

int List(const std::string& archive, bool json) {
  try {
    const qm::cli::Listing listing = qm::cli::ListArchive(archive);
    qm::cli::PrintListing(listing, json);
    return kExitOk;
  } catch (const qm::JobError& error) {
    // The listing reads only; its errors are reported like a failed job's.
    std::fprintf(stderr, "%s\n", error.message().c_str());
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quillmoor Converter: turns the game's archives into ordinary files."};
  app.set_version_flag("--version", std::string("quillmoor ") + QM_VERSION);
  app.require_subcommand(1);

  std::vector<std::string> archives;
  std::string outDir;
  std::string formatName = "png";
  int level = 6;
  bool quiet = false;
  std::size_t limitMiB = 0;
  unsigned jobs = 0;
  auto* convert = app.add_subcommand("convert", "Convert archives into files in a folder");
  convert->add_option("ARCHIVE", archives, "Voice... or Arch... archive files")->required();
  convert->add_option("-o,--output", outDir, "Destination folder (created when missing)")
      ->required();
  convert
      ->add_option("--format", formatName,
                   "png, bmp, or png-alpha (PNG only for pictures with alpha)")
      ->check(CLI::IsMember({"png", "bmp", "png-alpha"}));
  convert->add_option("--level", level, "PNG compression level")->check(CLI::Range(0, 9));
  convert->add_flag("-q,--quiet", quiet, "Print no log lines");
  convert
      ->add_option("-j,--jobs", jobs,
                   "Threads that load and write (default: one per hardware thread; "
                   "1: strictly one thread). Output is the same either way")
      ->check(CLI::Range(1u, 1024u));
  convert
      ->add_option("--max-memory", limitMiB,
                   "Largest entry or picture held in memory, in MiB (default 512)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

  std::string listArchive;
  bool json = false;
  auto* list = app.add_subcommand("list", "List the entries of an archive");
  list->add_option("ARCHIVE", listArchive, "Voice... or Arch... archive file")->required();
  list->add_flag("--json", json, "Print one JSON array");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::printf("%s", app.help("", CLI::AppFormatMode::All).c_str());
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("quillmoor %s\n", QM_VERSION);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "quillmoor: %s (see --help)\n", error.what());
    return kExitUsage;
  }

  InstallSignalHandlers();
  qm::TuneAllocatorForLargeBuffers();
  if (*list) return List(listArchive, json);
  const std::map<std::string, std::int32_t> formats = {
      {"png", qm::OutputPng}, {"bmp", qm::OutputBmp}, {"png-alpha", qm::OutputPngForAlpha}};
  return Convert(archives, outDir, formats.at(formatName), level, quiet, limitMiB, jobs);
}
