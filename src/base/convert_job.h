// The record that carries one conversion from a front end to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/limits.h"
#include "base/log_target.h"
#include "base/output_sink.h"
#include "base/pause_gate.h"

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

// Filled by the front end before the worker starts; afterwards the worker
// writes current and total and the front end only reads them, and sets
// abort. The front end owns the record and reuses it for every conversion.
struct ConvertJob {
  std::string srcPath;
  std::string dstDir;
  std::int32_t format = OutputPng;
  std::int32_t pngLevel = 0;
  std::atomic<std::int32_t> current{0};
  std::atomic<std::int32_t> total{0};
  std::atomic<bool> abort{false};
  LogTarget* logList = nullptr;

  // Holds the worker at its safe points while the user has paused.
  PauseGate pause;
  Limits limits;
  // Where files go; ConvertThread gives the disk output when none is set.
  OutputSink* output = nullptr;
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

  OutputSink& Output() const { return *output; }

  void SetProgress(std::int32_t value) { current.store(value, std::memory_order_relaxed); }
  void Advance() { current.fetch_add(1, std::memory_order_relaxed); }
  bool AbortRequested() const { return abort.load(std::memory_order_relaxed); }
};

// Formats one line printf-style, without a length limit, and hands it to the
// job's log target. A job without a target drops its lines.
void AddLog(ConvertJob& job, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// printf-style formatting into a string of any length.
std::string FormatLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes one output file through the job's stage and logs `written` or
// `failed` in its place. `write` creates the file and returns whether every
// byte was written. When WritesDeferred(job), it runs later on another
// thread and must own (or share) what it writes.
// `bytes` is the memory the write holds until it has run.
void EmitFile(ConvertJob& job, const std::string& name, std::function<bool()> write,
              std::string written, std::string failed, std::size_t bytes = 0);
bool WritesDeferred(const ConvertJob& job);

}  // namespace qm
