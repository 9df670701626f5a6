// The command line's options, parsed and checked before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "cli/pack_command.h"

namespace CLI {
class App;
}

namespace qm::cli {

// --max-memory MiB, with its range, as `convert` and `pack` take it, and
// the limits it sets.
void AddMaxMemoryOption(CLI::App& command, std::size_t& mib);
void ApplyMaxMemory(std::size_t mib, Limits& limits);

struct ConvertOptions {
  std::vector<std::string> archives;
  std::string outDir;
  std::int32_t format = 0;  // an OutputFormat
  int level = 6;
  bool quiet = false;
  bool merge = false;
  bool skipExisting = false;
  bool manifest = false;         // write quillmoor-manifest.json beside each archive's files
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
  ConvertOptions convert;
  ListOptions list;
  PackArgs pack;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace qm::cli
