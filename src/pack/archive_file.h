// The files a pack writes: the new archive under a temporary name beside
// its final one, and a scratch file for re-encoded entries.
//
// Every file of a pack that is not yet in place has a name that says what
// it is, hidden where the system hides dot files:
//   .quillmoor-pack-XXXXXXXX-NAME.unfinished  NAME (the new archive, or the
//                                             report) until it is renamed
//   .quillmoor-pack-XXXXXXXX-NAME.scratch     re-encoded entries; removed
//                                             while still open where the
//                                             system allows it
// The pack that made one holds it locked (File::TryLock) for as long as it
// has it open, which ends with the process however it ends; one that no
// one holds is the leftover of a pack that was killed, and a later pack
// removes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "base/platform.h"

namespace qm {

// A failure that stops a pack: its text goes into the report.
struct PackFailure {
  std::string message;
};

// The new archive, written under a temporary name in the folder of its
// final path and renamed there by Commit(); removed when it is destroyed
// uncommitted, so a failed or refused pack leaves nothing behind.
class NewArchiveFile {
 public:
  explicit NewArchiveFile(const std::string& finalPath);  // throws PackFailure
  ~NewArchiveFile();
  NewArchiveFile(const NewArchiveFile&) = delete;
  NewArchiveFile& operator=(const NewArchiveFile&) = delete;

  const std::string& tempPath() const { return temp_; }
  // Copies the whole original: runs of zeros, holes of the original
  // included, stay holes where the file system allows. Reads only what the
  // original's NextData() gives, so its holes cost nothing.
  void CopySparse(ArchiveSource& original);
  void Write(std::uint64_t pos, std::span<const std::uint8_t> bytes);
  void PutU32(std::uint64_t pos, std::uint32_t value);
  // Copies `length` bytes of `from` at `src` to `dst`, zeros included.
  void Copy(ArchiveSource& from, std::uint64_t src, std::uint64_t dst, std::uint64_t length);
  void Resize(std::uint64_t size);
  // Closes the file and renames it to its final path.
  void Commit();
  // Closes it, so that it can be read back; writes after this fail.
  void Close();

 private:
  std::string final_;
  std::string temp_;
  platform::File file_;
  // Keeps the temporary locked once the writer is closed for the read
  // back, until it is renamed or removed.
  platform::File lock_;
  bool committed_ = false;
};

// A scratch file, removed as soon as it is created, that holds re-encoded
// entries between the pass that makes them and the one that places them.
// Append() may be called from several threads.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& besidePath);  // throws PackFailure
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // Returns the position at which the bytes now lie: the parts one after
  // another, as one run that no other thread's Append splits.
  std::uint64_t Append(std::initializer_list<std::span<const std::uint8_t>> parts);
  ArchiveSource& source() { return source_; }

 private:
  class Source final : public ArchiveSource {
   public:
    explicit Source(const ScratchFile& file) : file_(file) {}
    void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
    std::uint64_t Size() const override { return file_.size_.load(); }

   private:
    const ScratchFile& file_;
  };
  platform::File file_;    // written
  platform::File reader_;  // read; holds the lock
  std::string path_;       // until it could be removed
  std::atomic<std::uint64_t> size_{0};
  Source source_{*this};
};

inline constexpr char kPackTempPrefix[] = ".quillmoor-pack-";
inline constexpr char kPackTempSuffix[] = ".unfinished";
inline constexpr char kPackScratchSuffix[] = ".scratch";

// Whether `name` is one of the names above.
bool IsPackTemporary(const std::string& name);

// Creates a new file under a fresh temporary name (`suffix` one of the two
// above) in the folder of `path`, so that the final rename stays on one
// file system; never through a symlink. Returns it open for writing, and
// sets `tempPath` and `lock`: a second open of it, for reading, that holds
// its lock until it is closed, whenever the writer is. On failure returns a
// closed file with `error` set.
platform::File CreateBeside(const std::string& path, const char* suffix, std::string& tempPath,
                            platform::File& lock, int& error);

// Removes, from the folder of `path`, the temporary files of packs that no
// longer run (those no one holds locked), and returns their names.
std::vector<std::string> RemoveUnfinished(const std::string& path);

// Whether two paths name the same existing file (by identity).
bool SameFile(const std::string& a, const std::string& b);
// Whether two paths name the same place: the same file where both exist;
// where neither does, the same name in the same folder (by identity).
bool SamePlace(const std::string& a, const std::string& b);

}  // namespace qm
