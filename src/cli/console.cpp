#include "cli/console.h"

#include <algorithm>
#include <utility>

#include "cli/standard_output.h"

namespace qm::cli {
namespace {

// Carriage return, then erase to the end of the line.
constexpr char kEraseLine[] = "\r\x1b[K";
constexpr int kBarWidth = 30;

}  // namespace

Console::~Console() {
  if (lineStream_) std::fclose(lineStream_);
  std::lock_guard lock(mutex_);
  EraseLocked();
}

void Console::Out(std::string_view line) { Print(stdout, line); }
void Console::Err(std::string_view line) { Print(stderr, line); }

void Console::Print(std::FILE* to, std::string_view line) {
  std::lock_guard lock(mutex_);
  EraseLocked();
  if (to == stdout) {
    // Checked, and not tried again once a write failed.
    if (WriteOut(line) && WriteOut("\n")) FlushOut();
  } else {
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
  }
  DrawLocked();
}

void Console::ShowCounter(const std::string& label, std::int32_t current, std::int32_t total) {
  if (!counterEnabled_) return;
  const int filled =
      total > 0 ? static_cast<int>(std::int64_t{kBarWidth} * std::clamp(current, 0, total) / total)
                : 0;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::string text = label + " [" + bar + "] " + std::to_string(current) + "/" +
                     std::to_string(total);
  std::lock_guard lock(mutex_);
  if (counterShown_ && text == counter_) return;
  counter_ = std::move(text);
  DrawLocked();
}

void Console::ClearCounter() {
  std::lock_guard lock(mutex_);
  EraseLocked();
  counter_.clear();
}

void Console::EraseLocked() {
  if (!counterShown_) return;
  std::fputs(kEraseLine, stderr);
  std::fflush(stderr);
  counterShown_ = false;
}

void Console::DrawLocked() {
  if (!counterEnabled_ || counter_.empty()) return;
  // Drawn from the start of the row over what was there.
  std::fputs(kEraseLine, stderr);
  std::fputs(counter_.c_str(), stderr);
  std::fflush(stderr);
  counterShown_ = true;
}

ssize_t Console::CookieWrite(void* self, const char* data, std::size_t size) {
  auto& console = *static_cast<Console*>(self);
  std::string lines;
  {
    std::lock_guard lock(console.mutex_);
    console.pending_.append(data, size);
    const std::size_t end = console.pending_.rfind('\n');
    if (end == std::string::npos) return static_cast<ssize_t>(size);
    lines = console.pending_.substr(0, end);
    console.pending_.erase(0, end + 1);
  }
  std::size_t from = 0;
  while (from <= lines.size()) {
    const std::size_t to = std::min(lines.find('\n', from), lines.size());
    console.Out(std::string_view(lines).substr(from, to - from));
    from = to + 1;
  }
  return static_cast<ssize_t>(size);
}

std::FILE* Console::LineStream() {
#ifdef __GLIBC__
  if (!lineStream_) {
    cookie_io_functions_t io{};
    io.write = &Console::CookieWrite;
    lineStream_ = fopencookie(this, "w", io);
    if (lineStream_) std::setvbuf(lineStream_, nullptr, _IOLBF, 0);
  }
#endif
  return lineStream_;
}

void ConsoleLog::Append(std::string line) {
  if (print_) console_.Out(line);
  std::lock_guard lock(mutex_);
  last_ = std::move(line);
}

std::string ConsoleLog::TakeLastLine() {
  std::lock_guard lock(mutex_);
  return std::exchange(last_, std::string());
}

}  // namespace qm::cli
