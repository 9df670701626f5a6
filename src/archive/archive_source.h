// Reading an archive: positioned reads in which every byte past the end of
// the archive reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/platform.h"

namespace qm {

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // Fills `out` with the bytes from `pos` on; what lies past the end of the
  // archive is zero. An I/O error (not the end of the file) throws a job
  // error instead of turning into zeros.
  virtual void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) = 0;
  virtual std::uint64_t Size() const = 0;
  // The first range at or after `pos`, within Size(), that may hold bytes
  // other than zero; what lies between `pos` and it reads as zeros. Empty
  // when nothing but zeros lies from `pos` to Size(). A source that cannot
  // tell gives the rest of itself.
  virtual platform::DataRange NextData(std::uint64_t pos) {
    const std::uint64_t size = Size();
    return pos < size ? platform::DataRange{pos, size} : platform::DataRange{pos, pos};
  }
};

// The archive file itself. Positioned reads, so several threads may read it.
class FileSource final : public ArchiveSource {
 public:
  // Null when the file cannot be opened for reading or is not a regular file
  // (a folder, FIFO, device or socket); never waits for a writer.
  static std::unique_ptr<FileSource> Open(const std::string& path);
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
  std::uint64_t Size() const override { return size_; }
  // The holes the file system reports; the rest of the file where it
  // reports none or the query fails (a read then shows any real error).
  platform::DataRange NextData(std::uint64_t pos) override;

 private:
  struct OpenedFile {
    platform::File file;
    std::uint64_t size;
  };

 public:
  // Only Open() has an opened file to give.
  explicit FileSource(OpenedFile opened) : file_(std::move(opened.file)), size_(opened.size) {}

 private:
  platform::File file_;
  std::uint64_t size_;
};

// Sequential little-endian reads from a position of a source.
class ArchiveCursor {
 public:
  explicit ArchiveCursor(ArchiveSource& source, std::uint64_t pos = 0)
      : source_(source), pos_(pos) {}
  void Seek(std::uint64_t pos) { pos_ = pos; }
  std::uint64_t position() const { return pos_; }
  void Skip(std::uint64_t n) { pos_ += n; }
  void Read(std::span<std::uint8_t> out) {
    source_.ReadAt(pos_, out);
    pos_ += out.size();
  }
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

 private:
  ArchiveSource& source_;
  std::uint64_t pos_;
};

}  // namespace qm
