// `quillmoor pack ORIGINAL REPLACEMENTS_DIR -o NEW_ARCHIVE`: the command
// line of the pack layer.
#pragma once

#include <cstddef>
#include <string>

#include "pack/pack.h"

namespace CLI {
class App;
}

namespace qm::cli {

struct StopRequest;

struct PackArgs {
  PackOptions options;
  std::string format = "png";
  std::string reportPath;  // --report: the JSON report goes there too
  std::size_t maxMemoryMiB = 512;
};

// Adds the subcommand and its options, bound to `args`, to `app`.
CLI::App* AddPackCommand(CLI::App& app, PackArgs& args);

// Packs, prints the report on standard error (and writes it as JSON with
// --report); returns the exit status: 0 written and verified, 1 nothing
// written (or the report could not be written), 2 written with
// --skip-refused while something was refused, 64 for arguments that cannot
// work, 128 + the signal of a stop request. A stop request ends the pack
// after the task in hand, with nothing renamed into place.
int RunPack(PackArgs args, StopRequest& stop);

}  // namespace qm::cli
