#include "archive/archive_source.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/job_error.h"
#include "base/messages.h"

namespace qm {

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  // The platform's open refuses what is not a regular file without
  // waiting on it: a FIFO without a writer would hold a blocking open for
  // ever, out of reach of an abort request.
  int error = 0;
  platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) return nullptr;
  const std::uint64_t size = file.Size(error);
  if (error != 0) return nullptr;
  return std::make_unique<FileSource>(OpenedFile{std::move(file), size});
}

void FileSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  if (pos < size_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - pos));
    const platform::IoResult got = file_.ReadAt(pos, out.first(want));
    if (got.error != 0) ThrowJobError(kMsgArchiveRead);
    done = got.bytes;  // fewer when the file shrank: the rest reads as zeros
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
}

std::uint16_t ArchiveCursor::U16() {
  std::uint8_t b[2];
  Read(b);
  return LoadU16(b);
}

std::uint32_t ArchiveCursor::U32() {
  std::uint8_t b[4];
  Read(b);
  return LoadU32(b);
}

}  // namespace qm
