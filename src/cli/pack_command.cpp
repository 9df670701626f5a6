/*
 * Declares the pack subcommand and runs it from parsed arguments to exit status. AddPackCommand
 * binds the options to a PackArgs; RunPack takes a filled copy, completes its format and limits,
 * checks the arguments, creates the report file, packs, and then prints and commits the report.
 * The report file is created before packing, so an unusable report path ends the command while no
 * archive has been written. StatusOf turns the pack's outcome into the status, which a failed
 * report commit overrides.
 */
#include "cli/pack_command.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <map>

#include "base/convert_job.h"
#include "cli/convert_command.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "pack/messages.h"
#include "pack/report.h"

namespace qm::cli {
namespace {

int UsageError(const std::string& problem) {
  std::fprintf(stderr, kDiagPackUsage, Shown(problem).c_str(),
               FormatLine(kUsageSeeCommandHelp, "pack").c_str());
  return kExitUsage;
}

// A refusal counts as kExitNotWritten just when the archive was written all the same. A stop gives
// the base plus the signal, 128 + 2 = 130 for signal 2, and plain failure when no signal is
// recorded.
int StatusOf(const PackReport& report, int signal) {
  switch (report.status) {
    case PackStatus::Done:
      return kExitOk;
    case PackStatus::Refused:
      return report.written ? kExitNotWritten : kExitFailed;
    case PackStatus::Failed:
      return kExitFailed;
    case PackStatus::Usage:
      return kExitUsage;
    case PackStatus::Stopped:
      return signal != 0 ? kExitSignalBase + signal : kExitFailed;
  }
  return kExitFailed;
}

}  // namespace

CLI::App* AddPackCommand(CLI::App& app, PackArgs& args) {
  CLI::App* pack = app.add_subcommand("pack", kHelpPack);
  pack->footer(kHelpPackFooter);
  // The parser keeps references to these fields, so args must outlive app's parsing.
  PackOptions& o = args.options;
  pack->add_option("ORIGINAL", o.original, kHelpPackOriginal)->required()->option_text("FILE");
  // Checked once the names after "--" have joined the others.
  pack->add_option("REPLACEMENTS_DIR", o.replacements, kHelpPackReplacements)
      ->required()
      ->option_text("DIR");
  pack->add_option("-o,--output", o.output, kHelpPackOutput)
      ->required()
      ->option_text("NEW_ARCHIVE");
  pack->add_flag("--allow-resize", o.allowResize, kHelpPackAllowResize);
  pack->add_flag("--skip-refused", o.skipRefused, kHelpPackSkipRefused);
  pack->add_option("--report", args.reportPath, kHelpPackReport)->option_text("FILE");
  AddFormatOption(*pack, args.format, kHelpPackFormat);
  AddJobsOption(*pack, o.jobs);
  AddMaxMemoryOption(*pack, args.maxMemoryMiB);
  return pack;
}

int RunPack(PackArgs args, StopRequest& stop) {
  const std::map<std::string, OutputFormat> formats = {
      {"png", OutputPng}, {"bmp", OutputBmp}, {"png-alpha", OutputPngForAlpha}};
  // at throws for a name that is not a key, so the choices AddFormatOption accepts and this map
  // must stay in step.
  args.options.format = formats.at(args.format);
  ApplyMaxMemory(args.maxMemoryMiB, args.options.limits);

  // Every argument is checked before anything is written, the report's
  // place included.
  if (std::string problem = UsageProblem(args.options); !problem.empty()) {
    return UsageError(problem);
  }
  ReportFile reportFile;
  std::vector<std::string> removed;
  if (!args.reportPath.empty()) {
    if (std::string problem = ReportPathProblem(args.options, args.reportPath); !problem.empty()) {
      return UsageError(problem);
    }
    if (std::string failure = reportFile.Create(args.reportPath, removed); !failure.empty()) {
      std::fprintf(stderr, kDiagPack, Shown(failure).c_str());
      return kExitFailed;
    }
  }

  // From here a stop request sets the pack's stop flag itself; one that came
  // before is passed on here.
  std::atomic<bool> stopFlag{false};
  args.options.stop = &stopFlag;
  // Stored before the signal is read: in the other order, a request arriving between the two steps
  // could be missed by both.
  stop.abort.store(&stopFlag);
  if (stop.signal.load() != 0) stopFlag.store(true);
  PackReport report = Pack(args.options);
  // stopFlag is a local, so the shared pointer to it must be cleared before this function returns.
  stop.abort.store(nullptr);
  // Leftovers that Create removed are added once Pack has returned its report, and before
  // ReportLines and ReportJson are given it.
  for (const std::string& name : removed) {
    report.warnings.push_back(FormatSourceLine(kWarnRemovedUnfinished, name.c_str()));
  }

  // Usage problems that show up only during packing end here, without a report being printed or
  // committed.
  if (report.status == PackStatus::Usage) return UsageError(report.error);
  for (const std::string& line : ReportLines(report)) std::fprintf(stderr, "%s\n", line.c_str());
  if (!report.error.empty()) std::fprintf(stderr, kDiagPack, Shown(report.error).c_str());
  int status = StatusOf(report, stop.signal.load());
  if (!args.reportPath.empty()) {
    if (std::string failure = reportFile.Commit(ReportJson(report)); !failure.empty()) {
      if (report.written) {
        std::fputs(
            FormatLine(kDiagPackReportAfterWrite, Shown(failure).c_str(), report.output.c_str())
                .c_str(),
            stderr);
      } else {
        std::fprintf(stderr, kDiagPack, Shown(failure).c_str());
      }
      // Replaces even a successful status, since the report that was asked for is not there; the
      // message above tells whether the new archive is.
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace qm::cli
