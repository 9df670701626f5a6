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
