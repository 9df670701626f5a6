#include "pack/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/convert_job.h"
#include "pack/messages.h"

namespace qm {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Zero runs of this size or more are left as holes.
constexpr std::size_t kHoleBlock = std::size_t{64} << 10;

[[noreturn]] void FailWrite() { throw PackFailure{FormatLine(kFailWrite, std::strerror(errno))}; }

void WriteAll(int fd, std::uint64_t pos, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(pos));
    if (done <= 0) {
      if (done < 0 && errno == EINTR) continue;
      if (done == 0) errno = EIO;
      FailWrite();
    }
    p += done;
    pos += static_cast<std::uint64_t>(done);
    n -= static_cast<std::size_t>(done);
  }
}

// A temporary file in the folder of `path`, named after it, so that the
// rename stays on one file system.
int CreateTemp(const std::string& path, std::string& temp) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = (dir.empty() ? std::string("/") : dir + "/") + "." + name + ".pack-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) {
    ::fchmod(fd, 0644);
    temp = pattern;
  }
  return fd;
}

}  // namespace

NewArchiveFile::NewArchiveFile(const std::string& finalPath) : final_(finalPath) {
  fd_ = CreateTemp(finalPath, temp_);
  if (fd_ < 0) throw PackFailure{FormatLine(kFailCreate, finalPath.c_str())};
}

NewArchiveFile::~NewArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void NewArchiveFile::CopySparse(const std::string& path, std::uint64_t size) {
  Resize(size);
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) FailWrite();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t pos = 0;
  while (pos < size) {
    // Only the stretches with data are read; a file system without
    // SEEK_DATA gives the whole file as one stretch.
    off_t data = ::lseek(in, static_cast<off_t>(pos), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      data = static_cast<off_t>(pos);
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = static_cast<off_t>(size);
    std::uint64_t at = static_cast<std::uint64_t>(data);
    const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    while (at < end) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunk));
      const ssize_t got = ::pread(in, buffer.data(), n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) FailWrite();
      const auto len = static_cast<std::size_t>(got);
      for (std::size_t b = 0; b < len; b += kHoleBlock) {
        const std::size_t m = std::min(kHoleBlock, len - b);
        const std::uint8_t* p = buffer.data() + b;
        const bool zero = p[0] == 0 && std::memcmp(p, p + 1, m - 1) == 0;
        if (!zero) WriteAll(fd_, at + b, p, m);
      }
      at += len;
    }
    pos = std::max<std::uint64_t>(end, pos + 1);
  }
}

void NewArchiveFile::Write(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    FailWrite();
  }
  WriteAll(fd_, pos, bytes.data(), bytes.size());
}

void NewArchiveFile::PutU32(std::uint64_t pos, std::uint32_t value) {
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  Write(pos, b);
}

void NewArchiveFile::Copy(ArchiveSource& from, std::uint64_t src, std::uint64_t dst,
                          std::uint64_t length) {
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)));
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunk));
    from.ReadAt(src + done, std::span(buffer.data(), n));
    Write(dst + done, std::span<const std::uint8_t>(buffer.data(), n));
    done += n;
  }
}

void NewArchiveFile::Resize(std::uint64_t size) {
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) FailWrite();
}

void NewArchiveFile::Close() {
  if (fd_ < 0) return;
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) FailWrite();
}

void NewArchiveFile::Commit() {
  Close();
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
    throw PackFailure{FormatLine(kFailRename, final_.c_str())};
  }
  committed_ = true;
}

ScratchFile::ScratchFile(const std::string& besidePath) {
  std::string temp;
  fd_ = CreateTemp(besidePath, temp);
  if (fd_ < 0) throw PackFailure{FormatLine(kFailCreate, besidePath.c_str())};
  ::unlink(temp.c_str());
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t ScratchFile::Append(std::span<const std::uint8_t> bytes) {
  const std::uint64_t at = size_.fetch_add(bytes.size());
  WriteAll(fd_, at, bytes.data(), bytes.size());
  return at;
}

void ScratchFile::Source::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(file_.fd_, out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace qm
