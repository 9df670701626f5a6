/*
 * Answers on Windows what the tests ask of the system: which faults cannot be produced, with the
 * reason, how a path may be spelled and what a file occupies on disk. The two fault classes do
 * nothing here. Wine is detected at run time and moves the scratch folder to the Unix side.
 * StreamCapture writes to a temporary file that Take reads back.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/utf8_path.h"
#include "support/system.h"

namespace qm::test {

bool CanLimitFileSize(std::string& why) {
  why = "Windows has no limit on the size of the files a process writes";
  return false;
}

// Never constructed where CanLimitFileSize() is false.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

// mounted_ keeps its initial false, so valid() tells the caller not to go on.
SmallFileSystem::SmallFileSystem(std::size_t, std::string& why) {
  why = "no small file system to mount on Windows";
}
SmallFileSystem::~SmallFileSystem() = default;
void SmallFileSystem::Fill() {}

bool PermissionsBind(std::string& why) {
  why = "a read-only folder on Windows still takes new files";
  return false;
}

bool CanCreateSymlinks(std::string& why) {
  why = "symlinks need a privilege on Windows, and mingw's library does not make them";
  return false;
}

bool UnderWine() {
  // Wine's ntdll exports this function and Windows' own does not. The library is loaded in every
  // process, so a handle lookup is enough.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<PathSpelling> SpellingsOf(const std::filesystem::path& path) {
  const std::string back = PathToUtf8(std::filesystem::path(path).make_preferred());
  std::vector<PathSpelling> spellings = {{"drive", back}};
  // The other forms all build on a drive and a root. A relative path or a network share has just
  // the first spelling.
  if (back.size() < 3 || back[1] != ':' || back[2] != '\\') return spellings;
  std::string forward = back;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  // For Z:\tmp\x the forms added from here on are Z:/tmp/x, /tmp/x, \\?\Z:\tmp\x and //?/Z:/tmp/x.
  // The second drops the drive, so it reaches the file only while that drive is the current one.
  spellings.push_back({"drive, forward slashes", forward});
  spellings.push_back({"root of the current drive", forward.substr(2)});
  spellings.push_back({"extended-length", "\\\\?\\" + back});
  spellings.push_back({"extended-length, forward slashes", "//?/" + forward});
  return spellings;
}

// Wine maps drive Z: to the Unix root.
std::filesystem::path SpellableScratchParent() {
  std::error_code ec;
  const std::filesystem::path unixTemp = L"Z:\\tmp";
  // With the error code, a failed lookup does not throw but falls through to the ordinary
  // temporary folder.
  if (UnderWine() && std::filesystem::is_directory(unixTemp, ec)) return unixTemp;
  return std::filesystem::temp_directory_path();
}

// The allocation size, which leaves out the holes of a sparse file.
std::uint64_t AllocatedBytes(const std::filesystem::path& path) {
  // Asking only for attributes, and sharing everything, lets the file be measured while other
  // handles to it are open.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILE_STANDARD_INFO info{};
  const bool ok = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info);
  CloseHandle(file);
  return ok ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
}

// A temporary file that the C runtime deletes when it is closed ("D").
StreamCapture::StreamCapture() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return;
  // With 0 as its number this call also creates the file, which reserves the name until _wfopen
  // opens it again. On failure stream_ stays null and Take returns an empty string.
  if (GetTempFileNameW(folder, L"qmc", 0, name) == 0) return;
  stream_ = _wfopen(name, L"w+bD");
}

StreamCapture::~StreamCapture() {
  if (stream_) std::fclose(stream_);
}

std::string StreamCapture::Take() {
  std::string text;
  if (!stream_) return text;
  // A stream open for both must be flushed or repositioned between writing and reading.
  std::fflush(stream_);
  std::rewind(stream_);
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, stream_)) > 0) text.append(chunk, n);
  std::fclose(stream_);
  stream_ = nullptr;
  return text;
}

}  // namespace qm::test
