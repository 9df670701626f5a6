// The main dialog's behaviour, free of any toolkit: the run state, which
// controls can be used in it, every handler, the progress timer, the log
// hand-over and the exit question. A window builds the controls from
// kControls, implements DialogView and calls the handlers on its events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/convert_job.h"
#include "ui/dialog_view.h"
#include "ui/log_queue.h"

namespace qm::ui {

enum RunState : std::int32_t { Idle = 0, Running = 1, Paused = 2 };

// The progress timer's number and period.
inline constexpr int kProgressTimer = 0;
inline constexpr int kProgressPeriodMs = 500;

// What the conversion thread of one run leaves behind. The record is shared
// with the thread, so the result and the end can be read after the thread
// has returned, and the thread never touches a record that is gone.
struct WorkerRecord {
  std::atomic<std::uint32_t> result{JOB_FAILED};
  std::atomic<bool> ended{false};
  std::mutex mutex;
  std::condition_variable endedSignal;
};

// The folder part of a typed or chosen file path ("" when it names none),
// where the file-open dialog starts.
std::string FolderOf(const std::string& path);

// Whether control `id` can be used in `state` (Pause and Abort only during
// a conversion, Convert and the eight inputs only without one).
bool UsableIn(int id, RunState state);
// The control after `from` in tab order that takes the focus in `state` (a
// visible tab stop usable then), going round past the last; 0 when none.
int NextTabStop(int from, RunState state);

class DialogController {
 public:
  explicit DialogController(DialogView& view);
  // Touches no control: the window may be half gone. A running conversion
  // is asked to stop and let go if held; it is joined if it ends within
  // kExitWaitMs, else left to finish alone (it shares the job and the log
  // queue, so it never touches anything that is gone).
  ~DialogController();
  DialogController(const DialogController&) = delete;
  DialogController& operator=(const DialogController&) = delete;

  // The window's controls exist: the initial state, with `source` (the
  // archive named on the window's command line, if any) as the source.
  void OnInitDialog(const std::string& source = {});

  void OnBrowseSource();
  void OnBrowseFolder();
  // A file or folder dropped on one of the two edits (`targetId`) or
  // elsewhere on the window (0), by its local path:
  //   on the source edit: a file becomes the source; a folder is refused,
  //     with the reason in a message box;
  //   on the destination edit: a folder becomes the destination; for a
  //     file, the folder that holds it does;
  //   elsewhere: a file becomes the source, a folder the destination.
  // Anything that is not a folder counts as a file. Ignored while a
  // conversion runs, as the inputs are.
  void OnDropPath(int targetId, const std::string& path);
  void OnConvert();
  void OnPause();
  void OnAbort();
  void OnTimer(int timer);
  void OnConversionEnd();
  void OnClearLog();
  // The workbench button: the workbench on the archive the source edit
  // names, in any run state.
  void OnWorkbench();
  // Exit, Escape and the close box.
  void OnCancel();
  // The window's answer to WakeForLog(): lines handed over but not yet
  // listed are moved into the list.
  void DeliverLog();

  void EnableInputs();
  void DisableInputs();

  RunState state() const { return state_; }
  bool HasWorker() const { return worker_ != nullptr; }
  bool TimerRunning() const { return timerRunning_; }
  const ConvertJob& job() const { return *job_; }
  // The running conversion's pause gate (tests hold it to keep a run going).
  PauseGate& pauseGate() { return job_->pause; }

  // Conversion threads that have not yet returned, over the whole process:
  // a window closed during a conversion lets its thread finish alone.
  static int LiveWorkers();
  static constexpr int kExitWaitMs = 2000;

 private:
  // Data exchange: the bound values from the controls and back.
  void ReadControls();
  void WriteControls();
  void ShowIdleLook();
  bool StartWorker();
  // The focus never stays on a control that is about to be disabled: it
  // moves on in tab order to the next control usable in `next`. Called
  // when the controls of `next` are enabled and before the others are
  // disabled.
  void KeepFocusUsable(RunState next);
  // A modal message box; the focus goes back where it was when the box
  // closes, or, if that control cannot be used now, to the default button
  // (or the next control after it).
  BoxAnswer Ask(const char* text, BoxIcon icon, BoxButtons buttons);

  DialogView& view_;
  std::string sourceText_;
  std::string destinationText_;
  std::string counterText_;
  int formatChoice_ = 0;
  // Shared with the worker thread, which may outlive the window.
  std::shared_ptr<ConvertJob> job_;
  std::shared_ptr<WorkerRecord> worker_;
  std::thread thread_;
  std::shared_ptr<LogQueue> log_;
  RunState state_ = Idle;
  bool timerRunning_ = false;
};

}  // namespace qm::ui
