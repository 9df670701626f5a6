#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/convert_job.h"
#include "base/language.h"
#include "base/utf8_path.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/messages.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif
#ifndef QM_COPYRIGHT
#define QM_COPYRIGHT "The Quillmoor Converter developers"
#endif

namespace qm::cli {
namespace {

// Help is wrapped to this many columns.
constexpr std::size_t kHelpWidth = 80;
// Where the descriptions of options and commands begin.
constexpr std::size_t kOptionColumn = 24;
constexpr std::size_t kCommandColumn = 12;

// A mistake found while the command line is parsed, in the words of the
// usage error that reports it. Thrown by the checks of option values, which
// the parser runs on every value given, and caught in ParseCommandLine.
struct Mistake {
  std::string sentence;
};

ParsedCommandLine UsageError(const std::string& message, const CLI::App* command = nullptr) {
  ParsedCommandLine parsed;
  parsed.status = kExitUsage;
  const std::string hint = command && command->get_parent()
                               ? FormatLine(kUsageSeeCommandHelp, command->get_name().c_str())
                               : std::string(Translate(kUsageSeeHelp));
  // `message` is a sentence formatted in the chosen language already, or
  // one of the texts as written here.
  parsed.error = std::string(kProgram) + ": " + Translate(message.c_str()) + hint + "\n";
  return parsed;
}

// ---- checked values ----

// A whole number in [min, max] in decimal digits, nothing else.
bool WholeNumberIn(const std::string& word, std::uint64_t min, std::uint64_t max) {
  if (word.empty() || word.size() > 19) return false;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value >= min && value <= max;
}

CLI::Validator WholeNumberCheck(std::string option, std::uint64_t min, std::uint64_t max,
                                const char* sentence) {
  return CLI::Validator(
      [=](std::string& word) -> std::string {
        if (WholeNumberIn(word, min, max)) return {};
        throw Mistake{FormatLine(sentence, option.c_str(), std::to_string(min).c_str(),
                                 std::to_string(max).c_str(), word.c_str())};
      },
      std::to_string(min) + "-" + std::to_string(max));
}

// "png, bmp or png-alpha".
std::string InWords(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += Translate(i + 1 == values.size() ? kUsageListLast : kUsageListNext);
    text += values[i];
  }
  return text;
}

CLI::Validator OneOfCheck(std::string option, std::vector<std::string> values) {
  std::string joined;
  for (const std::string& value : values) joined += (joined.empty() ? "" : "|") + value;
  return CLI::Validator(
      [=](std::string& word) -> std::string {
        if (std::find(values.begin(), values.end(), word) != values.end()) return {};
        throw Mistake{
            FormatLine(kUsageOneOf, option.c_str(), InWords(values).c_str(), word.c_str())};
      },
      joined);
}

// ---- reading the words ----

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->get_name() == name) return command;
  }
  return nullptr;
}

// The option of `command` that `name` ("--level", "-o") names.
const CLI::Option* FindOption(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional() && option->check_name(name)) return option;
  }
  return nullptr;
}

bool TakesValue(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// The first "--NAME=VALUE" that gives a value to a switch, which the parser
// would take for the switch set to VALUE. Words are read as the parser reads
// them: the word after an option that takes a value is that value.
std::optional<std::string> SwitchGivenAValue(const CLI::App& app,
                                             const std::vector<std::string>& words,
                                             const CLI::App*& command) {
  command = &app;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (command == &app) {
      if (const CLI::App* named = FindCommand(app, word)) {
        command = named;
        continue;
      }
    }
    if (word.size() < 2 || word[0] != '-') continue;
    if (word[1] == '-') {
      const std::size_t equals = word.find('=');
      const CLI::Option* option = FindOption(*command, word.substr(0, equals));
      if (!option) continue;
      if (!TakesValue(*option) && equals != std::string::npos) {
        return FormatLine(kUsageSwitchValue, word.substr(0, equals).c_str(),
                          word.substr(equals + 1).c_str());
      }
      if (TakesValue(*option) && equals == std::string::npos) ++i;
      continue;
    }
    // A cluster of short options ("-qj4"): the first that takes a value
    // takes the rest of the word, or the next word.
    for (std::size_t k = 1; k < word.size(); ++k) {
      const CLI::Option* option = FindOption(*command, std::string("-") + word[k]);
      if (!option) break;
      if (TakesValue(*option)) {
        if (k + 1 == word.size()) ++i;
        break;
      }
    }
  }
  return std::nullopt;
}

// The parser found an option without its value: the last word it was given.
std::string MissingValue(const CLI::App& command, const std::string& last) {
  std::string name = last;
  if (!last.starts_with("--") && last.size() > 2) name = std::string("-") + last.back();
  const CLI::Option* option = FindOption(command, name);
  const std::string value = option ? option->get_option_text() : "";
  return FormatLine(kUsageNeedsValue, name.c_str(),
                    value.empty() ? Translate(kUsageAWord) : value.c_str());
}

// The first word a command (or the program, before its command) did not
// take: an option it does not have, or a word where none belongs.
std::optional<std::string> Leftover(const CLI::App& command) {
  const std::vector<std::string> remaining = command.remaining();
  if (remaining.empty()) return std::nullopt;
  const std::string& word = remaining.front();
  const bool program = command.get_parent() == nullptr;
  if (word.size() > 1 && word[0] == '-') {
    return program
               ? FormatLine(kUsageUnknownOption, word.c_str())
               : FormatLine(kUsageCommandUnknownOption, command.get_name().c_str(), word.c_str());
  }
  if (program) return FormatLine(kUsageUnknownCommand, word.c_str());
  if (command.get_name() == "pack") return FormatLine(kUsagePackTooMany, word.c_str());
  return FormatLine(kUsageUnexpected, word.c_str());
}

// ---- help ----

// One entry of a list: its name, then its description from `column` on
// (below the name when the name reaches that far).
void AppendEntry(std::string& out, const std::string& name, const std::string& description,
                 std::size_t column) {
  std::string line = "  " + name;
  if (TextColumns(line) + 2 > column) {
    out += line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  out += line;
  AppendWrapped(out, description, column, column, kHelpWidth);
}

bool IsHelpOrVersion(const CLI::App& command, const CLI::Option* option) {
  return option == command.get_help_ptr() || option == command.get_option_no_throw("--version");
}

std::string PositionalName(const CLI::Option& option) {
  return option.get_name() + (option.get_items_expected_max() > 1 ? "..." : "");
}

std::string OptionNames(const CLI::Option& option) {
  std::string names;
  for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  if (TakesValue(option)) names += " " + option.get_option_text();
  return names;
}

// "quillmoor convert ARCHIVE... -o DIR [OPTIONS]": the names a command
// needs, in order, and its options if it has others.
std::string UsageOf(const CLI::App& command) {
  std::string usage = std::string(kProgram) + " " + command.get_name();
  bool more = false;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    usage += " " + (option->get_required() ? PositionalName(*option)
                                           : "[" + PositionalName(*option) + "]");
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() || IsHelpOrVersion(command, option)) continue;
    if (!option->get_required()) {
      more = true;
      continue;
    }
    const std::string name = option->get_snames().empty() ? "--" + option->get_lnames().front()
                                                          : "-" + option->get_snames().front();
    usage += " " + name + " " + option->get_option_text();
  }
  return usage + (more ? " [OPTIONS]" : "");
}

void AppendOptions(std::string& out, const CLI::App& command) {
  std::string arguments;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      AppendEntry(arguments, PositionalName(*option), option->get_description(), kOptionColumn);
    }
  }
  if (!arguments.empty()) out += "\nArguments:\n" + arguments;
  out += "\nOptions:\n";
  // The command's own options first, then help and version.
  for (const bool own : {true, false}) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->get_positional() || IsHelpOrVersion(command, option) != !own) continue;
      AppendEntry(out, OptionNames(*option), option->get_description(), kOptionColumn);
    }
  }
}

std::string ProgramHelp(const CLI::App& app) {
  std::string out = "Usage: ";
  const std::string indent(7, ' ');
  const std::vector<const CLI::App*> commands =
      app.get_subcommands([](const CLI::App*) { return true; });
  for (const CLI::App* command : commands) {
    out += (command == commands.front() ? "" : indent) + UsageOf(*command) + "\n";
  }
  out += indent + kProgram + " help [COMMAND]\n";
  out += indent + kProgram + " --help | --version\n\n";
  AppendWrapped(out, app.get_description(), 0, 0, kHelpWidth);
  out += "\nCommands:\n";
  for (const CLI::App* command : commands) {
    AppendEntry(out, command->get_name(), command->get_description(), kCommandColumn);
  }
  AppendEntry(out, "help", kHelpHelpCommand, kCommandColumn);
  AppendOptions(out, app);
  return out + "\n" + app.get_footer();
}

std::string CommandHelp(const CLI::App& command) {
  std::string out = "Usage: " + UsageOf(command) + "\n\n";
  AppendWrapped(out, command.get_description(), 0, 0, kHelpWidth);
  AppendOptions(out, command);
  return out + "\n" + command.get_footer();
}

// Every help the parser makes, the program's and each command's.
class HelpFormatter final : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    return app->get_parent() ? CommandHelp(*app) : ProgramHelp(*app);
  }
};

std::string VersionText() {
  return std::string(kProgram) + " " + QM_VERSION + "\n" +
         FormatLine(kVersionCopyright, QM_COPYRIGHT) + kVersionLicence;
}

// A word that begins with '/' is a name on every system (an absolute path,
// or on Windows a path from the root of the current drive), never an option:
// the parser's Windows-style options ("/o") are turned off in every command.
// And the last value of an option given more than once is the one that
// counts, as GNU tools have it.
void SetUpEveryCommand(CLI::App& app) {
  app.allow_windows_style_options(false);
  for (CLI::Option* option : app.get_options()) {
    if (option->get_positional() || option->get_name() == "--only") continue;
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    SetUpEveryCommand(*command);
  }
}

ParsedCommandLine Help(const std::vector<std::string>& words) {
  ParsedCommandLine parsed;
  const std::unique_ptr<CLI::App> app = MakeCommandLine(parsed);
  if (words.size() > 2) return UsageError(FormatLine(kUsageHelpTooMany, words[2].c_str()));
  const CLI::App* command = words.size() == 2 ? FindCommand(*app, words[1]) : nullptr;
  if (words.size() == 2 && !command && words[1] != "help" && words[1] != "--help" &&
      words[1] != "-h") {
    return UsageError(FormatLine(kUsageUnknownCommand, words[1].c_str()));
  }
  parsed.out = command ? command->help() : app->help();
  return parsed;
}

// An archive named "-" would be standard input, which cannot be read at an
// offset.
bool AnyStandardInput(const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), "-") != names.end();
}

}  // namespace

CLI::Option* AddJobsOption(CLI::App& command, unsigned& jobs) {
  return command.add_option("-j,--jobs", jobs, kHelpJobs)
      ->check(WholeNumberCheck("--jobs", 1, 1024, kUsageWholeNumber))
      ->option_text("N");
}

void AddLanguageOption(CLI::App& command, std::string& language) {
  command.add_option("--lang", language, kHelpLang)
      ->check(OneOfCheck("--lang", LanguageCodes()))
      ->option_text("LANG");
}

CLI::Option* AddFormatOption(CLI::App& command, std::string& format, const char* help) {
  return command.add_option("--format", format, help)
      ->check(OneOfCheck("--format", {"png", "bmp", "png-alpha"}))
      ->option_text("png|bmp|png-alpha");
}

void AddMaxMemoryOption(CLI::App& command, std::size_t& mib) {
  command.add_option("--max-memory", mib, kHelpMaxMemory)
      ->check(WholeNumberCheck("--max-memory", 1, std::uint64_t{1} << 20, kUsageWholeMiB))
      ->option_text("MiB");
}

void ApplyMaxMemory(std::size_t mib, Limits& limits) {
  limits.maxEntryBytes = mib << 20;
  limits.maxPictureBytes = mib << 20;
  limits.maxHeldBytes = mib << 20;
}

std::unique_ptr<CLI::App> MakeCommandLine(ParsedCommandLine& into) {
  ConvertOptions& c = into.convert;
  ListOptions& l = into.list;

  auto app = std::make_unique<CLI::App>(kHelpApp, kProgram);
  // Set before the commands are made, which take the formatter and the help
  // option from here.
  app->formatter(std::make_shared<HelpFormatter>());
  app->set_help_flag("-h,--help", kHelpHelp);
  app->set_version_flag("--version", VersionText(), kHelpVersion);
  app->footer(kHelpFooterProgram);
  // Arguments nobody takes are reported after the parse, by name, before
  // any missing one: a typo is the likelier mistake.
  app->allow_extras();
  // One command; after it, a command's name is a name.
  app->require_subcommand(0, 1);
  AddLanguageOption(*app, into.language);

  auto* convert = app->add_subcommand("convert", kHelpConvert);
  convert->allow_extras();
  convert->footer(kHelpFooterConvert);
  convert->add_option("ARCHIVE", c.archives, kHelpArchives)->required()->option_text("FILE...");
  convert->add_option("-o,--output", c.outDir, kHelpOutput)->required()->option_text("DIR");
  AddFormatOption(*convert, into.formatName, kHelpFormat);
  convert->add_option("--level", c.level, kHelpLevel)
      ->check(WholeNumberCheck("--level", 0, 9, kUsageWholeNumber))
      ->option_text("0-9");
  convert->add_flag("-q,--quiet", c.quiet, kHelpQuiet);
  convert->add_flag("--merge", c.merge, kHelpMerge);
  convert->add_flag("--per-archive", c.perArchive, kHelpPerArchive);
  convert->add_flag("--skip-existing", c.skipExisting, kHelpSkipExisting);
  convert->add_flag("--manifest", c.manifest, kHelpManifest);
  // Every --only adds a pattern (the only option that does not take its
  // last value).
  convert->add_option("--only", c.only, kHelpOnly)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("PATTERN");
  // Run as they are read, so that the last of the two counts.
  const auto show = [&c] { c.progress = true; };
  const auto hide = [&c] { c.progress = false; };
  convert->add_flag_callback("--progress", show, kHelpProgress)->trigger_on_parse();
  convert->add_flag_callback("--no-progress", hide, kHelpNoProgress)->trigger_on_parse();
  AddJobsOption(*convert, c.jobs);
  AddMaxMemoryOption(*convert, c.maxMemoryMiB);
  convert->add_flag("--json", c.json, kHelpConvertJson);

  auto* list = app->add_subcommand("list", kHelpList);
  list->allow_extras();
  list->footer(kHelpFooterList);
  list->add_option("ARCHIVE", l.archives, kHelpArchives)->required()->option_text("FILE...");
  list->add_flag("--json", l.json, kHelpJson);

  CLI::App* pack = AddPackCommand(*app, into.pack);
  // --lang is the program's, and taken after a command's name too.
  for (CLI::App* command : {convert, list, pack}) AddLanguageOption(*command, into.language);
  SetUpEveryCommand(*app);
  return app;
}

Language LanguageOfCommandLine(const std::vector<std::string>& words) {
  std::string option;
  for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
    if (words[i] == "--lang" && i + 1 < words.size()) {
      option = words[++i];
    } else if (words[i].starts_with("--lang=")) {
      option = words[i].substr(7);
    }
  }
  if (!option.empty() && !FindLanguage(option)) return kSourceTexts;
  return ChooseLanguage(option);
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  if (!words.empty() && words.front() == "help") return Help(words);
  // The words after the first "--" are names, never options or commands:
  // they are kept from the parser and given to the command as they are.
  const auto separator = std::find(words.begin(), words.end(), "--");
  const std::vector<std::string> names(separator == words.end() ? separator : separator + 1,
                                       words.end());
  words.erase(separator, words.end());

  ParsedCommandLine parsed;
  const std::unique_ptr<CLI::App> made = MakeCommandLine(parsed);
  CLI::App& app = *made;
  const CLI::App* named = nullptr;
  if (auto mistake = SwitchGivenAValue(app, words, named)) return UsageError(*mistake, named);
  const auto chosen = [&app]() -> CLI::App* {
    const std::vector<CLI::App*> commands = app.get_subcommands();
    return commands.empty() ? nullptr : commands.front();
  };
  try {
    // The parser takes its words last to first.
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp&) {
    parsed.out = chosen() ? chosen()->help() : app.help();
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.out = VersionText();
    return parsed;
  } catch (const CLI::RequiredError&) {
    // Each missing name is reported below, after the words nobody took.
  } catch (const CLI::ArgumentMismatch&) {
    return UsageError(MissingValue(chosen() ? *chosen() : app, words.back()), chosen());
  } catch (const Mistake& mistake) {
    return UsageError(mistake.sentence, chosen());
  } catch (const CLI::ParseError&) {
    // Not expected from the options made above.
    return UsageError(kUsageUnreadable, chosen());
  }

  CLI::App* command = chosen();
  if (auto mistake = Leftover(app)) return UsageError(*mistake);
  if (!command) return UsageError(kUsageNoCommand);
  if (auto mistake = Leftover(*command)) return UsageError(*mistake, command);
  const auto refuse = [command](const std::string& message) {
    return UsageError(message, command);
  };

  if (command->get_name() == "pack") {
    PackOptions& o = parsed.pack.options;
    std::size_t next = 0;
    if (command->get_option("ORIGINAL")->count() == 0 && next < names.size()) {
      o.original = names[next++];
    }
    if (command->get_option("REPLACEMENTS_DIR")->count() == 0 && next < names.size()) {
      o.replacements = names[next++];
    }
    if (next < names.size()) return refuse(FormatLine(kUsagePackTooMany, names[next].c_str()));
    if (o.original == "-") return refuse(kUsageStandardInput);
    if (o.original.empty()) return refuse(kUsagePackNeedsBoth);
    if (o.replacements.empty()) {
      return refuse(FormatLine(kUsagePackNeedsFolder, o.original.c_str()));
    }
    if (command->get_option("--output")->count() == 0) return refuse(kUsagePackNoOutput);
    std::error_code ec;
    const auto folder = std::filesystem::status(PathFromUtf8(o.replacements), ec);
    if (!std::filesystem::exists(folder)) {
      return refuse(FormatLine(kUsagePackNoFolder, o.replacements.c_str()));
    }
    if (!std::filesystem::is_directory(folder)) {
      return refuse(FormatLine(kUsagePackNotFolder, o.replacements.c_str()));
    }
    parsed.command = ParsedCommandLine::Command::Pack;
    return parsed;
  }

  if (command->get_name() == "list") {
    ListOptions& l = parsed.list;
    l.archives.insert(l.archives.end(), names.begin(), names.end());
    if (AnyStandardInput(l.archives)) return refuse(kUsageStandardInput);
    if (l.archives.empty()) return refuse(FormatLine(kUsageNeedsArchive, "list"));
    parsed.command = ParsedCommandLine::Command::List;
    return parsed;
  }

  ConvertOptions& c = parsed.convert;
  c.archives.insert(c.archives.end(), names.begin(), names.end());
  if (AnyStandardInput(c.archives)) return refuse(kUsageStandardInput);
  if (c.archives.empty()) return refuse(FormatLine(kUsageNeedsArchive, "convert"));
  if (command->get_option("--output")->count() == 0) return refuse(kUsageNoOutput);
  if (c.outDir.empty()) return refuse(kUsageEmptyOutput);
  if (c.perArchive && c.merge) return refuse(kUsagePerArchiveMerge);
  if (c.manifest && c.merge && c.archives.size() > 1) return refuse(kUsageManifestMerge);
  const std::map<std::string, std::int32_t> formats = {
      {"png", OutputPng}, {"bmp", OutputBmp}, {"png-alpha", OutputPngForAlpha}};
  c.format = formats.at(parsed.formatName);
  parsed.command = ParsedCommandLine::Command::Convert;
  return parsed;
}

}  // namespace qm::cli
