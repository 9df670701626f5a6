// What the tests need of the system beyond the platform layer, with one
// implementation per system: fault injection that only some systems offer,
// the room a file takes on disk, and a stream that collects what is written
// to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qm::test {

// A device that opens for writing and fails every write with ENOSPC, like a
// full disk (/dev/full), to stand under an output name as a symlink. False,
// with the reason, where there is none.
bool HasFullDevice(std::string& why);
inline constexpr char kFullDevice[] = "/dev/full";

// Whether a folder without write permission refuses new files to this
// process: not for the superuser, and not on Windows, where the read-only
// attribute of a folder does not stop files being created in it.
bool PermissionsBind(std::string& why);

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
