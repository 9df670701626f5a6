#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "base/convert_job.h"
#include "cli/exit_status.h"
#include "cli/messages.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace qm::cli {
namespace {

ParsedCommandLine UsageError(std::string message) {
  ParsedCommandLine parsed;
  parsed.status = kExitUsage;
  parsed.error = std::string(kProgram) + ": " + message + kUsageSeeHelp + "\n";
  return parsed;
}

// The first argument the parser did not take: an option nobody defines, or
// a word where none belongs.
std::optional<std::string> Leftover(const std::vector<std::string>& remaining) {
  if (remaining.empty()) return std::nullopt;
  const std::string& arg = remaining.front();
  if (arg.size() > 1 && arg[0] == '-') return FormatLine(kUsageUnknownOption, arg.c_str());
  return FormatLine(kUsageUnexpected, arg.c_str());
}

// The words after the first "--" are names, never options or commands.
// The parser does not keep to that while it lets unknown options through,
// which it must here; so "--" is dropped, and each name after it that
// begins with '-' or is a command's name is given as the same file in this
// folder ("./-x", "./list"), which the parser takes for a name.
std::vector<std::string> NamesAfterSeparator(int argc, const char* const* argv) {
  auto mistakable = [](const std::string& arg) {
    return (arg.size() > 1 && arg[0] == '-') || arg == "convert" || arg == "list" || arg == "pack";
  };
  std::vector<std::string> args;
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!names && arg == "--") {
      names = true;
      continue;
    }
    args.push_back(names && mistakable(arg) ? "./" + arg : arg);
  }
  // The parser takes its words last to first.
  std::reverse(args.begin(), args.end());
  return args;
}

// The parser's help, without the "Needs:" and "Excludes:" it puts after an
// option's name: the descriptions say those in words.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts = CLI::Formatter::make_option_opts(option);
    for (const char* label : {" Needs:", " Excludes:"}) {
      if (const std::size_t at = opts.find(label); at != std::string::npos) opts.resize(at);
    }
    return opts;
  }
};

// A word that begins with '/' is a name on every system (an absolute path,
// or on Windows a path from the root of the current drive), never an option:
// the parser's Windows-style options ("/o") are turned off in every command.
void NoWindowsStyleOptions(CLI::App& app) {
  app.allow_windows_style_options(false);
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    NoWindowsStyleOptions(*command);
  }
}

}  // namespace

void AddMaxMemoryOption(CLI::App& command, std::size_t& mib) {
  command.add_option("--max-memory", mib, kHelpMaxMemory)
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20))
      ->option_text("MiB");
}

void ApplyMaxMemory(std::size_t mib, Limits& limits) {
  limits.maxEntryBytes = mib << 20;
  limits.maxPictureBytes = mib << 20;
  limits.maxHeldBytes = mib << 20;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  ConvertOptions& c = parsed.convert;
  ListOptions& l = parsed.list;
  std::string formatName = "png";

  CLI::App app{kHelpApp, kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + QM_VERSION);
  app.footer(std::string(kHelpFooter) + kHelpFooterPack);
  app.formatter(std::make_shared<HelpFormatter>());  // the commands made below take it too
  // Arguments nobody takes are reported here, by name, before any missing
  // one: a typo is the likelier mistake.
  app.allow_extras();

  auto* convert = app.add_subcommand("convert", kHelpConvert);
  convert->allow_extras();
  convert->footer(kHelpFooter);
  convert->add_option("ARCHIVE", c.archives, kHelpArchives)->option_text("FILE...");
  convert->add_option("-o,--output", c.outDir, kHelpOutput)->option_text("DIR");
  convert->add_option("--format", formatName, kHelpFormat)
      ->check(CLI::IsMember({"png", "bmp", "png-alpha"}))
      ->option_text("png|bmp|png-alpha");
  convert->add_option("--level", c.level, kHelpLevel)->check(CLI::Range(0, 9))->option_text("0-9");
  convert->add_flag("-q,--quiet", c.quiet, kHelpQuiet);
  convert->add_flag("--merge", c.merge, kHelpMerge);
  convert->add_flag("--skip-existing", c.skipExisting, kHelpSkipExisting);
  convert->add_flag("--manifest", c.manifest, kHelpManifest);
  convert->add_option("--only", c.only, kHelpOnly)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("PATTERN");
  auto* progressOn = convert->add_flag_callback(
      "--progress", [&c] { c.progress = true; }, kHelpProgress);
  auto* progressOff = convert->add_flag_callback(
      "--no-progress", [&c] { c.progress = false; }, kHelpNoProgress);
  progressOn->excludes(progressOff);
  convert->add_option("-j,--jobs", c.jobs, kHelpJobs)
      ->check(CLI::Range(1u, 1024u))
      ->option_text("N");
  AddMaxMemoryOption(*convert, c.maxMemoryMiB);

  auto* list = app.add_subcommand("list", kHelpList);
  list->allow_extras();
  list->footer(kHelpFooter);
  list->add_option("ARCHIVE", l.archives, kHelpArchives)->option_text("FILE...");
  list->add_flag("--json", l.json, kHelpJson);

  CLI::App* pack = AddPackCommand(app, parsed.pack);
  NoWindowsStyleOptions(app);

  try {
    app.parse(NamesAfterSeparator(argc, argv));
  } catch (const CLI::CallForHelp&) {
    parsed.out = app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.out = app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.out = std::string(kProgram) + " " + QM_VERSION + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }

  const bool isConvert = convert->parsed();
  const bool isList = list->parsed();
  if (pack->parsed()) {
    if (auto mistake = Leftover(pack->remaining())) return UsageError(*mistake);
    if (auto mistake = Leftover(app.remaining())) return UsageError(*mistake);
    parsed.command = ParsedCommandLine::Command::Pack;
    return parsed;
  }
  if (!isConvert && !isList) {
    const auto& rest = app.remaining();
    if (rest.empty()) return UsageError(kUsageNoCommand);
    if (rest.front().size() > 1 && rest.front()[0] == '-') return UsageError(*Leftover(rest));
    return UsageError(FormatLine(kUsageUnknownCommand, rest.front().c_str()));
  }
  CLI::App* chosen = isConvert ? convert : list;
  if (auto mistake = Leftover(chosen->remaining())) return UsageError(*mistake);
  if (auto mistake = Leftover(app.remaining())) return UsageError(*mistake);

  if (isList) {
    if (l.archives.empty()) return UsageError(FormatLine(kUsageNoArchive, "list"));
    parsed.command = ParsedCommandLine::Command::List;
    return parsed;
  }
  if (c.archives.empty()) return UsageError(FormatLine(kUsageNoArchive, "convert"));
  if (convert->count("--output") == 0) return UsageError(kUsageNoOutput);
  if (c.outDir.empty()) return UsageError(kUsageEmptyOutput);
  if (c.manifest && c.merge && c.archives.size() > 1) return UsageError(kUsageManifestMerge);
  const std::map<std::string, std::int32_t> formats = {
      {"png", OutputPng}, {"bmp", OutputBmp}, {"png-alpha", OutputPngForAlpha}};
  c.format = formats.at(formatName);
  parsed.command = ParsedCommandLine::Command::Convert;
  return parsed;
}

}  // namespace qm::cli
