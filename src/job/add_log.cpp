/*
 * Formats a log line in two passes, and picks the decoder state a job uses.
 */
#include <cstdarg>
#include <cstdio>

#include "codec/decoder_state.h"
#include "job/convert_job.h"

namespace qm {

DecoderState& ConvertJob::State() const {
  return decoderState ? *decoderState : ProcessDecoderState();
}

void AddLog(ConvertJob& job, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list measure;
  // Measuring uses up its va_list, so the printing pass needs one still unread.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string line;
  if (length > 0) {
    line.resize(static_cast<std::size_t>(length));
    std::vsnprintf(line.data(), line.size() + 1, fmt, args);
  }
  va_end(args);
  // A length of zero or below appends an empty line.
  if (job.logList) job.logList->Append(std::move(line));
}

}  // namespace qm
