#include "cli/console.h"

#include <algorithm>
#include <utility>

#include "base/convert_job.h"
#include "base/language.h"
#include "base/platform.h"
#include "cli/messages.h"
#include "cli/standard_output.h"

namespace qm::cli {
namespace {

// Carriage return, then erase to the end of the line.
constexpr char kEraseLine[] = "\r\x1b[K";
constexpr int kBarWidth = 30;
// How often the rate is sampled, how long it is measured before it is
// shown, and how often the counter is printed as a line.
constexpr auto kSampleEvery = std::chrono::milliseconds(500);
constexpr auto kRateAfter = std::chrono::seconds(1);
constexpr auto kLineEvery = std::chrono::seconds(5);
// The weight of the newest sample: the rate follows a change within a few
// seconds without jumping at every pause of the disk.
constexpr double kNewSampleWeight = 0.25;

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  return h > 0 ? FormatLine("%lld:%02lld:%02lld", h, m, s) : FormatLine("%lld:%02lld", m, s);
}

}  // namespace

Console::Console(bool counter)
    : counterEnabled_(counter), inPlace_(counter && platform::DrawsInPlace(stderr)) {}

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

std::string Console::CounterText(const Progress& p, Clock::time_point now) {
  if (p.archive != rateArchive_ || p.number != rateNumber_) {
    rateArchive_ = p.archive;
    rateNumber_ = p.number;
    firstSample_ = {};
    rate_ = 0;
    lineShown_ = false;
  }
  std::string text = p.archive;
  if (p.archives > 1) text += FormatLine(kCounterArchive, p.number, p.archives);
  if (p.total <= 0) return text + (inPlace_ ? " " : ": ") + Translate(kCounterReading);

  const std::int32_t current = std::clamp(p.current, 0, p.total);
  if (firstSample_ == Clock::time_point{}) {
    firstSample_ = lastSample_ = now;
    lastCurrent_ = current;
  } else if (now - lastSample_ >= kSampleEvery) {
    const double seconds = std::chrono::duration<double>(now - lastSample_).count();
    const double sample = (current - lastCurrent_) / seconds;
    rate_ = rate_ == 0 ? sample : rate_ + kNewSampleWeight * (sample - rate_);
    lastSample_ = now;
    lastCurrent_ = current;
  }
  std::string rate;
  if (rate_ > 0 && now - firstSample_ >= kRateAfter) {
    rate = FormatLine(kCounterRate, rate_);
    if (current < p.total) {
      rate += (inPlace_ ? "  " : ", ") +
              FormatLine(kCounterLeft, Duration((p.total - current) / rate_).c_str());
    }
  }
  const std::string count = std::to_string(current) + "/" + std::to_string(p.total);
  if (!inPlace_) {
    const auto percent = static_cast<int>(std::int64_t{100} * current / p.total);
    text += ": " + count + FormatLine(" (%d%%)", percent);
    return rate.empty() ? text : text + ", " + rate;
  }
  const int filled = static_cast<int>(std::int64_t{kBarWidth} * current / p.total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  text += " [" + bar + "] " + count;
  return rate.empty() ? text : text + "  " + rate;
}

void Console::ShowCounter(const Progress& progress) {
  if (!counterEnabled_) return;
  const Clock::time_point now = Clock::now();
  std::unique_lock lock(mutex_);
  std::string text = CounterText(progress, now);
  if (!inPlace_) {
    // A line when the archive starts, and then now and then.
    if (lineShown_ && now - lastLine_ < kLineEvery) return;
    lineShown_ = true;
    lastLine_ = now;
    lock.unlock();
    Err(FormatLine(kDiagProgress, text.c_str()));
    return;
  }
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
  if (!inPlace_ || counter_.empty()) return;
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
