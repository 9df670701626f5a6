#include "cli/console.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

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
// On a narrow row: the bar's least width, and the least columns of an
// archive's name cut short (with its "...").
constexpr int kLeastBar = 10;
constexpr std::size_t kLeastOfName = 8;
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

// The columns a character takes on a terminal: two for the wide and
// fullwidth characters of East Asian scripts, none for combining marks,
// variation selectors and zero-width spaces, one for any other (and for a
// byte that is not UTF-8, which terminals show as one replacement
// character). A table of the ranges, not the C library's wcwidth: Windows
// has none, and a Linux one answers only under a UTF-8 locale.
std::size_t CharColumns(char32_t c) {
  const bool zero = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                    (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
                    (c >= 0x2060 && c <= 0x2064) || (c >= 0x20D0 && c <= 0x20FF) || c == 0x3099 ||
                    c == 0x309A || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
                    c == 0xFEFF;
  if (zero) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
                    (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1B000 && c <= 0x1B2FF) ||
                    (c >= 0x1F200 && c <= 0x1F2FF) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The characters of a UTF-8 text: where each begins, the character (U+FFFD
// for a byte that is not UTF-8) and the columns it takes, and the text's
// end last (with no columns).
struct Char {
  std::size_t at;
  char32_t c;
  std::size_t columns;
};
std::vector<Char> CharsOf(std::string_view text) {
  std::vector<Char> chars;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        n = 0;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (n == 0) c = 0xFFFD;
    chars.push_back({i, c, n == 0 ? 1 : CharColumns(c)});
    i += n == 0 ? 1 : n;
  }
  chars.push_back({text.size(), 0, 0});
  return chars;
}

// Japanese line breaking (kinsoku): the characters a line does not begin
// with (closing brackets and punctuation, small kana, the prolonged sound
// mark, iteration marks) and those it does not end with (opening brackets).
bool NoLineStart(char32_t c) {
  static constexpr std::u32string_view kClosing =
      U"、。，．・：；？！ー）」』】〕〉》｝］〙〗ゝゞヽヾ々〻゛゜"
      U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ)]},.;:!?%";
  return kClosing.find(c) != std::u32string_view::npos;
}
bool NoLineEnd(char32_t c) {
  static constexpr std::u32string_view kOpening = U"（「『【〔〈《｛［〘〖([{";
  return kOpening.find(c) != std::u32string_view::npos;
}

// The longest start of `text` that takes at most `columns`.
std::string_view Head(std::string_view text, std::size_t columns) {
  const std::vector<Char> chars = CharsOf(text);
  std::size_t used = 0, k = 0;
  while (k + 1 < chars.size() && used + chars[k].columns <= columns) used += chars[k++].columns;
  return text.substr(0, chars[k].at);
}

// The longest end of `text` that takes at most `columns`.
std::string_view Tail(std::string_view text, std::size_t columns) {
  const std::vector<Char> chars = CharsOf(text);
  std::size_t used = 0, k = chars.size() - 1;
  while (k > 0 && used + chars[k - 1].columns <= columns) used += chars[--k].columns;
  return text.substr(chars[k].at);
}

// The width of the row the counter is drawn on: the terminal's, or COLUMNS
// where the terminal does not say; 0 when unknown.
std::size_t RowColumns() {
  if (const int columns = platform::TerminalColumns(stderr); columns > 0) {
    return static_cast<std::size_t>(columns);
  }
  const char* variable = std::getenv("COLUMNS");
  if (!variable) return 0;
  char* end = nullptr;
  const long columns = std::strtol(variable, &end, 10);
  return end != variable && *end == '\0' && columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

// The text `make(name, bar)` gives for the archive's `name` and a bar of
// `bar` columns, fitted to a row of `width` columns (0: unknown, left
// whole). It stops short of the last column, where a console wraps at once,
// so that a redraw never leaves a row behind. The bar narrows first; then
// the name gives way, keeping its end (where the names of a batch differ)
// behind "..." (three columns in any font, where an ellipsis character
// takes two in some); last, the end of the text goes.
template <typename Make>
std::string FitToRow(std::size_t width, const std::string& name, const Make& make) {
  std::string text = make(name, kBarWidth);
  if (width == 0) return text;
  const std::size_t room = width - 1;
  std::size_t columns = TextColumns(text);
  if (columns <= room) return text;
  const int bar =
      kBarWidth - static_cast<int>(std::min<std::size_t>(columns - room, kBarWidth - kLeastBar));
  text = make(name, bar);
  columns = TextColumns(text);
  if (columns <= room) return text;
  constexpr std::string_view kCut = "...";
  const std::size_t nameColumns = TextColumns(name);
  const std::size_t over = columns - room;
  const std::size_t keep = std::max(kLeastOfName, nameColumns > over ? nameColumns - over : 0);
  if (keep < nameColumns) {
    text = make(std::string(kCut) + std::string(Tail(name, keep - kCut.size())), bar);
  }
  return std::string(Head(text, room));
}

}  // namespace

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  for (const Char& c : CharsOf(text)) columns += c.columns;
  return columns;
}

void AppendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                   std::size_t width) {
  const std::vector<Char> chars = CharsOf(text);
  bool first = true;
  std::size_t k = 0;
  while (k + 1 < chars.size()) {
    // Spaces separate words; a run of them is one gap.
    bool spaced = false;
    while (k + 1 < chars.size() && chars[k].c == U' ') {
      spaced = true;
      ++k;
    }
    if (k + 1 == chars.size()) break;
    // The next piece that stays on one line: up to a space, or to a place
    // between two characters where a line may end without one.
    const std::size_t from = k;
    std::size_t columns = chars[k].columns;
    for (++k; k + 1 < chars.size() && chars[k].c != U' '; ++k) {
      const Char& before = chars[k - 1];
      const Char& next = chars[k];
      const bool breaks = (before.columns == 2 || next.columns == 2) && next.columns != 0 &&
                          !NoLineEnd(before.c) && !NoLineStart(next.c);
      if (breaks) break;
      columns += next.columns;
    }
    const std::size_t gap = !first && spaced ? 1 : 0;
    if (!first && column + gap + columns > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (gap) {
      out += ' ';
      ++column;
    }
    out += text.substr(chars[from].at, chars[k].at - chars[from].at);
    column += columns;
    first = false;
  }
  out += "\n";
}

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

std::string Console::CounterText(const Progress& p, Clock::time_point now, std::size_t width) {
  if (p.archive != rateArchive_ || p.number != rateNumber_) {
    rateArchive_ = p.archive;
    rateNumber_ = p.number;
    firstSample_ = {};
    rate_ = 0;
    lineShown_ = false;
  }
  const std::string archive =
      p.archives > 1 ? FormatLine(kCounterArchive, p.number, p.archives) : std::string();
  if (p.total <= 0) {
    const std::string reading = archive + (inPlace_ ? " " : ": ") + Translate(kCounterReading);
    return FitToRow(width, p.archive, [&](const std::string& name, int) { return name + reading; });
  }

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
    const std::string text = p.archive + archive + ": " + count + FormatLine(" (%d%%)", percent);
    return rate.empty() ? text : text + ", " + rate;
  }
  return FitToRow(width, p.archive, [&](const std::string& name, int bar) {
    const int filled = static_cast<int>(std::int64_t{bar} * current / p.total);
    std::string drawn(static_cast<std::size_t>(filled), '#');
    drawn.resize(static_cast<std::size_t>(bar), '.');
    const std::string text = name + archive + " [" + drawn + "] " + count;
    return rate.empty() ? text : text + "  " + rate;
  });
}

void Console::ShowCounter(const Progress& progress) {
  if (!counterEnabled_) return;
  const Clock::time_point now = Clock::now();
  std::unique_lock lock(mutex_);
  // The row's width is asked at every draw: the window may have changed.
  std::string text = CounterText(progress, now, inPlace_ ? RowColumns() : 0);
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
