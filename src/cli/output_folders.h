// Where each archive's files go: DIR itself for one archive or with
// --merge, DIR/NAME/ for each of several or with --per-archive, NAME being
// the archive's file name without its last extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

// The folder name an archive's files go into: "Arch0.dat" gives "Arch0".
// Empty when the path gives none (no file name, or "." or "..").
std::string FolderNameOf(const std::string& archivePath);

struct FolderPlan {
  std::vector<std::string> folders;  // one per archive, in order
  std::string error;                 // a usage error: two archives share a folder
};

enum class Layout {
  ByCount,     // DIR for one archive, DIR/NAME/ for several
  Merge,       // DIR for every archive
  PerArchive,  // DIR/NAME/ for every archive
};

FolderPlan PlanFolders(const std::vector<std::string>& archives, const std::string& outDir,
                       Layout layout);

}  // namespace qm::cli
