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

platform::DataRange FileSource::NextData(std::uint64_t pos) {
  if (pos >= size_) return {pos, pos};
  int error = 0;
  const platform::DataRange found = file_.NextData(pos, error);
  // The size seen at the open is the archive's, whatever the file does since.
  if (error != 0 || found.begin < pos) return {pos, size_};
  if (found.empty()) return {pos, pos};
  const std::uint64_t begin = std::min(found.begin, size_);
  const std::uint64_t end = std::min(found.end, size_);
  return begin < end ? platform::DataRange{begin, end} : platform::DataRange{pos, pos};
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
