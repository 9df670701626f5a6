/*
 * Routes output files and log lines to the job's stage when one is set, and otherwise handles them
 * at once. The printf-style functions share one formatter and differ in whether the format is
 * translated first.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/convert_job.h"
#include "base/folder_output.h"
#include "base/language.h"
#include "base/messages.h"
#include "base/output_stage.h"

namespace qm {

void EmitFile(ConvertJob& job, const std::string& name, FileContent& content) {
  if (PassesOver(job, name)) return;
  job.pause.Checkpoint();
  if (job.stage) {
    job.stage->File(name, content);
  } else if (job.output) {
    DirectStage direct(job);
    direct.File(name, content);
  } else {
    // Outside a run (a test calling SaveImage): straight into the
    // destination folder, opened for this one file.
    const auto folder = FolderOutput::Open(job.dstDir);
    job.output = folder.get();
    // Declared after folder, so it is destroyed first: even if File throws, job.output is null
    // again before the folder closes.
    struct Restore {
      ConvertJob& job;
      ~Restore() { job.output = nullptr; }
    } restore{job};
    DirectStage direct(job);
    direct.File(name, content);
  }
  job.pause.Checkpoint();
}

namespace {

std::string FormatV(const char* fmt, std::va_list args) {
  std::va_list measure;
  // The measuring pass uses up its list, so it gets a copy and args stays unread for the second
  // pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string line;
  if (length > 0) {
    line.resize(static_cast<std::size_t>(length));
    // The extra byte is the terminator: 8 characters need a size of 9.
    std::vsnprintf(line.data(), line.size() + 1, fmt, args);
  }
  return line;
}

}  // namespace

std::string FormatLine(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string line = FormatV(Translate(fmt), args);
  va_end(args);
  return line;
}

std::string FormatSourceLine(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string line = FormatV(fmt, args);
  va_end(args);
  return line;
}

void AddLog(ConvertJob& job, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string line;
  // Compared by content, not address. The message is never used as a format, so percent signs in
  // it stay literal.
  if (std::strcmp(fmt, kLogMessage) == 0) {
    // A job message, a line of its own in the chosen language.
    const char* message = va_arg(args, const char*);
    line = Translate(message);
  } else {
    line = FormatV(Translate(fmt), args);
  }
  va_end(args);
  if (job.stage) {
    job.stage->Line(std::move(line));
  } else if (job.logList) {
    job.logList->Append(std::move(line));
  }
}

}  // namespace qm
