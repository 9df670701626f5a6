// The operating system's services that the core and the command line use,
// behind one small interface: files read at an offset, files created,
// written and renamed in a folder, and the console. One implementation for
// POSIX systems and one for Windows; the build picks one.
//
// Every path and name is UTF-8. Failures are reported as errno values; the
// Windows implementation maps its error codes to the nearest one (EIO when
// there is none), so callers and their messages need no second table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm::platform {

// What one read or write did: how many bytes it moved, and the errno value
// of the failure that stopped it (0 when none did).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
};

// A range [begin, end) of byte positions in a file.
struct DataRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool empty() const { return begin >= end; }
};

// An open file. Reads and writes at an offset leave no position behind, so
// several threads may use one File at once.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = std::exchange(other.native_, kNone);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  // (On Windows INVALID_HANDLE_VALUE is -1 too, the same as kNone.)
  bool is_open() const { return native_ != kNone; }

  // Reads up to `out.size()` bytes from `pos` on. Fewer only at the end of
  // the file; an interrupted read resumes.
  IoResult ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const;
  // Writes all of `bytes` at `pos`, or stops at the first failure.
  IoResult WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes);
  // Writes the parts one after another at the current position, in as few
  // system calls as the system allows; 0, or the errno value of the failure.
  int WriteParts(std::span<const std::span<const std::uint8_t>> parts);
  // Makes the file `size` bytes long. Bytes added read as zero and take no
  // room on disk where the file system can leave holes.
  int Resize(std::uint64_t size);
  // The file's size in bytes (64 bits on every system); 0 on failure, with
  // `error` set.
  std::uint64_t Size(int& error) const;
  // Where the file's data lies: the first range at or after `pos` that may
  // hold data, with every hole the file system reports between `pos` and
  // it skipped (holes read as zeros). Empty, at `pos`, when only holes lie
  // from `pos` to the end. Where the system cannot tell, the rest of the
  // file from `pos` is one range (to the largest position when even the
  // size is unknown); `error` is then set when the query itself failed (0
  // when it is only not supported there). Leaves the file position as it
  // was.
  DataRange NextData(std::uint64_t pos, int& error) const;
  // Closes the file: 0, or the errno value of a failed close (the last
  // chance for a delayed write error to show).
  int Close();
  // Takes an exclusive lock on the file without waiting: 0 when taken,
  // EWOULDBLOCK while another open of it (in any process) holds one, or the
  // errno value of a failure. The lock goes with the handle: it is released
  // when the file is closed, however the process ends. It only tells users
  // of these locks apart; reads and writes are not hindered.
  int TryLock();

  // The system's handle: a descriptor, or a HANDLE's bits.
  using Native = std::intptr_t;
  explicit File(Native native) : native_(native) {}
  Native native() const { return native_; }
  // Gives up the handle without closing it.
  Native Release() {
    const Native native = native_;
    native_ = kNone;
    return native;
  }

 private:
  static constexpr Native kNone = -1;
  Native native_ = kNone;
};

// What tells one file from all others while it exists: its device and inode
// number, or its volume's serial number and its file index. Two paths name
// the same file exactly when their identities are equal, whatever links,
// letter case or spelling lead there.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of what stands at `path`, a symlink followed (a folder too):
// 0, or the errno value when nothing does.
int IdentityOf(const std::string& path, FileId& id);
// The identity of an open file.
int IdentityOf(const File& file, FileId& id);

// The system's text for an errno value ("No space left on device"), safe
// to call from several threads.
std::string ErrorText(int error);

// Opens an existing regular file for reading. A folder, a device or a pipe
// is refused (EISDIR or ENODEV) without waiting on it.
File OpenForReading(const std::string& path, int& error);
// Creates the file, or empties the one that stands there, for writing.
File CreateOrTruncate(const std::string& path, int& error);
// Renames `from` to `to`. With `replace`, whatever stands under `to` is
// replaced in one step; without, an existing `to` fails with EEXIST.
int RenameFile(const std::string& from, const std::string& to, bool replace);
// Removes a file (not a folder): 0, or the errno value.
int RemoveFile(const std::string& path);
// Creates the folder and the parents it lacks: 0 (also when it exists), or
// the errno value (ENOTDIR where a file stands in the way). `created` tells
// whether this call made any folder. Every path form the system takes
// works, on Windows the extended-length ones ("\\?\C:\x") too.
int MakeFolders(const std::string& path, bool& created);
// The path from the root that `path` names from the current folder, in
// every form the system takes; `path` itself when it names no file.
std::string AbsolutePath(const std::string& path);

// An open folder in which files are created, renamed and removed by name.
// On POSIX systems every call is relative to the open folder, so a folder
// that is renamed meanwhile keeps receiving its files; on Windows the open
// folder cannot be renamed or removed while it is held.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The folder at `path`, which must exist and be entered.
  static Folder Open(const std::string& path, int& error);
  bool is_open() const;

  // Creates `name` for writing; fails with EEXIST when anything (a file, a
  // symlink) stands there, so nothing is ever written through a link.
  File CreateNew(const std::string& name, int& error) const;
  // Renames `from` to `to` within the folder, as RenameFile.
  int Rename(const std::string& from, const std::string& to, bool replace) const;
  int Remove(const std::string& name) const;
  // Whether anything stands under `name`, a dangling symlink included.
  bool Exists(const std::string& name) const;
  // What stands under `name`, a symlink not followed; for a symlink,
  // `target` (when given) is set to what it leads to (Nothing when it leads
  // nowhere). Looks at types only: nothing is opened, so a FIFO cannot hold
  // the caller up.
  enum class Kind { Nothing, File, Folder, Link, Other };
  Kind KindOf(const std::string& name, Kind* target = nullptr) const;

 private:
  File::Native native_ = -1;
  std::string path_;  // kept for the systems whose calls take whole paths
};

// ---- the console ----

// The program's arguments as UTF-8. On Windows they are taken from the wide
// command line, since `argv` holds them in the ANSI code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Prepares standard output and standard error for UTF-8 text: on Windows
// the console's output code page becomes UTF-8 (restored at exit), both
// streams write "\n" as it is, and a console interprets the terminal's
// erase sequences. Nothing to do on POSIX systems.
void InitConsole();

// Whether the stream is an interactive terminal or console.
bool IsTerminal(std::FILE* stream);

// Whether a line can be drawn over itself on the stream with a carriage
// return and the erase sequence "\x1b[K": a terminal whose TERM is set and
// not "dumb", or on Windows a console that has taken the sequences (after
// InitConsole(); TERM, when set, is heeded there too).
bool DrawsInPlace(std::FILE* stream);

// The width in columns of the terminal or console the stream writes to
// (the terminal's window size; a Windows console's buffer width); 0 when
// it is none or does not say.
int TerminalColumns(std::FILE* stream);

// The errno value of a write to a C stream that failed just now on this
// thread: `error` itself, except where the C runtime reports a pipe whose
// reader has closed it as something else (on Windows EINVAL, behind the
// system's ERROR_NO_DATA): EPIPE then, as on POSIX systems.
int StreamWriteError(int error);

// The stop requests a program receives, numbered as the POSIX signals.
inline constexpr int kStopInterrupt = 2;   // Ctrl-C (SIGINT), Ctrl-Break
inline constexpr int kStopTerminate = 15;  // SIGTERM, a closed console window

// Calls `handler` with kStopInterrupt or kStopTerminate when the user or the
// system asks the program to stop: from a signal handler on POSIX systems,
// from a thread of the system's on Windows. The handler must only touch
// lock-free atomics, or call ExitNow().
void OnStopRequest(void (*handler)(int stop));

// Ends the process at once with `status`, without running destructors or
// flushing streams (safe from a stop handler).
[[noreturn]] void ExitNow(int status);

}  // namespace qm::platform
