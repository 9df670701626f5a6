// The platform services on Windows, through the wide-character API: every
// UTF-8 path is converted to UTF-16 here and nowhere else.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace qm::platform {
namespace {

HANDLE H(File::Native native) { return reinterpret_cast<HANDLE>(native); }
File::Native N(HANDLE handle) { return reinterpret_cast<File::Native>(handle); }

// The nearest errno value of a Windows error code.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

int LastError() { return ErrnoOf(GetLastError()); }

// UTF-8 to UTF-16; empty for text that is not UTF-8, which names no file.
std::wstring Widen(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n);
  return wide;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
  narrow.pop_back();  // the terminating zero
  return narrow;
}

OVERLAPPED At(std::uint64_t pos) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return at;
}

// The most one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

int WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kMaxCall));
    DWORD wrote = 0;
    if (!WriteFile(file, data, want, &wrote, nullptr)) return LastError();
    if (wrote == 0) return EIO;
    data += wrote;
    size -= wrote;
  }
  return 0;
}

File OpenWith(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
              int& error) {
  error = 0;
  const HANDLE handle =
      CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = path.empty() ? ENOENT : LastError();
    return File();
  }
  return File(N(handle));
}

int Move(const std::wstring& from, const std::wstring& to, bool replace) {
  // Within one folder, so never a copy: the new name appears in one step.
  const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : LastError();
}

}  // namespace

// ---- File ----

IoResult File::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const {
  IoResult result;
  while (result.bytes < out.size()) {
    OVERLAPPED at = At(pos + result.bytes);
    const DWORD want = static_cast<DWORD>(std::min(out.size() - result.bytes, kMaxCall));
    DWORD got = 0;
    if (!ReadFile(H(native_), out.data() + result.bytes, want, &got, &at)) {
      const DWORD code = GetLastError();
      if (code != ERROR_HANDLE_EOF) result.error = ErrnoOf(code);
      break;
    }
    if (got == 0) break;
    result.bytes += got;
  }
  return result;
}

IoResult File::WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
  IoResult result;
  while (result.bytes < bytes.size()) {
    OVERLAPPED at = At(pos + result.bytes);
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - result.bytes, kMaxCall));
    DWORD wrote = 0;
    if (!WriteFile(H(native_), bytes.data() + result.bytes, want, &wrote, &at)) {
      result.error = LastError();
      break;
    }
    if (wrote == 0) {
      result.error = EIO;
      break;
    }
    result.bytes += wrote;
  }
  return result;
}

// Windows has no gathered write for ordinary buffers (WriteFileGather wants
// whole pages of unbuffered files): small parts are gathered into one
// buffer, large ones go to the file from where they are.
int File::WriteParts(std::span<const std::span<const std::uint8_t>> parts) {
  constexpr std::size_t kGather = std::size_t{256} << 10;
  std::vector<std::uint8_t> buffer;
  auto flush = [&] {
    const int error = WriteAll(H(native_), buffer.data(), buffer.size());
    buffer.clear();
    return error;
  };
  for (const auto& part : parts) {
    if (part.size() >= kGather / 4) {
      if (const int error = flush()) return error;
      if (const int error = WriteAll(H(native_), part.data(), part.size())) return error;
      continue;
    }
    if (buffer.size() + part.size() > kGather) {
      if (const int error = flush()) return error;
    }
    if (buffer.capacity() < kGather) buffer.reserve(kGather);
    buffer.insert(buffer.end(), part.begin(), part.end());
  }
  return flush();
}

int File::Resize(std::uint64_t size) {
  // A sparse file leaves the bytes added as a hole, as ftruncate does,
  // instead of writing zeros up to the new end. Not every file system can.
  DWORD unused = 0;
  DeviceIoControl(H(native_), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(H(native_), FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                     : LastError();
}

std::uint64_t File::Size(int& error) const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(H(native_), &size)) {
    error = LastError();
    return 0;
  }
  error = 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

DataRange File::NextData(std::uint64_t pos, int& error) const {
  const std::uint64_t size = Size(error);
  if (error != 0) return {pos, std::numeric_limits<std::uint64_t>::max()};
  if (pos >= size) return {pos, pos};
  const DataRange rest{pos, size};
  // The allocated ranges from `pos` on; the first one is all that is asked
  // for, so a reply that has more to give (ERROR_MORE_DATA) still holds it.
  // A file that is not sparse is one range over its whole length.
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = static_cast<LONGLONG>(pos);
  query.Length.QuadPart = static_cast<LONGLONG>(size - pos);
  FILE_ALLOCATED_RANGE_BUFFER first{};
  DWORD got = 0;
  if (!DeviceIoControl(H(native_), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &first,
                       sizeof first, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code != ERROR_MORE_DATA) {
      // File systems without the query answer so; anything else is a failure.
      if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED &&
          code != ERROR_INVALID_PARAMETER) {
        error = ErrnoOf(code);
      }
      return rest;
    }
  }
  if (got < sizeof first) return {pos, pos};  // no allocated range: holes only
  const auto start = static_cast<std::uint64_t>(first.FileOffset.QuadPart);
  const auto length = static_cast<std::uint64_t>(first.Length.QuadPart);
  // Ranges are whole clusters and may begin before `pos`.
  const std::uint64_t begin = std::clamp(start, pos, size);
  const std::uint64_t end = std::min(size, start + std::min(length, size - std::min(start, size)));
  if (begin >= end) return {pos, pos};
  return {begin, end};
}

int File::Close() {
  if (native_ == kNone) return 0;
  return CloseHandle(H(std::exchange(native_, kNone))) ? 0 : LastError();
}

// A lock on one byte far past any end a file of these programs reaches:
// Windows locks are mandatory for the bytes they cover, and the file's own
// reads and writes (through other handles too) must not meet it.
int File::TryLock() {
  OVERLAPPED at = At(std::uint64_t{0x7FFFFFFF} << 32);
  if (LockFileEx(H(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return 0;
  }
  const DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : ErrnoOf(code);
}

namespace {

int IdentityOfHandle(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  id.volume = info.dwVolumeSerialNumber;
  id.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return 0;
}

}  // namespace

int IdentityOf(const std::string& path, FileId& id) {
  // No access asked: only the attributes are read, and no one's sharing
  // mode refuses that. FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
  int error = 0;
  File file = OpenWith(Widen(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
  if (!file.is_open()) return error;
  return IdentityOfHandle(H(file.native()), id);
}

int IdentityOf(const File& file, FileId& id) { return IdentityOfHandle(H(file.native()), id); }

// The C runtime's texts for errno values, as on other systems.
std::string ErrorText(int error) {
  char text[256] = {};
  if (strerror_s(text, sizeof text, error) != 0) return "Unknown error";
  return text;
}

File OpenForReading(const std::string& path, int& error) {
  const std::wstring wide = Widen(path);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  File file = OpenWith(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error);
  if (!file.is_open()) {
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      error = EISDIR;
    }
    return file;
  }
  // Devices (CON, NUL, COM1) and pipes are not archives.
  if (GetFileType(H(file.native())) != FILE_TYPE_DISK) {
    error = ENODEV;
    return File();
  }
  return file;
}

File CreateOrTruncate(const std::string& path, int& error) {
  return OpenWith(Widen(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, error);
}

int RenameFile(const std::string& from, const std::string& to, bool replace) {
  return Move(Widen(from), Widen(to), replace);
}

int RemoveFile(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) ? 0 : LastError();
}

// The system parses the path, so every form it takes works; std::filesystem
// here walks the parents through the C runtime's stat, which refuses the
// extended-length forms, and then tries to create "\\?\C:" itself.
int MakeFolders(const std::string& path, bool& created) {
  created = false;
  std::wstring at = Widen(path);
  while (at.size() > 1 && (at.back() == L'\\' || at.back() == L'/')) at.pop_back();
  if (at.empty()) return ENOENT;
  std::vector<std::wstring> missing;  // the deepest first
  for (;;) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
      break;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return ErrnoOf(code);
    missing.push_back(at);
    const std::size_t cut = at.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) break;
    at.resize(cut);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (CreateDirectoryW(folder->c_str(), nullptr)) {
      created = true;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return LastError();
    }
  }
  return 0;
}

// The system's own parser: std::filesystem::absolute takes "\\?\C:\x" for
// a relative path and puts the current folder before it.
std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return Narrow(full.c_str());
    }
    full.resize(n);  // the room it needs, with the terminating zero
  }
}

// ---- Folder ----

namespace {

std::wstring Join(const std::string& folder, const std::string& name) {
  std::wstring path = Widen(folder);
  const std::wstring leaf = Widen(name);
  if (path.empty() || leaf.empty()) return {};
  if (path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
  return path + leaf;
}

}  // namespace

Folder::Folder(Folder&& other) noexcept
    : native_(std::exchange(other.native_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) CloseHandle(H(native_));
    native_ = std::exchange(other.native_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (native_ != -1) CloseHandle(H(native_));
}

Folder Folder::Open(const std::string& path, int& error) {
  Folder folder;
  // Held without FILE_SHARE_DELETE, so the folder cannot be renamed or
  // removed while files are created in it by path.
  File handle = OpenWith(Widen(path), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
  if (!handle.is_open()) return folder;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(H(handle.native()), &info)) {
    error = LastError();
    return folder;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ENOTDIR;
    return folder;
  }
  folder.native_ = handle.Release();
  folder.path_ = path;
  return folder;
}

bool Folder::is_open() const { return native_ != -1; }

File Folder::CreateNew(const std::string& name, int& error) const {
  // CREATE_NEW fails on any name that exists; with
  // FILE_FLAG_OPEN_REPARSE_POINT a symlink there counts as existing even
  // when it points nowhere.
  return OpenWith(Join(path_, name), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, error);
}

int Folder::Rename(const std::string& from, const std::string& to, bool replace) const {
  const std::wstring target = Join(path_, to);
  const int error = Move(Join(path_, from), target, replace);
  // A folder under the name refuses the file as on POSIX systems, not as
  // the access denied that Windows reports.
  if (error == EACCES) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return EISDIR;
    }
  }
  return error;
}

int Folder::Remove(const std::string& name) const {
  return DeleteFileW(Join(path_, name).c_str()) ? 0 : LastError();
}

// GetFileAttributesW does not follow a symlink.
bool Folder::Exists(const std::string& name) const {
  const std::wstring path = Join(path_, name);
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows has no FIFOs or devices among a folder's files; a reparse point
// (a symlink or a junction) is followed by an open that asks for nothing
// but the attributes.
Folder::Kind Folder::KindOf(const std::string& name, Kind* target) const {
  const std::wstring path = Join(path_, name);
  const DWORD attributes =
      path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Nothing;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
  }
  if (target) {
    *target = Kind::Nothing;
    int error = 0;
    File file = OpenWith(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.is_open() && GetFileInformationByHandle(H(file.native()), &info)) {
      *target = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
    }
  }
  return Kind::Link;
}

// ---- the console ----

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

namespace {

std::atomic<UINT> gSavedOutputCodePage{0};

void RestoreCodePage() {
  if (const UINT page = gSavedOutputCodePage.exchange(0)) SetConsoleOutputCP(page);
}

void EnableTerminalSequences(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace

// Line endings: "\n" on both streams, as on every other system. The log
// then has the same bytes wherever it was made (logs compare and pipe
// unchanged), and consoles and editors of current Windows show it as lines.
void InitConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT page = GetConsoleOutputCP();
  if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    gSavedOutputCodePage.store(page);
    std::atexit(RestoreCodePage);
  }
  EnableTerminalSequences(STD_OUTPUT_HANDLE);
  EnableTerminalSequences(STD_ERROR_HANDLE);
}

// A console answers GetConsoleMode; _isatty() would also say yes for NUL.
bool IsTerminal(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Windows consoles set no TERM; one that is set comes from a terminal
// program that runs the console for it.
bool DrawsInPlace(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  const char* term = std::getenv("TERM");
  return !term || std::strcmp(term, "dumb") != 0;
}

// Lines wrap at the width of the screen buffer, which can be wider than
// the window.
int TerminalColumns(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info) &&
      info.dwSize.X > 0) {
    return info.dwSize.X;
  }
  return 0;
}

// A pipe closed by its reader fails the write with ERROR_NO_DATA (wine says
// ERROR_PIPE_NOT_CONNECTED), which the C runtime turns into EINVAL.
int StreamWriteError(int error) {
  const DWORD cause = GetLastError();
  if (error == EINVAL &&
      (cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE || cause == ERROR_PIPE_NOT_CONNECTED)) {
    return EPIPE;
  }
  return error;
}

namespace {

std::atomic<void (*)(int)> gStopHandler{nullptr};

// Runs on a thread that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  auto* handler = gStopHandler.load();
  if (!handler) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      handler(kStopInterrupt);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns: waiting here lets the run
      // stop after the entry in hand, within the seconds the system allows,
      // and the process then ends from main.
      handler(kStopTerminate);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void OnStopRequest(void (*handler)(int stop)) {
  gStopHandler.store(handler);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

// TerminateProcess, not exit(): safe from the control handler's thread.
void ExitNow(int status) {
  RestoreCodePage();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

}  // namespace qm::platform
