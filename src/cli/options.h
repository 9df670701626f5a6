// The command line's options, parsed and checked before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/language.h"
#include "base/limits.h"
#include "cli/pack_command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qm::cli {

// The options that `convert` and `pack` share, each value checked with a
// usage error of its own: --jobs N, --format png|bmp|png-alpha, and
// --max-memory MiB with the limits it sets.
CLI::Option* AddJobsOption(CLI::App& command, unsigned& jobs);
CLI::Option* AddFormatOption(CLI::App& command, std::string& format, const char* help);
void AddMaxMemoryOption(CLI::App& command, std::size_t& mib);
void ApplyMaxMemory(std::size_t mib, Limits& limits);

struct ConvertOptions {
  std::vector<std::string> archives;
  std::string outDir;
  std::int32_t format = 0;  // an OutputFormat
  int level = 6;
  bool quiet = false;
  bool merge = false;
  bool perArchive = false;  // DIR/NAME/ for every archive, also for one
  bool skipExisting = false;
  bool manifest = false;         // write quillmoor-manifest.json beside each archive's files
  bool json = false;             // JSON Lines on standard output in place of the log
  std::optional<bool> progress;  // unset: when standard error is a terminal
  std::size_t maxMemoryMiB = 512;
  unsigned jobs = 0;  // 0: one per hardware thread
  std::vector<std::string> only;  // shell-style patterns over file names; empty: every file
};

struct ListOptions {
  std::vector<std::string> archives;
  bool json = false;
};

struct ParsedCommandLine {
  enum class Command { Convert, List, Pack, Exit } command = Command::Exit;
  // For Exit: the status to end with, after `out` (help, version) has gone
  // to standard output and `error` (one usage error) to standard error.
  int status = 0;
  std::string out;
  std::string error;
  std::string language;  // --lang: a code of the catalogue, or "" for the user's language
  ConvertOptions convert;
  ListOptions list;
  PackArgs pack;
  // convert's --format as given; `convert.format` once checked.
  std::string formatName = "png";
};

// The parser of the whole command line: the program's options, and the
// commands "convert", "list" and "pack" with theirs, each bound to its
// field of `into`. ParseCommandLine parses with it; the manual pages and
// the shell completions are made from it.
std::unique_ptr<CLI::App> MakeCommandLine(ParsedCommandLine& into);

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The language to speak for the command line `words` (the program's name
// first), chosen before it is parsed, so that its usage errors are in that
// language too: the value of the last "--lang X" or "--lang=X" before any
// "--", else the user's (ChooseLanguage). A value that names no language
// of the catalogue, which the parse reports, gives the texts as written
// (English), there being no language to report it in.
Language LanguageOfCommandLine(const std::vector<std::string>& words);

}  // namespace qm::cli
