#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/utf8_path.h"
#include "support/system.h"

namespace qm::test {

bool HasFullDevice(std::string& why) {
  struct stat st {};
  if (::stat(kFullDevice, &st) == 0 && S_ISCHR(st.st_mode)) return true;
  why = "no /dev/full";
  return false;
}

bool PermissionsBind(std::string& why) {
  if (::geteuid() != 0) return true;
  why = "permissions do not bind the superuser";
  return false;
}

std::uint64_t AllocatedBytes(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(PathToUtf8(path).c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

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
  buffer_ = nullptr;
  length_ = 0;
  return text;
}

}  // namespace qm::test
