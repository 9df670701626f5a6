// Output files in one folder on disk, each written under a temporary name
// beside its own and renamed to it when committed.
#pragma once

#include <memory>
#include <string>

#include "base/output_sink.h"
#include "base/platform.h"

namespace qm {

// Temporary files are named ".quillmoor-XXXXXX-NAME.part": hidden, saying
// which program left them and which file they were to become, with six
// random characters that keep two writers of one name apart. A run that is
// killed leaves them behind as they are; nothing ever lists, reuses or
// renames one it did not create itself.
inline constexpr char kTempPrefix[] = ".quillmoor-";
inline constexpr char kTempSuffix[] = ".part";

// The folder is opened once, by its path, and every file is created,
// renamed and removed relative to that open folder: no working directory is
// involved, and a folder renamed during a run keeps receiving its files.
// Nothing is written through a symlink that stands under an output name: the
// rename replaces the link itself.
class FolderOutput final : public FileOutput {
 public:
  // Null when `path` is empty or names no folder that can be entered.
  static std::unique_ptr<FolderOutput> Open(const std::string& path);
  FolderOutput(const FolderOutput&) = delete;
  FolderOutput& operator=(const FolderOutput&) = delete;

  // A file that takes its name when it is closed successfully, replacing
  // what stood there, and is removed otherwise; null when it cannot be
  // created.
  std::unique_ptr<OutputFile> CreateFile(const std::string& name);
  // Writes under a temporary name and returns the file to commit.
  WriteResult Write(const std::string& name, const FileContent& content) override;
  bool Exists(const std::string& name) override;

 private:
  struct OpenedFolder {
    platform::Folder folder;
  };

 public:
  // Only Open() has a folder to give.
  explicit FolderOutput(OpenedFolder opened) : folder_(std::move(opened.folder)) {}

 private:
  platform::Folder folder_;
};

// Writes `content` as the file at `path` (a folder and a name) and commits
// it at once, replacing what stood there. The standalone writers use it.
bool WriteFileAt(const std::string& path, const FileContent& content);

}  // namespace qm
