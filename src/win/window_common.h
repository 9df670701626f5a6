// What both Windows windows share: the program's name as the boxes' title,
// the message box, the file and folder choosers, and a picture of the
// screen for the screenshot sessions. Every text is UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "ui/dialog_view.h"
#include "win/workbench_window.h"

struct tagRECT;

namespace qm::win {

// A window's text.
std::wstring WindowTextOf(HWND window);
// The width of `text` (without its access key's ampersand) in `window`'s
// font, as the window draws it.
int TextWidthIn(HWND window, std::wstring text);

// The control of a dialog that has the keyboard focus, kept while the
// dialog is inactive. Deactivated, the dialog keeps the control that had
// it (the logic may move it meanwhile); activated again, that control takes
// the focus if it still can, else the dialog manager picks one.
class DialogFocus {
 public:
  void Attach(HWND dialog) { dialog_ = dialog; }
  // The dialog's child that is or holds `hwnd` (a combo box's edit), or
  // none.
  HWND ControlOf(HWND hwnd) const;
  // WM_ACTIVATE's state; true when it gave the focus back.
  bool OnActivate(int how);
  // The control that has the focus, or that gets it back when the dialog
  // is next active; none when no control does.
  HWND Focused() const;
  // Gives `item` the focus as Tab does (an edit's text is selected, a push
  // button becomes the one Enter presses), or keeps it for the dialog's
  // next activation.
  void Give(HWND item);

 private:
  HWND dialog_ = nullptr;
  HWND kept_ = nullptr;
};

// The program's file name without its extension, the title of its boxes.
std::wstring ProgramBaseName();

// A modal message box owned by `owner`.
ui::BoxAnswer ShowMessageBox(HWND owner, const std::wstring& title, const std::string& text,
                             ui::BoxIcon icon, ui::BoxButtons buttons);

// The file-open dialog for an existing file, starting in `startFolder`
// when that is not empty.
std::optional<std::string> ChooseOpenFile(HWND owner, std::span<const ui::FileFilter> filters,
                                          const std::string& startFolder);
// The file-save dialog, starting with `suggested` (a name, or a path); it
// asks before replacing a file, and adds the chosen filter's extension to
// a name typed without one.
std::optional<std::string> ChooseSaveFile(HWND owner, std::span<const ui::FileFilter> filters,
                                          const std::string& suggested);
// The shell's folder browser: a file-system folder ("" for an item that has
// no path), or nothing when cancelled.
std::optional<std::string> ChooseFolder(HWND owner, const std::string& title);

// The screen within `area` (screen coordinates) saved as a PNG at `path`;
// false when it could not be.
bool SaveScreenArea(const tagRECT& area, const std::string& path);

}  // namespace qm::win
