// `quillmoor pack ORIGINAL REPLACEMENTS_DIR -o NEW_ARCHIVE`: the command
// line of the pack layer.
#pragma once

#include <string>

#include "pack/pack.h"

namespace CLI {
class App;
}

namespace qm::cli {

struct PackArgs {
  PackOptions options;
  std::string format = "png";
  std::string reportPath;  // --report: the JSON report goes there too
};

// Adds the subcommand and its options, bound to `args`, to `app`.
CLI::App* AddPackCommand(CLI::App& app, PackArgs& args);

// Packs, prints the report on standard error (and writes it as JSON with
// --report); returns the exit status: 0 done, 1 refused or failed, 64 for
// arguments that cannot work.
int RunPack(PackArgs args);

}  // namespace qm::cli
