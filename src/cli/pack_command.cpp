#include "cli/pack_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "base/platform.h"
#include "cli/exit_status.h"
#include "cli/messages.h"

namespace qm::cli {

CLI::App* AddPackCommand(CLI::App& app, PackArgs& args) {
  CLI::App* pack = app.add_subcommand("pack", kHelpPack);
  pack->footer(kHelpPackFooter);
  PackOptions& o = args.options;
  pack->add_option("ORIGINAL", o.original, kHelpPackOriginal)->required()->option_text("FILE");
  pack->add_option("REPLACEMENTS_DIR", o.replacements, kHelpPackReplacements)
      ->required()
      ->check(CLI::ExistingDirectory)
      ->option_text("DIR");
  pack->add_option("-o,--output", o.output, kHelpPackOutput)->required()->option_text("FILE");
  pack->add_flag("--allow-resize", o.allowResize, kHelpPackAllowResize);
  pack->add_flag("--skip-refused", o.skipRefused, kHelpPackSkipRefused);
  pack->add_option("--report", args.reportPath, kHelpPackReport)->option_text("FILE");
  pack->add_option("--format", args.format, kHelpPackFormat)
      ->check(CLI::IsMember({"png", "bmp", "png-alpha"}))
      ->option_text("png|bmp|png-alpha");
  pack->add_option("-j,--jobs", o.jobs, kHelpJobs)->check(CLI::Range(1u, 1024u))->option_text("N");
  return pack;
}

int RunPack(PackArgs args) {
  const std::map<std::string, OutputFormat> formats = {
      {"png", OutputPng}, {"bmp", OutputBmp}, {"png-alpha", OutputPngForAlpha}};
  args.options.format = formats.at(args.format);
  const PackReport report = Pack(args.options);
  for (const std::string& line : ReportLines(report)) std::fprintf(stderr, "%s\n", line.c_str());
  int status = kExitOk;
  switch (report.status) {
    case PackStatus::Done:
      break;
    case PackStatus::Refused:
    case PackStatus::Failed:
    case PackStatus::Stopped:
      status = kExitFailed;
      break;
    case PackStatus::Usage:
      status = kExitUsage;
      break;
  }
  if (!args.reportPath.empty()) {
    const std::string json = ReportJson(report);
    int error = 0;
    platform::File file = platform::CreateOrTruncate(args.reportPath, error);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    bool ok = file.is_open() && file.WriteAt(0, bytes).error == 0;
    ok = file.is_open() && file.Close() == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, kDiagPackReport, args.reportPath.c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace qm::cli
