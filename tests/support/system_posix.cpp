/*
 * Supplies the faults and measurements that tests take from a POSIX system: a cap on file sizes, a
 * small tmpfs, the blocks a file occupies and a stream kept in memory. FileSizeLimit and
 * SmallFileSystem change the system in their constructors and undo it in their destructors, so an
 * object's scope bounds the effect. The cap holds for the whole process, not just the thread that
 * sets it.
 */
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "base/utf8_path.h"
#include "support/system.h"

namespace qm::test {

bool CanLimitFileSize(std::string&) { return true; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  // Set before the limit drops, since the default action of SIGXFSZ ends the process.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}

SmallFileSystem::SmallFileSystem(std::size_t bytes, std::string& why) {
  if (::geteuid() != 0) {
    why = "mounting a tmpfs needs the superuser";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("qm-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why = "no tmpfs could be mounted";
}

// This body runs before dir_ is destroyed, so the mount is gone when TempDir removes the folder.
// MNT_DETACH takes it out of the tree even while files in it are open.
SmallFileSystem::~SmallFileSystem() {
  if (!mounted_) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
  ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill() {
  std::FILE* f = std::fopen((dir_.path() / "filler").c_str(), "wb");
  if (!f) throw std::runtime_error("cannot fill the small file system");
  const std::vector<char> block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  // The last partial block is what fits; what is left in the buffer fails.
  std::fclose(f);
}

bool PermissionsBind(std::string& why) {
  if (::geteuid() != 0) return true;
  why = "permissions do not bind the superuser";
  return false;
}

bool CanCreateSymlinks(std::string&) { return true; }

std::uint64_t AllocatedBytes(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(PathToUtf8(path).c_str(), &st) != 0) return 0;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 of them are 4096
  // bytes.
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// The stream keeps the addresses of both members and brings them up to date only on a flush or
// close, which is why Take closes it before reading them.
StreamCapture::StreamCapture() { stream_ = open_memstream(&buffer_, &length_); }

StreamCapture::~StreamCapture() {
  if (stream_) std::fclose(stream_);
  std::free(buffer_);
}

std::string StreamCapture::Take() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  std::string text = buffer_ ? std::string(buffer_, length_) : std::string();
  std::free(buffer_);
  // Reset so that the destructor frees nothing twice and a second Take returns an empty string.
  buffer_ = nullptr;
  length_ = 0;
  return text;
}

bool UnderWine() { return false; }

std::vector<PathSpelling> SpellingsOf(const std::filesystem::path& path) {
  return {{"absolute", PathToUtf8(path)}};
}

std::filesystem::path SpellableScratchParent() { return std::filesystem::temp_directory_path(); }

}  // namespace qm::test
