// Standard output and standard error of the command line, with the live
// counter on standard error kept off the lines: the counter is erased before
// any line is printed, on either stream, and drawn again after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log_target.h"

namespace qm::cli {

// The columns a UTF-8 text takes on a terminal: two for each wide or
// fullwidth character of the East Asian scripts, none for a combining mark,
// one for any other character.
std::size_t TextColumns(std::string_view text);

// Appends `text` (UTF-8) to `out`, whose last line already holds `column`
// columns, in lines of at most `width` columns by TextColumns; each further
// line begins with `indent` spaces. A line ends at a space (which it drops)
// or, where Japanese and Chinese text has none, between two characters of
// which one is wide, though never before closing punctuation or a small
// kana, nor after an opening bracket. A piece wider than a line by itself
// is kept whole. Ends with a newline.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                   std::size_t width);

// What the counter shows of the archive in hand.
struct Progress {
  std::string archive;     // as the user named it
  std::size_t number = 1;  // its place among the archives of the run, from 1
  std::size_t archives = 1;
  std::int32_t current = 0;
  std::int32_t total = 0;  // 0 until the index has been read
};

class Console {
 public:
  // `counter`: whether the live counter is shown at all. It is drawn in
  // place on a terminal that takes the erase sequences, within the row's
  // width, and elsewhere (a pipe, a file, TERM=dumb) printed as a plain
  // line now and then.
  explicit Console(bool counter);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One line (without its newline) on standard output or standard error.
  void Out(std::string_view line);
  void Err(std::string_view line);

  // Shows "ARCHIVE (archive 2/4) [####......] current/total  RATE  TIME
  // left" until ClearCounter(); called every few tens of milliseconds.
  void ShowCounter(const Progress& progress);
  void ClearCounter();

  // A stream for text that arrives in pieces (the index trace): each
  // complete line goes to Out(). Null when none can be made; the caller then
  // writes to stdout.
  std::FILE* LineStream();

 private:
  using Clock = std::chrono::steady_clock;
  // `width`: of the row it is drawn on, in columns; 0 when unknown.
  std::string CounterText(const Progress& progress, Clock::time_point now, std::size_t width);
  void Print(std::FILE* to, std::string_view line);
  void EraseLocked();
  void DrawLocked();
  static ssize_t CookieWrite(void* self, const char* data, std::size_t size);

  std::mutex mutex_;
  const bool counterEnabled_;
  const bool inPlace_;  // drawn over itself with erase sequences
  bool counterShown_ = false;
  std::string counter_;
  std::string pending_;  // an incomplete line of the line stream
  std::FILE* lineStream_ = nullptr;

  // The rate of the archive in hand, smoothed over the samples taken every
  // half second since its first entry.
  std::string rateArchive_;
  std::size_t rateNumber_ = 0;
  Clock::time_point firstSample_{};
  Clock::time_point lastSample_{};
  std::int32_t lastCurrent_ = 0;
  double rate_ = 0;               // entries per second; 0 while unknown
  Clock::time_point lastLine_{};  // of the counter as lines
  bool lineShown_ = false;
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
