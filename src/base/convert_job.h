// The record that carries one conversion from a front end to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "base/log_target.h"
#include "base/output_sink.h"
#include "base/pause_gate.h"
#include "base/sha256.h"

namespace qm {

struct DecoderState;
class OutputStage;

enum OutputFormat : std::int32_t {
  OutputPng = 0,
  OutputBmp = 1,
  OutputPngForAlpha = 2,
};

enum JobResult : std::uint32_t {
  JOB_DONE = 0,
  JOB_FAILED = 1,
  JOB_ABORTED = 2,
};

// What a file whose name already stands in the destination folder becomes.
enum class Overwrite {
  Replace,       // the new file replaces what stood there (a symlink included)
  SkipExisting,  // what stood there is left as it is; nothing is written
};

// Where the file being handed over comes from: the entry (or clip) whose
// handling writes it, by its place in the list and its offset, and what
// kind of file it is ("CF", "CX", "CB" for a frame of an MC container,
// "CP", "pixel block" for a frame a palette coloured, "raw"; "ogg", "wav",
// "clip"). The readers set it before they hand the entry to its decoder.
struct FileOrigin {
  std::size_t entry = 0;
  std::uint32_t offset = 0;
  const char* kind = "";
};

// What a file's hand-over tells about it, kept until its release: its
// origin, a picture's size (0 x 0 for anything else), and the kind of file
// written: "png", "bmp", "ogg", "wav", or "raw" (bytes as the entry or
// clip held them).
struct FileFacts {
  FileOrigin origin;
  std::int32_t width = 0;
  std::int32_t height = 0;
  const char* format = "raw";
};

// What became of one output file, told to the front end when the file's log
// line is released.
struct FileReport {
  const std::string& name;
  FileOutcome outcome;
  const FileFacts& facts;
  // The SHA-256 of the bytes written, taken as they went to the file, for a
  // job that hashes its files; null otherwise (and for a file that failed,
  // or an output that does not write through the file interface).
  const Sha256Digest* sha256;
  // For Failed: the errno of the failed create, write, close or rename
  // (ENOMEM when there was no memory for the file); 0 when the system gave
  // no reason (a picture the encoder refused, a read of the archive that
  // failed, whose job error follows in the log).
  int error;
  // For Failed: the system's text for `error`, "out of memory" for ENOMEM,
  // or the job error that stopped the write; empty when there is none.
  const std::string& reason;
  // For Written: the number of bytes the file holds, counted as they went
  // to it; unknown for an output that does not write through the file
  // interface, and for a file not written.
  std::optional<std::uint64_t> bytes;
};

// Files of a run by outcome; ConvertThread sets them to 0 when it starts.
struct FileCounts {
  std::atomic<std::uint32_t> written{0};
  std::atomic<std::uint32_t> failed{0};
  std::atomic<std::uint32_t> skipped{0};
};

// Filled by the front end before the worker starts; afterwards the worker
// writes current and total and the front end only reads them, and sets
// abort. The front end owns the record and reuses it for every conversion.
struct ConvertJob {
  std::string srcPath;
  std::string dstDir;
  OutputFormat format = OutputPng;
  std::int32_t pngLevel = 0;
  std::atomic<std::int32_t> current{0};
  std::atomic<std::int32_t> total{0};
  std::atomic<bool> abort{false};
  LogTarget* logList = nullptr;

  // Holds the worker at its safe points while the user has paused.
  PauseGate pause;
  Limits limits;
  // Where files go. ConvertThread opens dstDir for the run when none is
  // set; a job run without ConvertThread (a test calling SaveImage) writes
  // into dstDir.
  FileOutput* output = nullptr;
  Overwrite overwrite = Overwrite::Replace;
  // Whether each file's SHA-256 is taken as it is written and reported to
  // onFile (the conversion manifest).
  bool hashFiles = false;
  // The entry being handled, set by the readers on the worker; files handed
  // over take it with them.
  FileOrigin origin;
  // Called once per file as its line is released: in release order (the
  // order of the log), one call at a time, on the thread that releases it,
  // which is the worker or, with more than one thread, a pool thread. It
  // must return soon and must not throw. Files whose lines are dropped
  // (handed over after the write that ended the job) are not reported.
  std::function<void(const FileReport&)> onFile;
  // Set for a job that writes only some of its files: called once for each
  // file, in the order of the log, on the worker, before anything is done
  // with it. A file whose name it refuses is passed over: never encoded,
  // written, logged, counted or reported. Null writes every file.
  std::function<bool(std::string_view name)> wants;
  FileCounts files;
  // The canvas and pending block that decoders carry from entry to entry;
  // the process-wide one unless a test gives its own.
  DecoderState* decoderState = nullptr;
  // Where the image archive index writes its trace; null for none.
  std::FILE* trace = stdout;
  // Threads that load entries ahead and write files. 1 is the strictly
  // sequential path: everything on the worker, in order, with no extra
  // thread. 0 means one per hardware thread. Files and log lines are the same
  // either way.
  unsigned jobs = 1;
  // The ordered output stage of the running conversion, set by ConvertThread
  // for the length of the run; null outside it (then files are written at
  // once and lines go straight to logList).
  OutputStage* stage = nullptr;
  // Set by ConvertThread for a run on more than one thread: the image
  // archive loads and inflates entries ahead of its decoder.
  bool loadAhead = false;

  void SetProgress(std::int32_t value) { current.store(value, std::memory_order_relaxed); }
  void Advance() { current.fetch_add(1, std::memory_order_relaxed); }
  bool AbortRequested() const { return abort.load(std::memory_order_relaxed); }
};

// The formats are checked as the C library that formats them reads them: on
// mingw-w64 the C++ library selects its C99 stdio (%zu, %lld), not the
// system's.
#if defined(__MINGW32__)
#define QM_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define QM_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Formats one line printf-style, without a length limit, and hands it to the
// job's log target. A job without a target drops its lines. `fmt` is a
// source text, formatted in the chosen language (base/language.h); with
// kLogMessage the one argument is a job message, shown in that language.
void AddLog(ConvertJob& job, const char* fmt, ...) QM_PRINTF_FORMAT(2, 3);

// printf-style formatting into a string of any length, of `fmt` in the
// chosen language.
std::string FormatLine(const char* fmt, ...) QM_PRINTF_FORMAT(1, 2);
// The same, of `fmt` as it stands: for texts that are kept in their source
// language (a JSON report) and translated where a person reads them
// (TranslateLine in base/language.h).
std::string FormatSourceLine(const char* fmt, ...) QM_PRINTF_FORMAT(1, 2);

// The one way a reader or decoder writes a file: it names the file and
// hands over what it holds, borrowed for the call. The stage passes the
// pause gate before and after, writes the file (at once, or later on a pool
// thread from a copy it keeps), and logs its line in order: written, failed
// or skipped. The file takes its name only when that line is released. A
// file the job passes over (wants) is let go at once.
void EmitFile(ConvertJob& job, const std::string& name, FileContent& content);

}  // namespace qm
