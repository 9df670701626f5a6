/*
 * Turns the dialog's events into changes of the run state, the bound control values and one
 * ConvertJob shared with a worker thread. OnConvert copies the controls into the job and starts
 * the worker; from then on the window reaches it through the job's abort flag, pause gate and
 * progress counts. The worker reports its end in a WorkerRecord, which OnTimer polls;
 * OnConversionEnd then joins the thread, shows the result and returns to Idle. Handlers that
 * change a bound value call ReadControls first and WriteControls after, so text typed meanwhile is
 * not overwritten.
 */
#include "ui/dialog_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/language.h"
#include "base/messages.h"
#include "base/utf8_path.h"
#include "run/convert_thread.h"

namespace qm::ui {

namespace {

// Raised before a thread is started and lowered as the thread's last step, so detached workers
// still count.
std::atomic<int> g_liveWorkers{0};

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string Counter(std::int32_t current, std::int32_t total) {
  // Two 32-bit numbers take at most 11 characters each, which leaves nine for the format's own
  // text; snprintf cuts anything longer.
  char text[32];
  std::snprintf(text, sizeof text, kFmtCounter, current, total);
  return text;
}

}  // namespace

// Cuts after the last separator, then drops the run of separators there. On Windows "C:\a\b.dat"
// gives end 5 and keep 4, so "C:\a"; "C:\x.dat" gives keep 2 just after the colon, so the root
// "C:\" stays whole. "/x" gives keep 0 and returns "/".
std::string FolderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0) return {};
  // Keep the separator of a root ("/", "C:\"), drop any other.
  std::size_t keep = end - 1;
  while (keep > 0 && IsSeparator(path[keep - 1])) --keep;
  if (keep == 0 || path[keep - 1] == ':') return path.substr(0, end);
  return path.substr(0, keep);
}

bool UsableIn(int id, RunState state) {
  const bool idle = state == Idle;
  if (id == kIdConvert || std::find(kInputIds.begin(), kInputIds.end(), id) != kInputIds.end()) {
    return idle;
  }
  if (id == kIdPause || id == kIdAbort) return !idle;
  return true;
}

// An unknown `from` counts as row -1, so the search begins at row 0. The last step comes back to
// `from` itself. From Convert (row 16) while Running, step 1 finds Pause in row 17; from Abort
// (row 18) when Idle, the group box in row 19 is passed over and the log in row 20 is taken.
int NextTabStop(int from, RunState state) {
  const int start = RowOf(from).value_or(-1);
  for (int step = 1; step <= kControlCount; ++step) {
    const int row = ((start + step) % kControlCount + kControlCount) % kControlCount;
    const ControlDef& ctl = kControls[static_cast<std::size_t>(row)];
    if (ctl.id != 0 && (ctl.style & kTabStop) && !(ctl.style & kHidden) &&
        UsableIn(ctl.id, state)) {
      return ctl.id;
    }
  }
  return 0;
}

int DialogController::LiveWorkers() { return g_liveWorkers.load(); }

DialogController::DialogController(DialogView& view)
    : view_(view),
      counterText_(kTxtCounterStart),
      job_(std::make_shared<ConvertJob>()),
      log_(std::make_shared<LogQueue>([&view] { view.WakeForLog(); })) {}

DialogController::~DialogController() {
  // The queue's wake-up callback refers to the view, and a worker left running keeps the queue
  // alive longer than the window.
  log_->Detach();
  if (!thread_.joinable()) return;
  // Leaving during a conversion: ask the worker to stop after its current
  // entry and let a held one go.
  job_->abort.store(true);
  job_->pause.Release();
  bool ended = false;
  {
    std::unique_lock lock(worker_->mutex);
    // The worker sets `ended` under this mutex, so its signal cannot fall between the check and
    // the wait; a worker that ended earlier is seen at once.
    ended = worker_->endedSignal.wait_for(lock, std::chrono::milliseconds(kExitWaitMs),
                                          [this] { return worker_->ended.load(); });
  }
  if (ended) {
    thread_.join();
  } else {
    // Destroying a std::thread that is still joinable would terminate the process.
    thread_.detach();
  }
}

void DialogController::ReadControls() {
  sourceText_ = view_.Text(kIdSource);
  destinationText_ = view_.Text(kIdDestination);
  counterText_ = view_.Text(kIdCounter);
  formatChoice_ = view_.CheckedRadio(kIdFormatPng, kFormatRadioCount);
}

void DialogController::WriteControls() {
  view_.SetText(kIdSource, sourceText_);
  view_.SetText(kIdDestination, destinationText_);
  view_.SetText(kIdCounter, counterText_);
  view_.CheckRadio(kIdFormatPng, kFormatRadioCount, formatChoice_);
}

void DialogController::OnInitDialog(const std::string& source) {
  sourceText_ = source;
  WriteControls();
  view_.Enable(kIdPause, false);
  view_.Enable(kIdAbort, false);
  formatChoice_ = 0;
  view_.SetSliderRange(kIdSlider, 0, 9);
  view_.SetSliderPos(kIdSlider, 6);
  WriteControls();
}

void DialogController::OnBrowseSource() {
  std::array<FileFilter, kSourceFilters.size()> filters = kSourceFilters;
  for (FileFilter& filter : filters) filter.label = Translate(filter.label);
  const std::optional<std::string> chosen =
      view_.ChooseFile(filters, FolderOf(view_.Text(kIdSource)));
  if (!chosen) return;
  ReadControls();
  sourceText_ = *chosen;
  WriteControls();
}

void DialogController::OnBrowseFolder() {
  const std::optional<std::string> chosen = view_.ChooseFolder(Translate(kFolderBrowserTitle));
  ReadControls();
  // A chosen item without a file-system path leaves the text as it was.
  if (chosen && !chosen->empty()) destinationText_ = *chosen;
  WriteControls();
}

void DialogController::OnDropPath(int targetId, const std::string& path) {
  if (state_ != Idle || path.empty()) return;
  std::error_code error;
  // With an error code the check returns false instead of throwing, so a path that cannot be
  // examined is handled as a file.
  const bool folder = std::filesystem::is_directory(PathFromUtf8(path), error);
  if (folder && targetId == kIdSource) {
    Ask(kMsgDropFolderOnSource, BoxIcon::Warning, BoxButtons::Ok);
    return;
  }
  ReadControls();
  // A folder on the source edit was refused above, so a folder here goes to the destination. The
  // last case is a file on the destination edit; without a folder part it changes nothing.
  if (!folder && targetId != kIdDestination) {
    sourceText_ = path;
  } else if (folder) {
    destinationText_ = path;
  } else if (const std::string holder = FolderOf(path); !holder.empty()) {
    destinationText_ = holder;
  }
  WriteControls();
}

BoxAnswer DialogController::Ask(const char* text, BoxIcon icon, BoxButtons buttons) {
  const int focused = view_.FocusedId();
  const BoxAnswer answer = view_.ShowBox(Translate(text), icon, buttons);
  // state_ is read after the box has closed, because a run may have ended while it was open.
  if (focused != 0 && UsableIn(focused, state_)) {
    view_.SetFocus(focused);
  } else if (UsableIn(kIdConvert, state_)) {
    view_.SetFocus(kIdConvert);
  } else if (const int next = NextTabStop(kIdConvert, state_)) {
    view_.SetFocus(next);
  }
  return answer;
}

void DialogController::KeepFocusUsable(RunState next) {
  const int focused = view_.FocusedId();
  if (focused == 0 || UsableIn(focused, next)) return;
  if (const int to = NextTabStop(focused, next)) view_.SetFocus(to);
}

void DialogController::OnCancel() {
  // The same question in every state; a running conversion goes on while
  // it is open.
  if (Ask(kAskQuit, BoxIcon::Question, BoxButtons::YesNo) == BoxAnswer::Yes) {
    view_.EndDialog(kIdCancel);
  }
}

void DialogController::EnableInputs() {
  for (int id : kInputIds) view_.Enable(id, true);
}

void DialogController::DisableInputs() {
  for (int id : kInputIds) view_.Enable(id, false);
}

void DialogController::ShowIdleLook() {
  view_.Enable(kIdConvert, true);
  EnableInputs();
  KeepFocusUsable(Idle);
  view_.Enable(kIdPause, false);
  view_.Enable(kIdAbort, false);
  // A run can end while Paused, with the button still showing the resume text.
  view_.SetText(kIdPause, Translate(kTxtPause));
}

void DialogController::OnConvert() {
  if (state_ != Idle) return;
  view_.Enable(kIdPause, true);
  view_.Enable(kIdAbort, true);
  KeepFocusUsable(Running);
  view_.Enable(kIdConvert, false);
  DisableInputs();
  ReadControls();

  // The same job serves every run. Writing to it here needs no lock, because OnConversionEnd joins
  // the previous thread before the state returns to Idle.
  ConvertJob& job = *job_;
  job.srcPath = sourceText_;
  job.dstDir = destinationText_;
  switch (formatChoice_) {
    case 0:
      job.format = OutputPng;
      break;
    case 1:
      job.format = OutputBmp;
      break;
    case 2:
      job.format = OutputPngForAlpha;
      break;
    // A choice outside 0 to 2 keeps the format the job already had.
    default:
      break;
  }
  job.pngLevel = view_.SliderPos(kIdSlider);
  // Entries load ahead and files are written on one thread per core; the
  // files and the log are the same as on one thread.
  job.jobs = 0;
  // An abort from an earlier run would otherwise still be set.
  job.abort.store(false);
  // A plain pointer; the worker's own share of the queue keeps it valid if the window goes first.
  job.logList = log_.get();
  view_.ClearLog();

  if (!StartWorker()) {
    // No thread: nothing runs, so the window reports a failed conversion
    // and goes back to idle at once.
    AddLog(job, kLogMessage, kMsgInternal);
    DeliverLog();
    Ask(kMsgConvertFailed, BoxIcon::Warning, BoxButtons::Ok);
    ShowIdleLook();
    return;
  }
  state_ = Running;
  view_.StartTimer(kProgressTimer, kProgressPeriodMs);
  timerRunning_ = true;
}

bool DialogController::StartWorker() {
  auto record = std::make_shared<WorkerRecord>();
  // Counted before the start, since the thread may finish and subtract itself before the
  // constructor returns.
  g_liveWorkers.fetch_add(1);
  try {
    // Captures shared pointers and not `this`, so the thread can outlive the controller.
    thread_ = std::thread([record, job = job_, log = log_] {
      std::uint32_t result = JOB_FAILED;
      try {
        result = ConvertThread(*job);
      } catch (...) {
        // Whatever escaped the job's own handling still ends the run as a
        // failure with a reason in the log.
        try {
          AddLog(*job, kLogMessage, kMsgInternal);
        } catch (...) {
        }
      }
      // Stored before `ended`, so whoever sees the end reads the final result.
      record->result.store(result);
      {
        std::lock_guard lock(record->mutex);
        record->ended.store(true);
      }
      record->endedSignal.notify_all();
      g_liveWorkers.fetch_sub(1);
    });
  } catch (const std::system_error&) {
    g_liveWorkers.fetch_sub(1);
    return false;
  }
  worker_ = std::move(record);
  return true;
}

void DialogController::OnPause() {
  if (state_ == Running) {
    job_->pause.Hold();
    view_.SetText(kIdPause, Translate(kTxtResume));
    state_ = Paused;
  } else if (state_ == Paused) {
    job_->pause.Release();
    view_.SetText(kIdPause, Translate(kTxtPause));
    state_ = Running;
  }
}

void DialogController::OnAbort() {
  if (state_ == Idle) return;
  // The request goes in before a held worker is let go: released first, it
  // could run on through any number of entries before seeing it.
  job_->abort.store(true);
  // Resumes through OnPause, so the state becomes Running, not Idle; the run is over only when the
  // timer sees the worker's end.
  if (state_ == Paused) OnPause();
}

void DialogController::OnTimer(int timer) {
  if (timer != kProgressTimer) return;
  ReadControls();
  const std::int32_t current = job_->current.load(std::memory_order_relaxed);
  const std::int32_t total = job_->total.load(std::memory_order_relaxed);
  counterText_ = Counter(current, total);
  view_.SetProgress(kIdProgress, total, current);
  WriteControls();
  // Checked last, so the final counts are on screen before the result box opens.
  if (worker_ && worker_->ended.load()) OnConversionEnd();
}

void DialogController::OnConversionEnd() {
  if (state_ == Idle) return;
  const std::uint32_t result = worker_ ? worker_->result.load() : JOB_FAILED;
  if (thread_.joinable()) thread_.join();
  worker_.reset();
  // Stopped before the box below, so no tick comes in while it is open.
  view_.StopTimer(kProgressTimer);
  timerRunning_ = false;
  // Every line of the run is in the list before the result is shown.
  DeliverLog();
  // Any other result ends the run without a box.
  if (result == JOB_DONE) {
    Ask(kMsgConvertDone, BoxIcon::Information, BoxButtons::Ok);
  } else if (result == JOB_FAILED) {
    Ask(kMsgConvertFailed, BoxIcon::Warning, BoxButtons::Ok);
  }
  ShowIdleLook();
  // Set last, so OnConvert stays without effect while the result box is open.
  state_ = Idle;
}

void DialogController::OnClearLog() { view_.ClearLog(); }

// Reads the edit itself, as sourceText_ may be older than what was typed.
void DialogController::OnWorkbench() { view_.OpenWorkbench(view_.Text(kIdSource)); }

void DialogController::DeliverLog() {
  std::vector<std::string> lines = log_->Take();
  // A wake-up can arrive after OnConversionEnd has already taken the lines, which leaves nothing
  // to append.
  if (!lines.empty()) view_.AppendLog(lines);
}

}  // namespace qm::ui
