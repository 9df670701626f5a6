// What the tests need of the system beyond the platform layer, with one
// implementation per system: fault injection that only some systems offer,
// the room a file takes on disk, and a stream that collects what is written
// to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qm::test {

// Whether FileSizeLimit works here; false, with the reason, where not.
bool CanLimitFileSize(std::string& why);

// Limits the size of any file this process writes (RLIMIT_FSIZE) while it
// lives: a write past `bytes` fails with EFBIG, as a write to a full disk
// fails, on every thread. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t previous_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

// A tmpfs of `bytes` mounted over a fresh folder, for a real full disk.
// valid() is false, with the reason in `why`, without the right to mount.
class SmallFileSystem {
 public:
  SmallFileSystem(std::size_t bytes, std::string& why);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool valid() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  // Fills the free space with one file, "filler", so that every later
  // write fails.
  void Fill();

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// Whether a folder without write permission refuses new files to this
// process: not for the superuser, and not on Windows, where the read-only
// attribute of a folder does not stop files being created in it.
bool PermissionsBind(std::string& why);

// Whether the tests can place symlinks (under output names, to the archive).
// Not on Windows, where they need a privilege and the C++ library of mingw
// does not make them.
bool CanCreateSymlinks(std::string& why);

// Whether the tests run under wine (Windows builds only).
bool UnderWine();

// The ways a user of this system writes the absolute path `path` on a
// command line, each with a name for the form. POSIX: the path itself.
// Windows: with its drive, in backslashes and in forward slashes; from the
// root of the current drive ("/tmp/x", which is how wine passes the paths
// of a Unix shell, and on Windows "/Users/x"); and in the extended-length
// forms, "\\?\Z:\x" and "//?/Z:/x".
struct PathSpelling {
  std::string form;
  std::string text;
};
std::vector<PathSpelling> SpellingsOf(const std::filesystem::path& path);

// A folder for scratch folders whose paths every one of those spellings
// reaches: under wine the Unix /tmp (on drive Z:), so that "/tmp/..." is
// the very path a Unix shell passes; elsewhere the folder for temporary
// files.
std::filesystem::path SpellableScratchParent();

// The bytes a file takes on disk (holes take none).
std::uint64_t AllocatedBytes(const std::filesystem::path& path);

// A stdio stream whose bytes can be taken back as a string.
class StreamCapture {
 public:
  StreamCapture();
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::FILE* get() const { return stream_; }
  // Closes the stream and returns everything written to it.
  std::string Take();

 private:
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace qm::test
