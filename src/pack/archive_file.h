// The files a pack writes: the new archive under a temporary name beside
// its final one, and a scratch file for re-encoded entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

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
  // Returns the position at which the bytes now lie.
  std::uint64_t Append(std::span<const std::uint8_t> bytes);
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
  platform::File reader_;  // read
  std::string path_;       // until it could be removed
  std::atomic<std::uint64_t> size_{0};
  Source source_{*this};
};

// Whether two paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qm
