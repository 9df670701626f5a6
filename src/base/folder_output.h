// Output files in one folder on disk, each written under a temporary name
// beside its own and renamed to it when committed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/output_sink.h"
#include "base/platform.h"

namespace qm {

// Temporary files are named ".quillmoor-RRRRRRRR-N-NAME.part": hidden,
// saying which program left them and which file they were to become. RRRRRRRR
// (eight hexadecimal digits) names the run that writes them, N (hexadecimal)
// keeps its files apart. For as long as it writes into the folder, the run
// holds its lock file ".quillmoor-RRRRRRRR.lock" there (held_files.h); a run
// that is killed loses the lock, and the next run into the folder removes
// its temporaries and then its lock file. Temporaries whose lock file is
// held, or missing, are never touched.
inline constexpr char kTempPrefix[] = ".quillmoor-";
inline constexpr char kTempSuffix[] = ".part";
inline constexpr char kLockSuffix[] = ".lock";

// The run tag of a temporary or lock file name, as above; false for any
// other name.
bool ParseTempName(const std::string& name, std::uint32_t& tag, bool& isLock);

// The folder is opened once, by its path, and every file is created,
// renamed and removed relative to that open folder: no working directory is
// involved, and a folder renamed during a run keeps receiving its files.
// Nothing is written through a symlink that stands under an output name: the
// rename replaces the link itself.
//
// The run's lock is taken before its first temporary file is created, and
// given up (its lock file removed) when the output is destroyed; leftovers
// of runs that no longer run are removed right after it is taken.
class FolderOutput final : public FileOutput {
 public:
  // Null when `path` is empty or names no folder that can be entered.
  // `sweep`: remove the leftovers of runs that no longer run before the
  // first file (a conversion does; a writer of one file at a time need not
  // read the folder for each).
  static std::unique_ptr<FolderOutput> Open(const std::string& path, bool sweep = true);
  FolderOutput(const FolderOutput&) = delete;
  FolderOutput& operator=(const FolderOutput&) = delete;
  ~FolderOutput() override;

  // A file that takes its name when it is closed successfully, replacing
  // what stood there, and is removed otherwise; null when it cannot be
  // created.
  std::unique_ptr<OutputFile> CreateFile(const std::string& name);
  // Writes under a temporary name and returns the file to commit.
  WriteResult Write(const std::string& name, const FileContent& content) override;
  // Only a regular file counts, or a symlink to one (the user's file, which
  // is left as it is): a folder, a FIFO, a device, a dangling symlink or
  // one to a folder under an output name makes a file that is not written,
  // with EEXIST as its reason (see KindOf()).
  bool Exists(const std::string& name) override;
  // What stands under `name` in the folder (platform::Folder::KindOf).
  platform::Folder::Kind KindOf(const std::string& name,
                                platform::Folder::Kind* target = nullptr) const {
    return folder_.KindOf(name, target);
  }

  // The temporary name of the next file (takes the run's lock first);
  // empty, with `error` set, when the lock cannot be had.
  std::string NextTempName(const std::string& name, int& error);
  const platform::Folder& folder() const { return folder_; }

 private:
  struct OpenedFolder {
    platform::Folder folder;
    std::string path;
    bool sweep;
  };

 public:
  // Only Open() has a folder to give.
  explicit FolderOutput(OpenedFolder opened)
      : folder_(std::move(opened.folder)), path_(std::move(opened.path)), sweep_(opened.sweep) {}

 private:
  void Claim();
  void RemoveLeftovers();

  platform::Folder folder_;
  const std::string path_;
  const bool sweep_;
  std::once_flag claimed_;
  int claimError_ = 0;
  std::uint32_t tag_ = 0;
  std::string lockName_;
  platform::File lock_;
  std::atomic<std::uint32_t> serial_{0};
};

// Writes `content` as the file at `path` (a folder and a name) and commits
// it at once, replacing what stood there. The standalone writers use it.
bool WriteFileAt(const std::string& path, const FileContent& content);

}  // namespace qm
