// Standard output and standard error of the command line, with the live
// counter on standard error kept off the lines: the counter is erased before
// any line is printed, on either stream, and drawn again after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log_target.h"

namespace qm::cli {

class Console {
 public:
  // `counter`: whether the live counter is shown at all.
  explicit Console(bool counter) : counterEnabled_(counter) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One line (without its newline) on standard output or standard error.
  void Out(std::string_view line);
  void Err(std::string_view line);

  // Shows "LABEL [####......] current/total" until ClearCounter().
  void ShowCounter(const std::string& label, std::int32_t current, std::int32_t total);
  void ClearCounter();

  // A stream for text that arrives in pieces (the index trace): each
  // complete line goes to Out(). Null when none can be made; the caller then
  // writes to stdout.
  std::FILE* LineStream();

 private:
  void Print(std::FILE* to, std::string_view line);
  void EraseLocked();
  void DrawLocked();
  static ssize_t CookieWrite(void* self, const char* data, std::size_t size);

  std::mutex mutex_;
  const bool counterEnabled_;
  bool counterShown_ = false;
  std::string counter_;
  std::string pending_;  // an incomplete line of the line stream
  std::FILE* lineStream_ = nullptr;
};

// The job's log: every line to the console's standard output, or nowhere
// (--quiet); the last line is kept, since a failed job's is its message.
class ConsoleLog final : public LogTarget {
 public:
  ConsoleLog(Console& console, bool print) : console_(console), print_(print) {}
  void Append(std::string line) override;
  std::string TakeLastLine();

 private:
  Console& console_;
  const bool print_;
  std::mutex mutex_;
  std::string last_;
};

}  // namespace qm::cli
