// The platform services on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "base/platform.h"
#include "base/utf8_path.h"

namespace qm::platform {
namespace {

int Fd(File::Native native) { return static_cast<int>(native); }

int LastError() { return errno ? errno : EIO; }

// Writes every part, resuming after short writes; 0 or the errno value.
int WriteAllParts(int fd, std::vector<iovec>& parts) {
  const long iovMax = sysconf(_SC_IOV_MAX);
  const int maxParts = static_cast<int>(std::clamp<long>(iovMax, 1, 1024));
  std::size_t first = 0;
  while (first < parts.size() && parts[first].iov_len == 0) ++first;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, maxParts));
    ssize_t written = ::writev(fd, parts.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // Step over what was written, splitting a part written in part.
    while (written > 0) {
      iovec& part = parts[first];
      const auto n = std::min<std::size_t>(part.iov_len, static_cast<std::size_t>(written));
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + n;
      part.iov_len -= n;
      written -= static_cast<ssize_t>(n);
      if (part.iov_len == 0) ++first;
    }
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
  }
  return 0;
}

// Opens `path` relative to `dir` (AT_FDCWD for a whole path) for reading
// without waiting on a FIFO or a device, and keeps it only when it is a
// regular file.
int OpenRegular(int dir, const char* path, int& error) {
  const int fd = ::openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    return -1;
  }
  // Reads of a regular file never block, but later users of the descriptor
  // should see the usual flags.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// ---- File ----

IoResult File::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const {
  IoResult result;
  while (result.bytes < out.size()) {
    const std::uint64_t at = pos + result.bytes;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(Fd(native_), out.data() + result.bytes, out.size() - result.bytes,
                                static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error = LastError();
      break;
    }
    if (got == 0) break;
    result.bytes += static_cast<std::size_t>(got);
  }
  return result;
}

IoResult File::WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
  IoResult result;
  while (result.bytes < bytes.size()) {
    const ssize_t n = ::pwrite(Fd(native_), bytes.data() + result.bytes,
                               bytes.size() - result.bytes, static_cast<off_t>(pos + result.bytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = LastError();
      break;
    }
    if (n == 0) {
      result.error = EIO;
      break;
    }
    result.bytes += static_cast<std::size_t>(n);
  }
  return result;
}

int File::WriteParts(std::span<const std::span<const std::uint8_t>> parts) {
  std::vector<iovec> iov;
  iov.reserve(parts.size());
  for (const auto& part : parts) {
    iov.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
  }
  return WriteAllParts(Fd(native_), iov);
}

int File::Resize(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  return ::ftruncate(Fd(native_), static_cast<off_t>(size)) == 0 ? 0 : LastError();
}

std::uint64_t File::Size(int& error) const {
  struct stat st {};
  if (::fstat(Fd(native_), &st) != 0) {
    error = LastError();
    return 0;
  }
  error = 0;
  return static_cast<std::uint64_t>(st.st_size);
}

DataRange File::NextData(std::uint64_t pos, int& error) const {
  error = 0;
  const int fd = Fd(native_);
  const std::uint64_t size = Size(error);
  if (error != 0) return {pos, std::numeric_limits<std::uint64_t>::max()};
  if (pos >= size) return {pos, pos};
  const DataRange rest{pos, size};
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  // The seeks move the file position; it is put back for WriteParts.
  const off_t was = ::lseek(fd, 0, SEEK_CUR);
  if (was < 0) {
    error = LastError();
    return rest;
  }
  DataRange range = rest;
  const off_t data = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
  if (data < 0) {
    // ENXIO: nothing but holes from `pos` to the end. EINVAL and the like:
    // the file system cannot tell, so everything counts as data.
    const int code = errno;
    if (code == ENXIO) {
      range = {pos, pos};
    } else if (code != EINVAL && code != EOPNOTSUPP && code != ENOTSUP) {
      error = code ? code : EIO;
    }
  } else {
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    const std::uint64_t begin = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    // The end of the file counts as a hole, so there is always one.
    const std::uint64_t end =
        hole < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    if (hole < 0 && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOTSUP) error = LastError();
    range = {begin, std::max(begin, end)};
    if (range.empty()) range = {pos, pos};
  }
  ::lseek(fd, was, SEEK_SET);
  return range;
#else
  (void)fd;
  return rest;
#endif
}

int File::Close() {
  if (native_ == kNone) return 0;
  const int fd = Fd(std::exchange(native_, kNone));
  // After EINTR the descriptor is gone on Linux; closing again could close
  // one that another thread has just opened.
  return ::close(fd) == 0 || errno == EINTR ? 0 : LastError();
}

int File::TryLock() {
  // flock, not fcntl: an fcntl lock belongs to the process, so closing any
  // other descriptor of the file would drop it, and the process itself
  // could never see its own lock from a second open.
  while (::flock(Fd(native_), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK || errno == EAGAIN ? EWOULDBLOCK : LastError();
  }
  return 0;
}

namespace {
FileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

int IdentityOf(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  id = IdOf(st);
  return 0;
}

int IdentityOf(const File& file, FileId& id) {
  struct stat st {};
  if (::fstat(Fd(file.native()), &st) != 0) return LastError();
  id = IdOf(st);
  return 0;
}

std::string ErrorText(int error) {
  char text[256] = {};
  // The GNU strerror_r returns its text, which need not be in `text`.
  return ::strerror_r(error, text, sizeof text);
}

File OpenForReading(const std::string& path, int& error) {
  error = 0;
  const int fd = OpenRegular(AT_FDCWD, path.c_str(), error);
  return fd < 0 ? File() : File(fd);
}

File CreateOrTruncate(const std::string& path, int& error) {
  error = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = LastError();
    return File();
  }
  return File(fd);
}

namespace {

int RenameAt(int dir, const char* from, const char* to, bool replace) {
  if (replace) return ::renameat(dir, from, dir, to) == 0 ? 0 : LastError();
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
#endif
  // A file system without the flag: look first. Only the caller writes in
  // its folder, so nothing takes the name in between.
  struct stat st {};
  if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir, from, dir, to) == 0 ? 0 : LastError();
}

}  // namespace

int RenameFile(const std::string& from, const std::string& to, bool replace) {
  return RenameAt(AT_FDCWD, from.c_str(), to.c_str(), replace);
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : LastError(); }

int MakeFolders(const std::string& path, bool& created) {
  std::error_code ec;
  created = std::filesystem::create_directories(PathFromUtf8(path), ec);
  return ec.value();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), ec);
  return ec ? path : PathToUtf8(absolute);
}

// ---- Folder ----

Folder::Folder(Folder&& other) noexcept
    : native_(std::exchange(other.native_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(Fd(native_));
    native_ = std::exchange(other.native_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (native_ >= 0) ::close(Fd(native_));
}

Folder Folder::Open(const std::string& path, int& error) {
  error = 0;
  Folder folder;
  // O_PATH: the folder needs no read permission, only to be entered.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    return folder;
  }
  if (::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    error = LastError();
    ::close(fd);
    return folder;
  }
  folder.native_ = fd;
  folder.path_ = path;
  return folder;
}

bool Folder::is_open() const { return native_ >= 0; }

File Folder::CreateNew(const std::string& name, int& error) const {
  error = 0;
  const int fd = ::openat(Fd(native_), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = LastError();
    return File();
  }
  return File(fd);
}

int Folder::Rename(const std::string& from, const std::string& to, bool replace) const {
  return RenameAt(Fd(native_), from.c_str(), to.c_str(), replace);
}

int Folder::Remove(const std::string& name) const {
  return ::unlinkat(Fd(native_), name.c_str(), 0) == 0 ? 0 : LastError();
}

bool Folder::Exists(const std::string& name) const {
  struct stat st {};
  return ::fstatat(Fd(native_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {
Folder::Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Folder::Kind::File;
  if (S_ISDIR(mode)) return Folder::Kind::Folder;
  if (S_ISLNK(mode)) return Folder::Kind::Link;
  return Folder::Kind::Other;
}
}  // namespace

Folder::Kind Folder::KindOf(const std::string& name, Kind* target) const {
  struct stat st {};
  if (::fstatat(Fd(native_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Nothing;
  const Kind kind = KindOfMode(st.st_mode);
  if (kind == Kind::Link && target) {
    *target =
        ::fstatat(Fd(native_), name.c_str(), &st, 0) == 0 ? KindOfMode(st.st_mode) : Kind::Nothing;
  }
  return kind;
}

// ---- the console ----

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void InitConsole() {}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool DrawsInPlace(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && term && *term && std::strcmp(term, "dumb") != 0;
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

int StreamWriteError(int error) { return error; }

namespace {
std::atomic<void (*)(int)> gStopHandler{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);
extern "C" void OnSignal(int signal) {
  if (auto* handler = gStopHandler.load()) {
    handler(signal == SIGTERM ? kStopTerminate : kStopInterrupt);
  }
}
}  // namespace

void OnStopRequest(void (*handler)(int stop)) {
  gStopHandler.store(handler);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void ExitNow(int status) { ::_exit(status); }

}  // namespace qm::platform
