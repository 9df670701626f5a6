/*
 * Runs the archive workbench behind a WorkbenchView: lists an archive's entries, previews one of
 * them, and extracts, unpacks or packs. Up to three threads work beside the window's own: a pass
 * that reads rows, a preview worker and a job. They leave their results in shared records
 * (Session, PreviewChannel, JobRecord) and ask for attention through the one Waker; the window
 * then calls OnWake, which collects them. State belongs to the window's thread, and changes that
 * bear on the controls are followed by Refresh. While a job runs no other archive can be opened,
 * until TakeJobEnd has cleared it.
 */
#include "ui/workbench_controller.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/archive_kind.h"
#include "archive/archive_source.h"
#include "base/job_error.h"
#include "base/language.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/text_encoding.h"
#include "base/utf8_path.h"
#include "browse/archive_browser.h"
#include "browse/selection.h"
#include "codec/decoder_state.h"
#include "pack/convert_manifest.h"
#include "pack/pack.h"
#include "pack/report.h"
#include "run/convert_thread.h"
#include "ui/dialog_controller.h"
#include "ui/workbench_texts.h"

namespace qm::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
// Pictures are fetched this many at a time: stepping within them needs no
// new decoding, and an MC container of hundreds of frames is never held
// whole.
constexpr std::size_t kPictureWindow = 8;
// The lines of failures an extraction's box lists before it counts the rest.
constexpr std::size_t kBoxLines = 12;

bool Numeric(WbColumn column) {
  return column == WbColumn::Index || column == WbColumn::Offset || column == WbColumn::Size ||
         column == WbColumn::Dimensions;
}

// Touches A to Z only. The bytes of a multi-byte UTF-8 character lie outside that range, so
// Japanese names pass through unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lowered` must already be in lower case, as only the name's side is folded here; Rebuild folds
// the search once for all names. "ice0" is found in "Voice01.ogg" at byte 2. An empty `lowered`
// matches every name.
bool ContainsIgnoringCase(const std::string& name, const std::string& lowered) {
  if (lowered.size() > name.size()) return false;
  for (std::size_t at = 0; at + lowered.size() <= name.size(); ++at) {
    std::size_t k = 0;
    while (k < lowered.size() && LowerAscii(name[at + k]) == lowered[k]) ++k;
    if (k == lowered.size()) return true;
  }
  return false;
}

// A format or storage word of a row as the window shows it: the words are
// `list`'s, in English; the window gives them in its language.
std::string ShownWord(const std::string& word) {
  // Words outside the table, such as ogg or MC, come back unchanged. Rows keep the listed word and
  // only the display is translated, so filters and sorting compare the same strings in every
  // language.
  static constexpr std::pair<const char*, const char*> kWords[] = {
      {"stored", kWbWordStored},         {"compressed", kWbWordCompressed},
      {"empty", kWbWordEmpty},           {"pixel block", kWbWordPixelBlock},
      {"palette", kWbWordPalette},       {"raw", kWbWordRaw},
      {"unreadable", kWbWordUnreadable},
  };
  for (const auto& [listed, shown] : kWords) {
    if (word == listed) return Translate(shown);
  }
  return word;
}

// A row of 640 by 480 with a count of 3 gives the size, a comma and 3; a row with a count alone
// gives just the number, and one with neither an empty cell. One side without the other is not
// shown.
std::string DimensionsOf(const EntryRow& row) {
  std::string text;
  if (row.width && row.height) {
    text = std::to_string(*row.width) + "\xC3\x97" + std::to_string(*row.height);
  }
  if (row.count) text += (text.empty() ? "" : ", ") + std::to_string(*row.count);
  return text;
}

// Three files of which the first is a.png read "a.png +2".
std::string FilesOf(const EntryRow& row) {
  if (row.fileCount == 0) return {};
  if (row.fileCount == 1) return row.firstFile;
  return row.firstFile + " +" + std::to_string(row.fileCount - 1);
}

// Decoded text for the preview: UTF-8 as it is, without a sequence cut
// short at the end; Shift-JIS through the system's converter.
std::optional<std::string> ReadableText(const Preview& p) {
  if (p.text == TextKind::Utf8) {
    std::size_t end = p.bytes.size();
    // Back over a lead byte whose sequence the first bytes cut short.
    std::size_t back = 0;
    while (back < 3 && back < end && (p.bytes[end - 1 - back] & 0xC0) == 0x80) ++back;
    // Two last bytes E3 81 give back = 1 and a lead that needs 3 bytes, more than the 2 present,
    // so both go. With E3 81 82 back is 2, the need of 3 is met and nothing is cut. An ASCII last
    // byte needs 1 and stays.
    if (back < end) {
      const std::uint8_t lead = p.bytes[end - 1 - back];
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) end -= back + 1;
    }
    return std::string(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (p.text == TextKind::ShiftJis) return platform::ShiftJisToUtf8(p.bytes);
  return std::nullopt;
}

// Offset, sixteen bytes in hex, and the bytes that are printable ASCII.
std::string HexDump(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char piece[32];
  // Twenty bytes make two lines, at 00000000 and 00000010. The second holds four bytes, and three
  // blanks for each of the twelve absent ones keep its text column under the first line's.
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::snprintf(piece, sizeof piece, "%08zx  ", row);
    out += piece;
    std::string chars;
    for (std::size_t k = 0; k < 16; ++k) {
      if (row + k < bytes.size()) {
        const std::uint8_t b = bytes[row + k];
        std::snprintf(piece, sizeof piece, "%02x ", b);
        out += piece;
        chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
      } else {
        out += "   ";
      }
      if (k == 7) out += ' ';
    }
    out += " " + chars + "\n";
  }
  return out;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (end.size() > text.size()) return false;
  for (std::size_t k = 0; k < end.size(); ++k) {
    if (LowerAscii(text[text.size() - end.size() + k]) != LowerAscii(end[k])) return false;
  }
  return true;
}

// Starts a thread, or says it could not.
template <typename F>
bool Start(std::thread& thread, F&& body) {
  // std::thread's constructor reports a failed start with std::system_error. `thread` must not be
  // joinable on entry: assigning to a std::thread that still is ends the program, which is why
  // Open and TakeJobEnd join the old one before a new one can start.
  try {
    thread = std::thread(std::forward<F>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

// The rule by mode alone; Refresh narrows it further by selection, preview and picture position.
// During a job the archive can still be looked through, but not replaced, and a pack needs no open
// archive. Ids without a case here, Close among them, are usable in every mode.
bool WbUsableIn(int id, WbMode mode) {
  const bool open = mode != WbMode::Empty;
  switch (id) {
    case kWbFormatFilter:
    case kWbSearch:
    case kWbTable:
    case kWbPreview:
    case kWbPreviousPicture:
    case kWbNextPicture:
    case kWbPlay:
      return open;
    case kWbOpen:
    case kWbOutputFormat:
    case kWbLevel:
    case kWbPack:
      return mode != WbMode::Job;
    case kWbExtractSelected:
    case kWbExtractShown:
    case kWbUnpack:
      return mode == WbMode::Reading || mode == WbMode::Read;
    case kWbAbort:
      return mode == WbMode::Job;
    default:
      return true;
  }
}

// The window's wake-up, as the threads reach it: let go when the window
// goes, and asked once until the window has answered.
struct Waker {
  std::mutex mutex;
  WorkbenchView* view = nullptr;
  bool asked = false;
  // The view is called under the lock, so Detach cannot return while a call is under way. The view
  // must therefore only post a message: an OnWake run from inside Wake would stop at this same
  // mutex in Answered.
  void Wake() {
    std::lock_guard lock(mutex);
    if (!view || asked) return;
    asked = true;
    view->Wake();
  }
  // Has to come before the results are collected. Whatever a thread hands over later then finds
  // `asked` false and posts a new wake-up; were it cleared afterwards, a result arriving in
  // between would wait unseen.
  void Answered() {
    std::lock_guard lock(mutex);
    asked = false;
  }
  void Detach() {
    std::lock_guard lock(mutex);
    view = nullptr;
  }
};

// One archive open in the workbench, shared with the pass that reads its
// rows and with the preview worker.
struct Session {
  // Up to the mutex, all but `stop` is set before the pass starts and left alone afterwards, so it
  // is read without a lock.
  std::string path;
  ArchiveKind kind = ArchiveKind::Image;
  // Declared ahead of the browser built on it, so it is destroyed after the browser.
  std::unique_ptr<FileSource> source;
  std::unique_ptr<ArchiveBrowser> browser;
  std::atomic<bool> stop{false};
  std::shared_ptr<Waker> waker;

  std::mutex mutex;  // guards what follows, handed from the pass to the window
  bool opened = false;
  bool ended = false;
  std::size_t entryCount = 0;
  std::optional<BrowseError> openError;
  std::vector<EntryRow> rows;
  std::vector<std::pair<std::size_t, std::string>> names;

  // Body of the pass thread. A failed opening sets the error and `ended` under one lock, so the
  // window cannot see the end without its reason; `ended` with `opened` still false is how
  // TakeRows tells an unreadable archive from one read through. The wake-ups follow the release of
  // the lock, so the window does not run into it.
  void Pass() {
    const bool ok = browser->Open(stop);
    {
      std::lock_guard lock(mutex);
      opened = ok;
      entryCount = ok ? browser->EntryCount() : 0;
      if (!ok) {
        openError = browser->error();
        ended = true;
      }
    }
    waker->Wake();
    if (!ok) return;
    browser->ReadRows(
        [this](std::span<const EntryRow> batch) {
          {
            std::lock_guard lock(mutex);
            rows.insert(rows.end(), batch.begin(), batch.end());
          }
          waker->Wake();
        },
        stop);
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    waker->Wake();
  }
};

// The preview worker's hand-over: the latest request waits here, the one
// in hand can be asked to stop, and the result comes back.
struct PreviewChannel {
  struct Request {
    std::shared_ptr<Session> session;
    std::size_t entry = 0;
    std::size_t first = 0;
    std::uint64_t id = 0;
  };
  struct Result {
    std::uint64_t id = 0;
    std::size_t entry = 0;
    std::size_t first = 0;
    Preview preview;
  };
  std::mutex mutex;
  std::condition_variable wanted;
  std::optional<Request> request;
  // Points at the `stop` on Run's stack while a preview is being made and is null otherwise. It is
  // set, cleared and followed under `mutex`, as the flag is gone once the round ends.
  std::atomic<bool>* inHand = nullptr;
  bool quit = false;
  std::optional<Result> result;
  std::shared_ptr<Waker> waker;

  // Worker loop: wait, take the request, make the preview without the lock, store the result. The
  // lock is free during the decoding so the window can leave a newer request and raise `stop`
  // meanwhile. A stopped preview is thrown away, not shown half made.
  void Run() {
    for (;;) {
      Request r;
      std::atomic<bool> stop{false};
      {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [this] { return quit || request.has_value(); });
        if (quit) return;
        r = std::move(*request);
        request.reset();
        inHand = &stop;
      }
      Result done{r.id, r.entry, r.first, {}};
      try {
        done.preview = r.session->browser->PreviewOf(r.entry, stop, r.first, kPictureWindow);
      } catch (...) {
        // An exception must not leave the thread, which would end the program; it is turned into
        // an error of this entry and shown in the preview.
        done.preview = Preview{};
        done.preview.error = BrowseError{FailureMessage(), r.entry};
      }
      {
        std::lock_guard lock(mutex);
        inHand = nullptr;
        if (!stop.load()) result = std::move(done);
      }
      waker->Wake();
    }
  }
};

// A log that keeps the lines of a job for its end box.
class KeptLog final : public LogTarget {
 public:
  explicit KeptLog(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}
  void Append(std::string line) override {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    waker_->Wake();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<Waker> waker_;
};

// A job of the workbench and what it leaves, shared with its thread.
struct JobRecord {
  enum class Kind { Extract, Unpack, Pack };
  Kind kind = Kind::Extract;
  std::shared_ptr<Waker> waker;
  ConvertJob job;
  DecoderState state;  // the archive is converted alone, from a fresh state
  KeptLog log;
  // Handed to the name pass of an extraction and to a pack; a conversion has its own flag,
  // job.abort. OnAbort raises both.
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  // A job that ends before its body sets a result counts as failed. A pack leaves this alone, as
  // its outcome is read from `report`.
  std::uint32_t result = JOB_FAILED;
  // The names of the files written and failed, in release order.
  std::vector<std::string> written;
  // Written by the job's thread without a lock; the window reads both lists after joining it.
  std::vector<std::string> failed;
  std::string manifestProblem;  // Unpack: why its manifest was not written
  PackOptions pack;
  PackReport report;
  // Pack: the steps gone through, of how many (0 until the pack knows).
  std::atomic<std::uint64_t> packDone{0}, packTotal{0};

  // `job` points into this same record, at `log` and `state`, so a record must stay where it was
  // made; it is passed around by shared_ptr.
  explicit JobRecord(std::shared_ptr<Waker> w) : waker(w), log(w) {
    job.logList = &log;
    job.trace = nullptr;
    job.decoderState = &state;
    job.jobs = 0;
  }

  // The job's onFile: called one at a time, in release order.
  void Count(const FileReport& report) {
    if (report.outcome == FileOutcome::Written) written.push_back(report.name);
    if (report.outcome == FileOutcome::Failed) failed.push_back(report.name);
    waker->Wake();
  }

  // The flag goes up before the wake-up, so the window that answers finds it set. It is the last
  // thing the job's thread does.
  void Ended() {
    ended.store(true);
    waker->Wake();
  }
};

struct WorkbenchController::State {
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();

  // The archive and its pass.
  std::shared_ptr<Session> session;
  std::thread pass;
  bool read = false;  // the pass has ended
  std::size_t entryCount = 0;
  std::optional<BrowseError> passError;

  // The table.
  std::vector<EntryRow> rows;                   // in conversion order
  // Indexed like `rows`. A position in `rows` serves as the entry number throughout: in `shown`,
  // `selected`, `current` and in what the browser is asked for.
  std::vector<std::vector<std::string>> names;  // each entry's files
  std::vector<std::string> formats;             // first seen first
  std::string filterFormat;                     // empty: every format
  std::string search;
  std::optional<WbColumn> sortColumn;
  bool ascending = true;
  std::vector<std::size_t> shown;  // entries, in the table's order
  std::set<std::size_t> selected;  // entries, kept across sort and filter
  std::size_t current = kNoEntry;

  // The preview.
  std::shared_ptr<PreviewChannel> channel;
  std::thread previewer;
  // The id of the newest request. Raising it without sending a request disowns whatever is still
  // being made, since TakePreview drops a result with any other id.
  std::uint64_t lastRequest = 0;
  std::size_t previewEntry = kNoEntry;
  std::size_t pictureIndex = 0;
  std::optional<PreviewChannel::Result> preview;  // the latest result
  // The images moved out of `preview`, in the same order; names and count stay there. Shared, as
  // the view is handed the pointer.
  std::vector<std::shared_ptr<const Image32>> pictures;
  bool fit = true;
  std::string playFolder;

  // Taking out and putting back.
  int outputFormat = OutputPng;
  int level = 6;
  std::shared_ptr<JobRecord> job;
  std::thread worker;
  std::string lastFolder;
  WbPackRequest lastPack;
  std::optional<PackReport> lastReport;

  std::map<int, bool> enabled;  // what the window was last told
};

WorkbenchController::WorkbenchController(WorkbenchView& view)
    : view_(view), state_(std::make_unique<State>()) {
  state_->waker->view = &view;
}

// Detaching first means that no thread calls a view that is going away. Then every thread is told
// to stop before the first join, so they wind down side by side and the wait is as long as the
// slowest, not the sum.
WorkbenchController::~WorkbenchController() {
  State& s = *state_;
  s.waker->Detach();
  if (s.session) s.session->stop.store(true);
  if (s.job) {
    s.job->stop.store(true);
    s.job->job.abort.store(true);
  }
  if (s.channel) {
    std::lock_guard lock(s.channel->mutex);
    // Under the lock, so the worker cannot miss it between testing its condition and falling
    // asleep.
    s.channel->quit = true;
    if (s.channel->inHand) s.channel->inHand->store(true);
    s.channel->wanted.notify_all();
  }
  if (s.pass.joinable()) s.pass.join();
  if (s.previewer.joinable()) s.previewer.join();
  if (s.worker.joinable()) s.worker.join();
  if (!s.playFolder.empty()) {
    // With the error code, a file that cannot be deleted is left behind quietly, where the
    // throwing form would end the program from a destructor.
    std::error_code ec;
    fs::remove_all(PathFromUtf8(s.playFolder), ec);
  }
}

// A job comes first: it is the mode even with no archive open, as a pack can be.
WbMode WorkbenchController::mode() const {
  if (state_->job) return WbMode::Job;
  if (!state_->session) return WbMode::Empty;
  return state_->read ? WbMode::Read : WbMode::Reading;
}

bool WorkbenchController::AllRowsRead() const { return state_->session && state_->read; }
bool WorkbenchController::JobRunning() const { return state_->job != nullptr; }
std::string WorkbenchController::PlayFolder() const { return state_->playFolder; }

std::string WorkbenchController::Title() const {
  if (!state_->session) return Translate(kWbCaption);
  return FormatLine(kWbFmtCaption, std::string(FileNameOf(state_->session->path)).c_str());
}

// Answers from what Refresh last told the window, not from the present state; false for everything
// before the first Refresh.
bool WorkbenchController::Usable(int id) const {
  const auto it = state_->enabled.find(id);
  return it != state_->enabled.end() && it->second;
}

// ---- the states ----

void WorkbenchController::OnInit(const std::string& archive) {
  State& s = *state_;
  view_.SetChoices(kWbFormatFilter, {Translate(kWbTxtEveryFormat)}, 0);
  view_.SetChoices(
      kWbOutputFormat,
      {Translate(kWbTxtFormatPng), Translate(kWbTxtFormatBmp), Translate(kWbTxtFormatPngForAlpha)},
      s.outputFormat);
  view_.SetValue(kWbLevel, s.level);
  view_.SetChecked(kWbFit, s.fit);
  view_.SetText(kWbArchive, Translate(kWbTxtNoArchive));
  view_.SetText(kWbStatus, "");
  view_.SetProgress(kWbProgress, 1, 0);
  view_.SetRowCount(0);
  view_.ShowPreview(WbPreviewShown{});
  view_.SetText(kWbPreviewCaption, "");
  // Forgetting what the window was told makes Refresh send the state of each control once.
  s.enabled.clear();
  Refresh();
  if (!archive.empty()) Open(archive);
}

void WorkbenchController::Refresh() {
  State& s = *state_;
  const WbMode m = mode();
  const bool clip = s.preview && s.session && s.session->kind == ArchiveKind::Voice &&
                    s.preview->entry == s.previewEntry && !s.preview->preview.error &&
                    !s.preview->preview.truncated && !s.preview->preview.bytes.empty();
  const std::size_t pictures =
      s.preview && s.preview->entry == s.previewEntry ? s.preview->preview.pictureCount : 0;
  // Selected entries that the filter hides do not count, as OnExtractSelected leaves them out too.
  bool anySelected = false;
  for (std::size_t entry : s.shown) {
    if (s.selected.count(entry)) {
      anySelected = true;
      break;
    }
  }
  std::map<int, bool> next;
  for (int id = kWbOpen; id <= kWbClose; ++id) {
    bool on = WbUsableIn(id, m);
    switch (id) {
      case kWbPreviousPicture:
        on = on && pictures > 1 && s.pictureIndex > 0;
        break;
      case kWbNextPicture:
        on = on && pictures > 1 && s.pictureIndex + 1 < pictures;
        break;
      case kWbPlay:
        on = on && clip;
        break;
      case kWbExtractSelected:
        on = on && anySelected;
        break;
      case kWbExtractShown:
        on = on && !s.shown.empty();
        break;
      default:
        break;
    }
    next[id] = on;
  }
  // The ones coming on first, then the focus moved, then the others off.
  for (const auto& [id, on] : next) {
    const auto was = s.enabled.find(id);
    if (on && (was == s.enabled.end() || !was->second)) view_.Enable(id, true);
  }
  // A control switched off while it has the focus would leave the keyboard nowhere. The search
  // runs through the tab order and wraps round: from stop 8 of 10 it tries 9, 0, 1 and so on, the
  // starting stop last.
  const int focused = view_.FocusedId();
  if (focused != 0 && next.count(focused) && !next[focused]) {
    const auto at = std::find(kWbTabStops.begin(), kWbTabStops.end(), focused);
    const std::size_t from = at == kWbTabStops.end() ? 0 : at - kWbTabStops.begin();
    for (std::size_t step = 1; step <= kWbTabStops.size(); ++step) {
      const int id = kWbTabStops[(from + step) % kWbTabStops.size()];
      if (next[id]) {
        view_.SetFocus(id);
        break;
      }
    }
  }
  for (const auto& [id, on] : next) {
    const auto was = s.enabled.find(id);
    if (!on && (was == s.enabled.end() || was->second)) view_.Enable(id, false);
  }
  s.enabled = std::move(next);
}

// Shows a box and then puts the focus back where it was or, if that control is not usable, on the
// table, Open or Close in that order. Close ends the list because it is usable in every mode.
BoxAnswer WorkbenchController::Ask(const std::string& text, BoxIcon icon, BoxButtons buttons) {
  const int focused = view_.FocusedId();
  const BoxAnswer answer = view_.ShowBox(text, icon, buttons);
  if (focused != 0 && Usable(focused)) {
    view_.SetFocus(focused);
  } else if (Usable(kWbTable)) {
    view_.SetFocus(kWbTable);
  } else {
    view_.SetFocus(Usable(kWbOpen) ? kWbOpen : kWbClose);
  }
  return answer;
}

// ---- the archive ----

void WorkbenchController::Open(const std::string& archive) {
  // Clears what hangs on the old archive, then checks the kind, opens the file and starts a new
  // pass. s.session is set only once the pass runs, so a refusal on the way leaves the workbench
  // empty. The sort order and the search are kept for the next archive.
  State& s = *state_;
  if (s.job) return;
  // The archive shown before goes: its pass is stopped and joined.
  if (s.session) s.session->stop.store(true);
  if (s.pass.joinable()) s.pass.join();
  s.session.reset();
  s.read = false;
  s.entryCount = 0;
  s.passError.reset();
  s.rows.clear();
  s.names.clear();
  s.formats.clear();
  s.shown.clear();
  s.selected.clear();
  s.current = kNoEntry;
  s.previewEntry = kNoEntry;
  s.preview.reset();
  s.pictures.clear();
  ++s.lastRequest;  // a preview in hand for the old archive is not shown
  view_.SetChoices(kWbFormatFilter, {Translate(kWbTxtEveryFormat)}, 0);
  view_.SetRowCount(0);
  view_.SetSelection({}, -1);
  view_.ShowPreview(WbPreviewShown{});
  view_.SetText(kWbPreviewCaption, "");

  auto refuse = [&](const std::string& why) {
    view_.SetText(kWbArchive, Translate(kWbTxtNoArchive));
    const std::string text = FormatLine(kWbFmtCannotOpen, archive.c_str(), why.c_str());
    view_.SetText(kWbStatus, text);
    Refresh();
    Ask(text, BoxIcon::Warning, BoxButtons::Ok);
  };
  const ArchiveKind kind = ArchiveKindOf(archive);
  if (kind == ArchiveKind::Unsupported) return refuse(Translate(kMsgUnsupportedFile));
  auto session = std::make_shared<Session>();
  session->path = archive;
  session->kind = kind;
  session->waker = s.waker;
  session->source = FileSource::Open(archive);
  if (!session->source) {
    int error = 0;
    // Opened a second time only for the system's error code, which the null pointer does not
    // carry.
    platform::OpenForReading(archive, error);
    std::string why = Translate(kMsgSourceFile);
    if (error) why += "\n" + platform::ErrorText(error);
    return refuse(why);
  }
  BrowseOptions options;
  options.format = static_cast<OutputFormat>(s.outputFormat);
  options.pngLevel = s.level;
  // A shared_ptr in the name callback would be held by the session's own browser and keep the
  // session from ever being freed. The plain pointer holds as long as the browser, which the
  // session owns.
  Session* raw = session.get();
  options.onName = [raw](std::size_t entry, const std::string& name) {
    std::lock_guard lock(raw->mutex);
    raw->names.emplace_back(entry, name);
  };
  session->browser =
      std::make_unique<ArchiveBrowser>(*session->source, kind, nullptr, std::move(options));
  if (!Start(s.pass, [session] { session->Pass(); })) {
    return refuse(Translate(kMsgInternal));
  }
  s.session = std::move(session);
  view_.SetText(kWbArchive, archive);
  ShowStatus();
  Refresh();
}

void WorkbenchController::OnOpen() {
  if (state_->job) return;
  std::array<FileFilter, kSourceFilters.size()> filters = kSourceFilters;
  for (FileFilter& filter : filters) filter.label = Translate(filter.label);
  const std::string from = state_->session ? FolderOf(state_->session->path) : std::string();
  const std::optional<std::string> chosen = view_.ChooseFile(filters, from);
  if (chosen && !chosen->empty()) Open(*chosen);
}

// Moves what the pass has delivered into the window's own state. The swaps keep the lock short and
// leave the pass empty vectors to fill; all the work on the rows follows without it. Called at
// every wake-up, so finding nothing new is an ordinary case.
void WorkbenchController::TakeRows() {
  State& s = *state_;
  if (!s.session) return;
  Session& session = *s.session;
  std::vector<EntryRow> rows;
  std::vector<std::pair<std::size_t, std::string>> names;
  bool opened = false, ended = false;
  std::optional<BrowseError> openError;
  {
    std::lock_guard lock(session.mutex);
    rows.swap(session.rows);
    names.swap(session.names);
    opened = session.opened;
    ended = session.ended;
    openError = session.openError;
    s.entryCount = session.entryCount;
  }
  if (!opened && ended) {
    // The index (or clip table) could not be read.
    const std::string path = session.path;
    s.session->stop.store(true);
    if (s.pass.joinable()) s.pass.join();
    // The path was copied first because the session goes here. With `s.session` null before the
    // box is shown, a further wake-up cannot report the same failure again.
    s.session.reset();
    view_.SetText(kWbArchive, Translate(kWbTxtNoArchive));
    const std::string why = openError ? Translate(openError->message.c_str()) : "";
    const std::string text = FormatLine(kWbFmtCannotOpen, path.c_str(), why.c_str());
    view_.SetText(kWbStatus, text);
    Refresh();
    Ask(text, BoxIcon::Warning, BoxButtons::Ok);
    return;
  }
  const bool changed = !rows.empty() || !names.empty() || ended != s.read;
  if (!changed) return;
  bool newFormat = false;
  for (EntryRow& row : rows) {
    if (std::find(s.formats.begin(), s.formats.end(), row.format) == s.formats.end()) {
      s.formats.push_back(row.format);
      newFormat = true;
    }
    s.rows.push_back(std::move(row));
  }
  // Names are reported apart from rows and may run ahead of them, so the list grows to the larger
  // of the two.
  if (s.names.size() < s.rows.size()) s.names.resize(s.rows.size());
  for (auto& [entry, name] : names) {
    if (entry >= s.names.size()) s.names.resize(entry + 1);
    s.names[entry].push_back(std::move(name));
  }
  if (newFormat) {
    std::vector<std::string> choices = {Translate(kWbTxtEveryFormat)};
    for (const std::string& format : s.formats) choices.push_back(ShownWord(format));
    // Choice 0 is "every format", so formats[0] is choice 1. The list is rebuilt when a new format
    // turns up, and the chosen one is marked again; one not seen yet marks choice 0.
    const auto at = std::find(s.formats.begin(), s.formats.end(), s.filterFormat);
    view_.SetChoices(kWbFormatFilter, choices,
                     at == s.formats.end() ? 0 : static_cast<int>(at - s.formats.begin()) + 1);
  }
  // Reached once for each archive read. The browser's error is taken here without a lock: the pass
  // set `ended` under the mutex after its last use of the browser.
  if (ended && !s.read) {
    s.read = true;
    s.passError = s.session->browser->error();
    if (s.pass.joinable()) s.pass.join();
    Rebuild();
    if (s.rows.empty() && !s.passError) {
      view_.SetText(kWbStatus, Translate(kWbTxtNoEntries));
      Ask(Translate(kWbTxtNoEntries), BoxIcon::Information, BoxButtons::Ok);
    }
    return;
  }
  Rebuild();
}

// ---- the table ----

std::size_t WorkbenchController::RowCount() const { return state_->shown.size(); }

std::string WorkbenchController::CellText(std::size_t row, WbColumn column) const {
  const State& s = *state_;
  if (row >= s.shown.size()) return {};
  const EntryRow& r = s.rows[s.shown[row]];
  switch (column) {
    case WbColumn::Index:
      return std::to_string(r.index + 1);
    case WbColumn::Offset: {
      char text[16];
      std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(r.offset));
      return text;
    }
    case WbColumn::Format:
      return ShownWord(r.format);
    case WbColumn::Size:
      return std::to_string(r.size);
    case WbColumn::Storage:
      return ShownWord(r.storage);
    case WbColumn::Dimensions:
      return DimensionsOf(r);
    case WbColumn::Files:
      return FilesOf(r);
  }
  return {};
}

std::string WorkbenchController::ColumnTitle(WbColumn column) const {
  static constexpr const char* kTitles[kWbColumnCount] = {
      kWbColIndex,   kWbColOffset,     kWbColFormat, kWbColSize,
      kWbColStorage, kWbColDimensions, kWbColFiles};
  const int k = static_cast<int>(column);
  return k >= 0 && k < kWbColumnCount ? Translate(kTitles[k]) : std::string();
}

std::vector<std::string> WorkbenchController::ColumnWords(WbColumn column) const {
  std::vector<const char*> listed;
  if (column == WbColumn::Format) {
    // The kinds' own names (MC, CF, ..., ogg, wav) are shorter than these.
    listed = {"pixel block", "palette", "raw", "empty", "unreadable"};
  } else if (column == WbColumn::Storage) {
    listed = {"stored", "compressed", "empty"};
  }
  std::vector<std::string> words;
  for (const char* word : listed) words.push_back(ShownWord(word));
  return words;
}

void WorkbenchController::OnSort(WbColumn column) {
  State& s = *state_;
  // The same column again turns the order round; another column starts ascending. Before the first
  // sort the optional is empty and equals no column.
  s.ascending = s.sortColumn == column ? !s.ascending : true;
  s.sortColumn = column;
  view_.SetSortIndicator(column, s.ascending);
  Rebuild();
}

void WorkbenchController::OnFormatFilter(int choice) {
  State& s = *state_;
  s.filterFormat = choice > 0 && static_cast<std::size_t>(choice) <= s.formats.size()
                       ? s.formats[static_cast<std::size_t>(choice - 1)]
                       : std::string();
  Rebuild();
}

void WorkbenchController::OnSearch(const std::string& text) {
  state_->search = text;
  Rebuild();
}

// Works out the table anew from `rows`: filter by format and name, sort, then tell the view the
// row count before the selection, whose positions refer to the new rows. The selection is kept by
// entry, so it is translated back into positions here. The preview is not touched.
void WorkbenchController::Rebuild() {
  State& s = *state_;
  const std::string* format = s.filterFormat.empty() ? nullptr : &s.filterFormat;
  // With * or ? the search is a pattern given to MatchesPattern as typed; without them it is a
  // part of the name, in either case of ASCII letters.
  const bool pattern = s.search.find_first_of("*?") != std::string::npos;
  std::string lowered = s.search;
  for (char& c : lowered) c = LowerAscii(c);
  auto named = [&](std::size_t entry) {
    if (s.search.empty()) return true;
    if (entry >= s.names.size()) return false;
    for (const std::string& name : s.names[entry]) {
      if (pattern ? MatchesPattern(s.search, name) : ContainsIgnoringCase(name, lowered)) {
        return true;
      }
    }
    return false;
  };
  s.shown.clear();
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if ((!format || s.rows[i].format == *format) && named(i)) s.shown.push_back(i);
  }
  if (s.sortColumn) {
    const WbColumn column = *s.sortColumn;
    // Ties keep conversion order, whichever way the column goes.
    auto key = [&](const EntryRow& r) -> std::pair<std::int64_t, std::int64_t> {
      switch (column) {
        case WbColumn::Index:
          return {static_cast<std::int64_t>(r.index), 0};
        case WbColumn::Offset:
          return {r.offset, 0};
        case WbColumn::Size:
          return {r.size, 0};
        case WbColumn::Dimensions:
          // Area first, then count: 640 by 480 sorts as 307200. A row without a size has -1 and
          // comes before those with one when ascending.
          return {r.width && r.height ? *r.width * *r.height : -1, r.count.value_or(-1)};
        default:
          return {0, 0};
      }
    };
    auto text = [&](const EntryRow& r) -> const std::string& {
      return column == WbColumn::Format    ? r.format
             : column == WbColumn::Storage ? r.storage
                                           : r.firstFile;
    };
    const bool up = s.ascending;
    // `shown` starts in conversion order and the sort is stable. Descending swaps the comparison
    // instead of reversing the result, which would turn the ties round as well.
    std::stable_sort(s.shown.begin(), s.shown.end(), [&](std::size_t a, std::size_t b) {
      const EntryRow& x = s.rows[a];
      const EntryRow& y = s.rows[b];
      if (Numeric(column)) {
        const auto kx = key(x), ky = key(y);
        return up ? kx < ky : ky < kx;
      }
      const int order = text(x).compare(text(y));
      return up ? order < 0 : order > 0;
    });
  }
  view_.SetRowCount(s.shown.size());
  std::vector<std::size_t> rows;
  std::ptrdiff_t current = -1;
  for (std::size_t row = 0; row < s.shown.size(); ++row) {
    if (s.selected.count(s.shown[row])) rows.push_back(row);
    if (s.shown[row] == s.current) current = static_cast<std::ptrdiff_t>(row);
  }
  view_.SetSelection(rows, current);
  ShowStatus();
  Refresh();
}

void WorkbenchController::ShowStatus() {
  State& s = *state_;
  if (s.job) return;  // the job's own line stays until it ends
  if (!s.session) return;
  std::string text;
  if (!s.read) {
    text = FormatLine(kWbFmtReading, s.rows.size(), s.entryCount);
  } else if (s.rows.empty() && !s.passError) {
    text = Translate(kWbTxtNoEntries);
  } else if (s.shown.size() == s.rows.size()) {
    text = FormatLine(kWbFmtRows, s.rows.size());
  } else {
    text = FormatLine(kWbFmtRowsShown, s.rows.size(), s.shown.size());
  }
  if (s.passError && s.passError->entry) {
    text += "  " + FormatLine(kWbFmtStopsAt, *s.passError->entry + 1,
                              Translate(s.passError->message.c_str()));
  }
  view_.SetText(kWbStatus, text);
  // At least 1, so an archive without entries still has a range to fill. The bar follows the rows
  // while reading, say 40 of 100, and is full at the end even when an error stopped the pass at
  // row 40.
  const std::uint64_t total = std::max<std::uint64_t>(s.entryCount, 1);
  view_.SetProgress(kWbProgress, total, s.read ? total : s.rows.size());
}

void WorkbenchController::OnSelectionChanged(const std::vector<std::size_t>& rows,
                                             std::ptrdiff_t current) {
  // `rows` are positions in the table and are turned into entries. With 2 and 9 selected and 9
  // hidden by the filter, picking entry 4 alone leaves 4 and 9.
  State& s = *state_;
  // The rows shown are replaced; selected entries the filter hides stay.
  for (std::size_t entry : s.shown) s.selected.erase(entry);
  for (std::size_t row : rows) {
    if (row < s.shown.size()) s.selected.insert(s.shown[row]);
  }
  s.current = current >= 0 && static_cast<std::size_t>(current) < s.shown.size()
                  ? s.shown[static_cast<std::size_t>(current)]
                  : kNoEntry;
  PreviewCurrent();
  Refresh();
}

// ---- the preview ----

void WorkbenchController::PreviewCurrent() {
  // Previews the current entry or, without one, the first selected entry of the table. The same
  // entry as before returns early, so a change of selection elsewhere does not decode it again.
  State& s = *state_;
  std::size_t entry = s.current;
  if (entry == kNoEntry) {
    for (std::size_t e : s.shown) {
      if (s.selected.count(e)) {
        entry = e;
        break;
      }
    }
  }
  if (entry == s.previewEntry) return;
  s.previewEntry = entry;
  s.pictureIndex = 0;
  s.preview.reset();
  s.pictures.clear();
  if (entry == kNoEntry || !s.session) {
    ++s.lastRequest;
    view_.ShowPreview(WbPreviewShown{});
    view_.SetText(kWbPreviewCaption, "");
    return;
  }
  RequestPictures(0);
}

void WorkbenchController::RequestPictures(std::size_t first) {
  // Hands the worker a request for the pictures from `first` on, starting the worker at the first
  // call. If the thread cannot start, `channel` stays null and the next call tries again.
  State& s = *state_;
  if (!s.channel) {
    auto channel = std::make_shared<PreviewChannel>();
    channel->waker = s.waker;
    if (!Start(s.previewer, [channel] { channel->Run(); })) {
      view_.ShowPreview(
          WbPreviewShown{WbPreviewShown::Kind::Message, nullptr, Translate(kMsgInternal), s.fit});
      return;
    }
    s.channel = std::move(channel);
  }
  {
    std::lock_guard lock(s.channel->mutex);
    // The latest request wins: the one in hand is asked to stop.
    if (s.channel->inHand) s.channel->inHand->store(true);
    s.channel->request = PreviewChannel::Request{s.session, s.previewEntry, first, ++s.lastRequest};
    s.channel->result.reset();
  }
  s.channel->wanted.notify_one();
  WbPreviewShown busy;
  busy.kind = WbPreviewShown::Kind::Busy;
  busy.fit = s.fit;
  view_.ShowPreview(busy);
  view_.SetText(kWbPreviewCaption, Translate(kWbTxtMaking));
}

void WorkbenchController::TakePreview() {
  State& s = *state_;
  if (!s.channel) return;
  std::optional<PreviewChannel::Result> result;
  {
    std::lock_guard lock(s.channel->mutex);
    result.swap(s.channel->result);
  }
  if (!result || result->id != s.lastRequest) return;
  s.pictures.clear();
  for (PreviewPicture& p : result->preview.pictures) {
    s.pictures.push_back(std::make_shared<const Image32>(std::move(p.image)));
  }
  s.preview = std::move(result);
  ShowPreviewNow();
  Refresh();
}

void WorkbenchController::ShowPreviewNow() {
  // Chooses what the pane shows for the preview in hand. The order of the cases matters: pictures
  // that were decoded win over an error that came with them, an error over the remarks about an
  // empty or waiting entry, and a clip is told by the archive's kind before raw bytes are
  // considered.
  State& s = *state_;
  if (!s.preview) return;
  const Preview& p = s.preview->preview;
  const EntryRow* row = s.previewEntry < s.rows.size() ? &s.rows[s.previewEntry] : nullptr;
  const std::string file = row && !row->firstFile.empty() ? row->firstFile
                           : row ? FormatLine("%08x", static_cast<unsigned>(row->offset))
                                 : std::string();
  WbPreviewShown shown;
  shown.fit = s.fit;
  std::string caption = file;
  auto message = [&](std::string text) {
    shown.kind = WbPreviewShown::Kind::Message;
    shown.text = std::move(text);
  };
  if (p.pictureCount > 0 && !(p.error && p.pictures.empty())) {
    const std::size_t k = s.pictureIndex;
    if (k < s.preview->first || k - s.preview->first >= s.pictures.size()) {
      // Outside the pictures fetched: the window of pictures that holds it.
      RequestPictures(k / kPictureWindow * kPictureWindow);
      return;
    }
    const std::size_t at = k - s.preview->first;
    caption = FormatLine(kWbFmtPicture, p.pictures[at].name.c_str(), k + 1, p.pictureCount);
    if (s.pictures[at]->valid()) {
      shown.kind = WbPreviewShown::Kind::Picture;
      shown.picture = s.pictures[at];
    } else {
      message(Translate(kWbTxtNoStorage));
    }
  } else if (p.error) {
    const char* why = Translate(p.error->message.c_str());
    // An error in an earlier entry kept the reading from getting here, so that entry is named;
    // entry 4 in the code is 5 on screen.
    if (p.error->entry && *p.error->entry < s.previewEntry) {
      message(FormatLine(kWbFmtStopsBefore, *p.error->entry + 1, why));
    } else {
      message(FormatLine(kWbFmtStopsHere, why));
    }
  } else if (p.format == "empty") {
    message(Translate(kWbTxtEmptyEntry));
  } else if (p.waitsForPalette) {
    message(Translate(kWbTxtWaitsForPalette));
  } else if (s.session && s.session->kind == ArchiveKind::Voice) {
    shown.kind = WbPreviewShown::Kind::Clip;
    shown.text = p.truncated
                     ? Translate(kWbTxtClipTooLarge)
                     : FormatLine(kWbFmtClip, file.c_str(), p.format.c_str(), p.bytes.size());
  } else if (p.format == "raw" && !p.bytes.empty()) {
    const std::optional<std::string> text = ReadableText(p);
    if (text) {
      shown.kind = WbPreviewShown::Kind::Text;
      shown.text = *text;
      caption =
          FormatLine(p.text == TextKind::Utf8 ? kWbFmtTextUtf8 : kWbFmtTextShiftJis, file.c_str());
    } else {
      shown.kind = WbPreviewShown::Kind::Hex;
      shown.text = HexDump(p.bytes);
      caption = FormatLine(kWbFmtHex, file.c_str(), p.bytes.size());
    }
    if (p.truncated) caption = FormatLine(kWbFmtFirstBytes, file.c_str(), p.bytes.size());
  } else {
    message(Translate(kWbTxtNothingWritten));
  }
  view_.ShowPreview(shown);
  view_.SetText(kWbPreviewCaption, caption);
}

void WorkbenchController::OnStepPicture(int step) {
  State& s = *state_;
  if (!s.preview || s.preview->entry != s.previewEntry) return;
  const std::size_t count = s.preview->preview.pictureCount;
  if (count < 2) return;
  std::size_t next = s.pictureIndex;
  // Steps stop at both ends and do not wrap; ShowPreviewNow fetches more pictures when the new one
  // is outside those held.
  if (step < 0 && next > 0) --next;
  if (step > 0 && next + 1 < count) ++next;
  if (next == s.pictureIndex) return;
  s.pictureIndex = next;
  ShowPreviewNow();
  Refresh();
}

void WorkbenchController::OnFit(bool fit) {
  State& s = *state_;
  s.fit = fit;
  if (s.preview && s.preview->entry == s.previewEntry) ShowPreviewNow();
}

// Writes the previewed bytes to a file of the entry's own name in the play folder and has the
// system open it. No second decoding is needed, because Refresh makes Play usable only when the
// preview holds the whole clip.
void WorkbenchController::OnPlay() {
  State& s = *state_;
  if (!Usable(kWbPlay) || !s.preview || s.previewEntry >= s.rows.size()) return;
  const Preview& p = s.preview->preview;
  const std::string name = s.rows[s.previewEntry].firstFile;
  std::error_code ec;
  if (s.playFolder.empty()) {
    // One folder of the controller's own under the system's temporary one.
    const fs::path base = fs::temp_directory_path(ec);
    std::random_device random;
    // create_directory returns false for a name already taken, so an existing folder is not used;
    // another random name is tried, up to 100 times in all. A failure to find the temporary folder
    // skips the loop.
    for (int attempt = 0; !ec && attempt < 100 && s.playFolder.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "quillmoor-play-%08x", static_cast<unsigned>(random()));
      std::error_code made;
      if (fs::create_directory(base / name, made) && !made) s.playFolder = PathToUtf8(base / name);
    }
  }
  bool wrote = false;
  std::string path;
  if (!s.playFolder.empty()) {
    path = PathToUtf8(PathFromUtf8(s.playFolder) / PathFromUtf8(name));
    int error = 0;
    platform::File file = platform::CreateOrTruncate(path, error);
    if (file.is_open()) {
      const std::span<const std::uint8_t> part(p.bytes);
      wrote = file.WriteParts(std::span(&part, 1)) == 0;
      wrote = file.Close() == 0 && wrote;
    }
  }
  if (!wrote || !view_.OpenWithSystem(path)) {
    Ask(FormatLine(kWbFmtPlayFailed, name.c_str()), BoxIcon::Warning, BoxButtons::Ok);
  }
}

// ---- taking out and putting back ----

void WorkbenchController::OnOutputFormat(int choice) {
  State& s = *state_;
  if (s.job || choice < OutputPng || choice > OutputPngForAlpha || choice == s.outputFormat) {
    return;
  }
  s.outputFormat = choice;
  // The rows name the files of the chosen format: the archive is read
  // again, the selection and the table's order kept.
  if (!s.session) return;
  const std::set<std::size_t> selected = s.selected;
  const std::size_t current = s.current;
  const std::string filter = s.filterFormat;
  // A copy: Open lets the session, and the path it holds, go.
  const std::string path = s.session->path;
  Open(path);
  // Open cleared the selection. The rows are not back yet, so it is set as entry numbers, and
  // Rebuild shows it again as the rows arrive.
  s.selected = selected;
  s.current = current;
  s.filterFormat = filter;
  PreviewCurrent();
  Refresh();
}

void WorkbenchController::OnLevel(int level) { state_->level = std::clamp(level, 0, 9); }

// Runs `body` on the worker thread for the record that the caller has put in s.job. Whether it
// returns or throws, Ended is called last, without which the workbench would stay in Job mode. If
// the thread cannot start, s.job is cleared so the mode goes back.
bool WorkbenchController::StartJob(std::function<void()> body, const char* status) {
  State& s = *state_;
  std::shared_ptr<JobRecord> record = s.job;
  if (!Start(s.worker, [record, body = std::move(body)] {
        try {
          body();
        } catch (...) {
          // Whatever escaped the job's own handling ends it as a failure.
          record->result = JOB_FAILED;
          record->log.Append(Translate(kMsgInternal));
        }
        record->Ended();
      })) {
    s.job.reset();
    Ask(Translate(kMsgInternal), BoxIcon::Warning, BoxButtons::Ok);
    return false;
  }
  view_.SetText(kWbStatus, Translate(status));
  view_.SetProgress(kWbProgress, 0, 0);
  Refresh();
  return true;
}

void WorkbenchController::OnExtractSelected() {
  if (!Usable(kWbExtractSelected)) return;
  std::vector<std::size_t> entries;
  // Taken in the table's order; entries selected but hidden by the filter are left out.
  for (std::size_t entry : state_->shown) {
    if (state_->selected.count(entry)) entries.push_back(entry);
  }
  Extract(entries);
}

void WorkbenchController::OnExtractShown() {
  if (!Usable(kWbExtractShown)) return;
  Extract(state_->shown);
}

// Asks for the folder and fills a new record in s.job; needs an open archive. False means
// cancelled, with s.job still null. On true the mode is Job, so StartJob must follow, or nothing
// would ever clear it.
bool WorkbenchController::PrepareConversion(bool unpack) {
  State& s = *state_;
  const std::optional<std::string> folder =
      view_.ChooseFolder(Translate(unpack ? kWbTxtUnpackTitle : kWbTxtExtractTitle));
  if (!folder || folder->empty()) return false;
  s.lastFolder = *folder;
  s.job = std::make_shared<JobRecord>(s.waker);
  JobRecord& r = *s.job;
  r.kind = unpack ? JobRecord::Kind::Unpack : JobRecord::Kind::Extract;
  r.job.srcPath = s.session->path;
  r.job.dstDir = *folder;
  r.job.format = static_cast<OutputFormat>(s.outputFormat);
  r.job.pngLevel = s.level;
  JobRecord* raw = &r;
  r.job.onFile = [raw](const FileReport& report) { raw->Count(report); };
  return true;
}

void WorkbenchController::Extract(const std::vector<std::size_t>& entries) {
  State& s = *state_;
  if (s.job || !s.session || entries.empty()) return;
  if (!PrepareConversion(false)) return;
  const std::set<std::size_t> chosen(entries.begin(), entries.end());
  const ArchiveKind kind = s.session->kind;
  std::shared_ptr<JobRecord> record = s.job;
  StartJob(
      [record, chosen, kind] {
        // The names a whole conversion gives the chosen entries' files, then
        // that conversion, writing only those.
        std::set<std::string> names;
        if (auto source = FileSource::Open(record->job.srcPath)) {
          // A decoder state of its own, so that working out the names leaves the record's state
          // fresh for the conversion.
          DecoderState fresh;
          names = NamesOfEntries(*source, kind, chosen, record->job, &fresh, record->stop);
        }
        if (record->stop.load()) {
          record->result = JOB_ABORTED;
          return;
        }
        SelectionScope scope(record->job, NameSelection::Names(std::move(names)));
        record->result = ConvertThread(record->job);
      },
      kWbTxtExtracting);
}

void WorkbenchController::OnUnpack() {
  State& s = *state_;
  if (!Usable(kWbUnpack) || s.job || !s.session) return;
  if (!PrepareConversion(true)) return;
  s.job->job.hashFiles = true;
  std::shared_ptr<JobRecord> record = s.job;
  StartJob(
      [record] {
        ConvertJob& job = record->job;
        // The manifest `quillmoor convert --manifest` writes for the archive
        // converted alone, with the window's format and level.
        ManifestOptions described;
        described.format = ManifestFormatName(job.format);
        described.pngLevel = job.pngLevel;
        ArchiveManifest manifest(described, job.srcPath, platform::AbsolutePath(job.srcPath), {});
        std::size_t files = 0;
        // Takes the place of the callback from PrepareConversion and so calls Count itself. It
        // refers to `manifest` and `files` on this stack, and is cleared once the conversion has
        // returned.
        job.onFile = [&](const FileReport& report) {
          manifest.Add(report);
          ++files;
          record->Count(report);
        };
        record->result = ConvertThread(job);
        job.onFile = nullptr;
        std::string message;
        if (record->result == JOB_FAILED) {
          const std::vector<std::string> lines = record->log.Lines();
          if (!lines.empty()) message = SourceTextOf(lines.back());
        }
        manifest.Finish(record->result, message,
                        message.empty() ? message : Translate(message.c_str(), kEnglish));
        // A job that failed without a file leaves nothing to describe.
        if (record->result != JOB_FAILED || files > 0) {
          record->manifestProblem = manifest.WriteInto(job.dstDir);
        }
      },
      kWbTxtUnpacking);
}

void WorkbenchController::OnPack() {
  State& s = *state_;
  if (!Usable(kWbPack) || s.job) return;
  WbPackRequest start = s.lastPack;
  if (s.session) start.original = s.session->path;
  if (start.folder.empty()) start.folder = s.lastFolder;
  const std::optional<WbPackRequest> asked = view_.AskPack(start);
  if (!asked) return;
  s.lastPack = *asked;
  PackOptions options;
  options.original = asked->original;
  options.replacements = asked->folder;
  options.output = asked->output;
  options.allowResize = asked->allowResize;
  options.skipRefused = asked->skipRefused;
  options.format = static_cast<OutputFormat>(s.outputFormat);
  if (const std::string problem = UsageProblem(options); !problem.empty()) {
    Ask(Shown(problem), BoxIcon::Warning, BoxButtons::Ok);
    return;
  }
  s.job = std::make_shared<JobRecord>(s.waker);
  s.job->kind = JobRecord::Kind::Pack;
  s.job->pack = options;
  s.job->pack.stop = &s.job->stop;
  // The options live in the record, so the record outlives the callback.
  s.job->pack.onProgress = [job = s.job.get()](std::uint64_t done, std::uint64_t total) {
    job->packTotal.store(total);
    job->packDone.store(done);
    job->waker->Wake();
  };
  std::shared_ptr<JobRecord> record = s.job;
  StartJob([record] { record->report = Pack(record->pack); }, kWbTxtPacking);
}

void WorkbenchController::OnAbort() {
  // Only asks. The mode stays Job until the thread has ended and TakeJobEnd has collected it. Both
  // flags are raised because a job may be in a step that is handed the one or the other.
  State& s = *state_;
  if (!s.job) return;
  s.job->stop.store(true);
  s.job->job.abort.store(true);
}

namespace {

// The lines of a job's log that are not the "written" line of a file
// written: its failures and the job error, as the converter's log has them.
std::vector<std::string> ProblemLines(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& written) {
  // The log format is translated, so the words around the name differ by language. Were it "%s
  // written", the line "a.png written" would split into "a.png" and the words, and be dropped if
  // a.png was written. A format with no words drops nothing.
  const std::set<std::string> names(written.begin(), written.end());
  const std::string_view format = Translate(kLogWritten);
  const std::string words(format.substr(0, 2) == "%s" ? format.substr(2) : format);
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const std::size_t at = words.empty() ? std::string::npos : line.find(words);
    if (at != std::string::npos && names.count(line.substr(0, at))) continue;
    out.push_back(line);
  }
  return out;
}

// Empty parts leave no blank line, so callers may pass in a part that turned out empty, as
// TakeJobEnd does with no problems.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += "\n";
    text += part;
  }
  return text;
}

std::string ListedLines(std::vector<std::string> lines) {
  // Fifteen lines make `more` 3: twelve are kept and a line counting the other three is added. Up
  // to twelve are listed as they are.
  const std::size_t more = lines.size() > kBoxLines ? lines.size() - kBoxLines : 0;
  lines.resize(lines.size() - more);
  if (more) lines.push_back(FormatLine(kWbFmtMoreLines, more));
  return Joined(lines);
}

WbPackOutcome OutcomeOf(const PackReport& report) {
  WbPackOutcome outcome;
  outcome.written = report.written;
  std::size_t told = 0;  // the report's lines of files and moves
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) {
      ++told;
      switch (f.status) {
        case FileStatus::Replaced:
          outcome.rows.push_back({WbOutcomeRow::Kind::Replaced, f.file, {}});
          break;
        case FileStatus::Unchanged:
          outcome.rows.push_back({WbOutcomeRow::Kind::Unchanged, f.file, {}});
          break;
        case FileStatus::Refused:
          outcome.rows.push_back({WbOutcomeRow::Kind::Refused, f.file, Shown(f.reason)});
          break;
      }
    }
    if (!report.written) continue;
    if (e.moved()) ++told;
    for (const auto& [from, to] : e.renamed) {
      ++told;
      outcome.rows.push_back({WbOutcomeRow::Kind::Moved, from, to});
    }
  }
  std::vector<std::string> lines = ReportLines(report);
  // Counts on ReportLines beginning with the lines counted in `told`, so that only the rest goes
  // into the summary. In a written pack, three files and one moved entry with two renamed files
  // make 3 + 1 + 2 = 6 lines to drop. The minimum keeps the erase inside a shorter report.
  lines.erase(lines.begin(),
              lines.begin() + static_cast<std::ptrdiff_t>(std::min(told, lines.size())));
  if (!report.error.empty()) lines.push_back(Shown(report.error));
  outcome.summary = Joined(lines);
  return outcome;
}

}  // namespace

// Moves the progress bar while the job runs, and reports once when it has ended. s.job is emptied
// before the status, the controls and the boxes, so that they see the mode after the job and a
// wake-up during a box finds nothing to report twice.
void WorkbenchController::TakeJobEnd() {
  State& s = *state_;
  if (!s.job) return;
  if (!s.job->ended.load()) {
    if (s.job->kind == JobRecord::Kind::Pack) {
      view_.SetProgress(kWbProgress, s.job->packTotal.load(), s.job->packDone.load());
    } else {
      // Clamped because a negative int would turn into a huge unsigned number.
      view_.SetProgress(kWbProgress,
                        static_cast<std::uint64_t>(std::max(s.job->job.total.load(), 0)),
                        static_cast<std::uint64_t>(std::max(s.job->job.current.load(), 0)));
    }
    return;
  }
  // Joining also makes the thread's unlocked fields, such as `written` and `report`, readable
  // here.
  if (s.worker.joinable()) s.worker.join();
  const std::shared_ptr<JobRecord> record = std::move(s.job);
  s.job.reset();
  view_.SetProgress(kWbProgress, 1, 1);
  ShowStatus();
  Refresh();
  const JobRecord& r = *record;
  if (r.kind == JobRecord::Kind::Pack) {
    // Stored before the outcome is shown, as OnSavePackReport and OnOpenPackFolder work from it.
    s.lastReport = r.report;
    const WbPackOutcome outcome = OutcomeOf(r.report);
    view_.SetText(kWbStatus, r.report.written ? FormatLine(kWbFmtPacked, r.report.output.c_str())
                             : r.report.status == PackStatus::Failed
                                 ? std::string(Translate(kWbTxtPackFailed))
                                 : std::string(Translate(kWbTxtNotPacked)));
    const int focused = view_.FocusedId();
    view_.ShowPackOutcome(outcome);
    if (focused != 0 && Usable(focused)) view_.SetFocus(focused);
    return;
  }
  const std::vector<std::string> problems = ProblemLines(record->log.Lines(), r.written);
  std::vector<std::string> parts;
  const bool unpack = r.kind == JobRecord::Kind::Unpack;
  if (r.result == JOB_ABORTED) {
    parts.push_back(Translate(unpack ? kWbTxtUnpackAborted : kWbTxtExtractAborted));
  } else if (r.result != JOB_DONE) {
    parts.push_back(Translate(unpack ? kWbTxtUnpackFailed : kWbTxtExtractFailed));
  } else if (unpack) {
    parts.push_back(FormatLine(kWbFmtUnpacked, r.job.dstDir.c_str()));
  }
  parts.push_back(FormatLine(kWbFmtExtracted, static_cast<unsigned>(r.written.size())));
  if (!r.failed.empty()) {
    parts.push_back(FormatLine(kWbFmtNotExtracted, static_cast<unsigned>(r.failed.size())));
  }
  if (!r.manifestProblem.empty()) {
    parts.push_back(FormatLine(kWbFmtManifestFailed, r.manifestProblem.c_str()));
  }
  // The first part serves as the status line: the verdict if there is one, otherwise, for an
  // extraction that went through, the count of files.
  view_.SetText(kWbStatus, parts.front());
  const bool clean = r.result == JOB_DONE && problems.empty() && r.manifestProblem.empty();
  if (unpack && clean) {
    // The folder goes to the file manager; a box only when it cannot.
    if (!view_.OpenWithSystem(r.job.dstDir)) {
      Ask(FormatLine(kWbFmtCannotShowFolder, r.job.dstDir.c_str()), BoxIcon::Warning,
          BoxButtons::Ok);
    }
    return;
  }
  parts.push_back(ListedLines(problems));
  Ask(Joined(parts), clean ? BoxIcon::Information : BoxIcon::Warning, BoxButtons::Ok);
}

void WorkbenchController::OnSavePackReport() {
  State& s = *state_;
  if (!s.lastReport) return;
  const PackReport& report = *s.lastReport;
  const std::array<FileFilter, 2> filters = {{
      {Translate(kWbFilterReportText), "*.txt"},
      {Translate(kWbFilterReportJson), "*.json"},
  }};
  const fs::path output = PathFromUtf8(report.output);
  // An output out/new.dat suggests out/new-report.txt.
  const std::string suggested =
      PathToUtf8(output.parent_path() / PathFromUtf8(PathToUtf8(output.stem()) + "-report.txt"));
  const std::optional<std::string> path = view_.ChooseSaveFile(filters, suggested);
  if (!path || path->empty()) return;
  PackOptions options;
  options.original = s.lastPack.original;
  options.replacements = s.lastPack.folder;
  options.output = s.lastPack.output;
  std::string why = ReportPathProblem(options, *path);
  if (why.empty()) {
    // The JSON document of `pack --report`, or the lines `pack` prints.
    std::string text;
    // The ending of the path decides the form, whatever filter was chosen; .JSON counts too.
    if (EndsWithIgnoringCase(*path, ".json")) {
      text = ReportJson(report);
    } else {
      for (const std::string& line : ReportLines(report)) text += line + "\n";
      if (!report.error.empty()) text += Shown(report.error) + "\n";
    }
    ReportFile file;
    std::vector<std::string> removed;
    // Create and Commit each return an empty text on success, so `why` carries the first failure
    // to the box below.
    why = file.Create(*path, removed);
    if (why.empty()) why = file.Commit(text);
  }
  if (!why.empty()) {
    Ask(FormatLine(kWbFmtReportFailed, Shown(why).c_str()), BoxIcon::Warning, BoxButtons::Ok);
  }
}

void WorkbenchController::OnOpenPackFolder() {
  State& s = *state_;
  if (!s.lastReport || !s.lastReport->written) return;
  const std::string folder = FolderOf(platform::AbsolutePath(s.lastReport->output));
  if (!view_.OpenWithSystem(folder)) {
    Ask(FormatLine(kWbFmtCannotShowFolder, folder.c_str()), BoxIcon::Warning, BoxButtons::Ok);
  }
}

void WorkbenchController::OnClose() {
  State& s = *state_;
  if (s.job) {
    // There is no wait for the job here; the destructor joins its thread. If the job ended while
    // the question stood, OnAbort finds none and does nothing.
    if (Ask(Translate(kWbAskCloseDuringJob), BoxIcon::Question, BoxButtons::YesNo) !=
        BoxAnswer::Yes) {
      return;
    }
    OnAbort();
  }
  view_.CloseWindow();
}

// One call may stand for many wake-ups, so each step looks at everything there is and does nothing
// when it finds nothing. Rows come first, so a preview taken in the same call can find its row for
// the caption.
void WorkbenchController::OnWake() {
  state_->waker->Answered();
  TakeRows();
  TakePreview();
  TakeJobEnd();
}

}  // namespace qm::ui
