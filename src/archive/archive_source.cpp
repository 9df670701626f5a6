#include "archive/archive_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "base/job_error.h"
#include "base/messages.h"

namespace qm {

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(OpenedFile{fd, static_cast<std::uint64_t>(st.st_size)});
}

FileSource::~FileSource() { ::close(fd_); }

void FileSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size() && pos + done < size_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, size_ - (pos + done)));
    const ssize_t got = ::pread(fd_, out.data() + done, want, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowJobError(kMsgArchiveRead);
    }
    if (got == 0) break;  // the file shrank: the rest reads as zeros
    done += static_cast<std::size_t>(got);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
}

void MemorySource::Place(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
  size_ = std::max(size_, pos + bytes.size());
  pieces_.emplace_back(pos, std::move(bytes));
}

void MemorySource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const std::uint64_t end = pos + out.size();
  for (const auto& [at, bytes] : pieces_) {
    const std::uint64_t from = std::max(at, pos);
    const std::uint64_t to = std::min<std::uint64_t>({at + bytes.size(), end, size_});
    if (from >= to) continue;
    std::memcpy(out.data() + (from - pos), bytes.data() + (from - at), to - from);
  }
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
