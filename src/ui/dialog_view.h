// What the dialog logic needs from a window: its controls by id, a timer,
// the log list, the modal boxes and choosers, and a wake-up from the worker.
// Each window (one per toolkit) implements it; every text is UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

namespace qm::ui {

enum class BoxIcon { None, Information, Warning, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

class DialogView {
 public:
  virtual ~DialogView() = default;

  // The text of an edit or static text; captions of buttons are set only.
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  // The control that has the keyboard focus in the window, or that gets it
  // back when the window is next active; 0 when none does.
  virtual int FocusedId() const = 0;
  // Gives the control the keyboard focus, as the dialog manager's
  // next-control step does: a push button that takes it is the one Enter
  // presses.
  virtual void SetFocus(int id) = 0;
  // The index of the checked button among the `count` radio buttons that
  // begin with `firstId`, -1 when none is; CheckRadio makes `index` the
  // checked one (none for an index outside the group).
  virtual int CheckedRadio(int firstId, int count) const = 0;
  virtual void CheckRadio(int firstId, int count, int index) = 0;
  virtual void SetSliderRange(int id, int min, int max) = 0;
  virtual void SetSliderPos(int id, int pos) = 0;
  virtual int SliderPos(int id) const = 0;
  // Range 0 to `total`, position `current`.
  virtual void SetProgress(int id, int total, int current) = 0;

  // The log list: appends the lines in order and selects the last one.
  virtual void AppendLog(const std::vector<std::string>& lines) = 0;
  virtual void ClearLog() = 0;

  // A repeating timer; the window calls DialogController::OnTimer(timer)
  // each time it fires.
  virtual void StartTimer(int timer, int milliseconds) = 0;
  virtual void StopTimer(int timer) = 0;

  // A modal message box titled by the program's name, owned by the window.
  virtual BoxAnswer ShowBox(const std::string& text, BoxIcon icon, BoxButtons buttons) = 0;
  // The file-open dialog for an existing file, starting in `startFolder`
  // when that is not empty; nothing when cancelled.
  virtual std::optional<std::string> ChooseFile(std::span<const FileFilter> filters,
                                                const std::string& startFolder) = 0;
  // The folder browser: a file-system folder, or nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // Closes the dialog with `result` (kIdCancel for Exit).
  virtual void EndDialog(int result) = 0;
  // Opens the window's workbench on `archive` ("" for none), or raises the
  // one already open and shows `archive` in it.
  virtual void OpenWorkbench(const std::string& archive) = 0;

  // Called on the worker thread, never waiting: the window is to call
  // DialogController::DeliverLog() soon on its own thread.
  virtual void WakeForLog() = 0;
};

}  // namespace qm::ui
