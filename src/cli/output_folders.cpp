/*
 * Gives each archive its output folder, or stops at the first archive that cannot have one.
 * PlanFolders either repeats outDir for every archive or takes a name from FolderNameOf, joins it
 * to outDir and checks its folded form against those already taken. After an error, folders holds
 * just the archives before the failing one, so error has to be looked at first.
 */
#include "cli/output_folders.h"

#include <map>

#include "archive/archive_kind.h"
#include "base/convert_job.h"
#include "cli/messages.h"

namespace qm::cli {
namespace {

// Folder names are compared ignoring the case of ASCII letters, so a run
// refuses the same pairs on every file system.
std::string FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string FolderNameOf(const std::string& archivePath) {
  std::string path = archivePath;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  std::string name(FileNameOf(path));
  if (name.find_first_of("/\\") != std::string::npos) return {};
  const std::size_t dot = name.rfind('.');
  // A leading dot is no extension: ".dat" stays whole, while "a.tar.gz" loses just ".gz".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // Tested after the cut, which can produce these names: "..." has become ".." by now.
  if (name == "." || name == "..") return {};
  return name;
}

FolderPlan PlanFolders(const std::vector<std::string>& archives, const std::string& outDir,
                       Layout layout) {
  FolderPlan plan;
  if (layout == Layout::Merge || (layout == Layout::ByCount && archives.size() <= 1)) {
    plan.folders.assign(archives.size(), outDir);
    return plan;
  }
  std::map<std::string, std::string> taken;  // folded name -> the archive that has it
  for (const std::string& archive : archives) {
    const std::string name = FolderNameOf(archive);
    if (name.empty()) {
      plan.error = FormatLine(kUsageNoFolderName, archive.c_str());
      return plan;
    }
    const std::string folder = Join(outDir, name);
    // On a clash emplace keeps the old entry, so `at` names the earlier archive: "a/Arch0.dat" and
    // "b/ARCH0.bin" both fold to "arch0".
    const auto [at, fresh] = taken.emplace(FoldCase(name), archive);
    if (!fresh) {
      plan.error =
          FormatLine(kUsageSameFolder, at->second.c_str(), archive.c_str(), folder.c_str());
      return plan;
    }
    plan.folders.push_back(folder);
  }
  return plan;
}

}  // namespace qm::cli
