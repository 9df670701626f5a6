/*
 * Shared helpers for the program's windows: reading and measuring text, remembering a dialog's
 * focus, message boxes, file and folder pickers, and saving part of the screen as a PNG. Callers
 * pass UTF-8 for most texts and paths, which are widened just before the Windows call, and chosen
 * paths are narrowed on the way back. The pickers return nullopt when nothing was chosen.
 * DialogFocus carries state between calls: the control to focus once its dialog is active again.
 */
#include "win/window_common.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image32.h"
#include "win/win_text.h"
#include "win/workbench_paint.h"

namespace qm::win {

namespace {

// Room for a long path (the manifest lets the program use them).
constexpr DWORD kPathRoom = 32768;

// Pairs of label and pattern, each ended by a nul, the list by another.
std::wstring FilterList(std::span<const ui::FileFilter> filters) {
  // One filter labelled "Text" with pattern "*.txt" becomes Text, nul, *.txt, nul, nul. The nuls
  // are pushed one by one because appending a C string would stop at them.
  std::wstring list;
  for (const ui::FileFilter& entry : filters) {
    list += Widen(entry.label);
    list.push_back(L'\0');
    list += Widen(entry.pattern);
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  return list;
}

// The file dialogs' common fields: the first filter chosen, the name in
// `file`, resizable, no read-only box, the folder must exist.
OPENFILENAMEW FileDialog(HWND owner, const std::wstring& filter, std::vector<wchar_t>& file) {
  // The structure only points into `filter` and `file`, so both must outlive the dialog call that
  // uses it.
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  return dialog;
}

}  // namespace

std::wstring WindowTextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra place for the terminating nul. The reported length can exceed the real one, so the
  // text is cut to what was actually copied.
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

int TextWidthIn(HWND window, std::wstring text) {
  // An ampersand marks the access key and is not drawn as a character, so it must not add to the
  // width.
  std::erase(text, L'&');
  HDC dc = GetDC(window);
  // A fresh DC holds the system font; without the window's own font selected the width would be
  // wrong. The old font goes back before the DC is released.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

// Climbs from a nested window, such as the edit inside a combo box, to the dialog's direct child
// that contains it. Gives null when the focus is nowhere in the dialog.
HWND DialogFocus::ControlOf(HWND hwnd) const {
  while (hwnd && GetParent(hwnd) != dialog_) hwnd = GetParent(hwnd);
  return hwnd;
}

bool DialogFocus::OnActivate(int how) {
  if (how == WA_INACTIVE) {
    // Keeps the earlier control if the focus has already left the dialog.
    if (const HWND focus = ControlOf(GetFocus())) kept_ = focus;
    return false;
  }
  // Cleared before use, so a remembered control is restored at most once. True tells the caller
  // that the focus has been set here; a control since disabled or hidden is passed over.
  const HWND back = kept_;
  kept_ = nullptr;
  if (back && IsWindowEnabled(back) && IsWindowVisible(back)) {
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(back), TRUE);
    return true;
  }
  return false;
}

HWND DialogFocus::Focused() const {
  const HWND focus = ControlOf(GetFocus());
  // While another window is active, the answer is the control that will get the focus on return.
  if (!focus && GetActiveWindow() != dialog_) return kept_;
  return focus;
}

void DialogFocus::Give(HWND item) {
  if (!item) return;
  if (GetActiveWindow() == dialog_) {
    // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also updates the default
    // button.
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
  } else {
    // Setting the focus now could pull activation from another window, so it waits for OnActivate.
    kept_ = item;
  }
}

std::wstring ProgramBaseName() {
  std::vector<wchar_t> path(kPathRoom);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathRoom);
  // A length equal to the buffer size means the path was cut, so the fixed name stands in.
  if (length == 0 || length >= kPathRoom) return L"quillmoor-converter";
  std::wstring name = PathFindFileNameW(path.data());
  const std::size_t dot = name.rfind(L'.');
  // Only the last extension goes: "tool.v2.exe" gives "tool.v2". A name that starts with its only
  // dot stays whole.
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name;
}

ui::BoxAnswer ShowMessageBox(HWND owner, const std::wstring& title, const std::string& text,
                             ui::BoxIcon icon, ui::BoxButtons buttons) {
  UINT flags = buttons == ui::BoxButtons::YesNo ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
  switch (icon) {
    case ui::BoxIcon::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case ui::BoxIcon::Warning:
      flags |= MB_ICONEXCLAMATION;
      break;
    case ui::BoxIcon::Question:
      flags |= MB_ICONQUESTION;
      break;
    case ui::BoxIcon::None:
      break;
  }
  const int pressed = MessageBoxW(owner, Widen(text).c_str(), title.c_str(), flags);
  if (buttons == ui::BoxButtons::Ok) return ui::BoxAnswer::Ok;
  // Anything but Yes counts as No, including a box that could not be shown.
  return pressed == IDYES ? ui::BoxAnswer::Yes : ui::BoxAnswer::No;
}

std::optional<std::string> ChooseOpenFile(HWND owner, std::span<const ui::FileFilter> filters,
                                          const std::string& startFolder) {
  const std::wstring filter = FilterList(filters);
  const std::wstring folder = Widen(startFolder);
  std::vector<wchar_t> file(kPathRoom, L'\0');
  OPENFILENAMEW open = FileDialog(owner, filter, file);
  open.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  open.Flags |= OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&open)) return std::nullopt;
  return Narrow(file.data());
}

std::optional<std::string> ChooseSaveFile(HWND owner, std::span<const ui::FileFilter> filters,
                                          const std::string& suggested) {
  const std::wstring filter = FilterList(filters);
  // The first filter's extension ("*.txt": "txt") for a name typed
  // without one.
  std::wstring extension;
  if (!filters.empty()) {
    const std::wstring pattern = Widen(filters.front().pattern);
    const std::size_t dot = pattern.find(L'.');
    // "*.txt;*.log" and "*.*" have a separator or wildcard after the first dot, so they give no
    // default extension.
    if (dot != std::wstring::npos && pattern.find_first_of(L"*?;", dot) == std::wstring::npos) {
      extension = pattern.substr(dot + 1);
    }
  }
  std::vector<wchar_t> file(kPathRoom, L'\0');
  const std::wstring start = Widen(suggested);
  // Strictly shorter than the buffer, so a nul remains at the end; a longer suggestion is dropped
  // and the name starts empty.
  if (start.size() < kPathRoom) std::copy(start.begin(), start.end(), file.begin());
  OPENFILENAMEW save = FileDialog(owner, filter, file);
  save.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  save.Flags |= OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN;
  if (!GetSaveFileNameW(&save)) return std::nullopt;
  return Narrow(file.data());
}

std::optional<std::string> ChooseFolder(HWND owner, const std::string& title) {
  IMalloc* allocator = nullptr;
  // The shell's allocator is needed to free the item that the browser returns. The new dialog
  // style also needs COM initialised on this thread, as WinMain does.
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return std::nullopt;
  const std::wstring caption = Widen(title);
  std::vector<wchar_t> name(MAX_PATH, L'\0');
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.pidlRoot = nullptr;
  browse.pszDisplayName = name.data();
  browse.lpszTitle = caption.c_str();
  // The resizable new style with a New Folder button, an edit box for a
  // typed name, file-system folders only.
  browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  std::optional<std::string> chosen;
  if (item) {
    std::vector<wchar_t> path(kPathRoom, L'\0');
    if (SHGetPathFromIDListEx(item, path.data(), kPathRoom, GPFIDL_DEFAULT)) {
      chosen = Narrow(path.data());
    } else {
      // An empty string, unlike nullopt, tells the caller that something was picked but has no
      // usable path.
      chosen = std::string();  // an item without a file-system path
    }
    allocator->Free(item);
  }
  allocator->Release();
  return chosen;
}

bool SaveScreenArea(const RECT& area, const std::string& path) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  Image32 image(width, height);
  if (!image.valid()) return false;
  HDC screen = GetDC(nullptr);
  bool saved = false;
  {
    // The inner block destroys the bitmap before the screen DC it was made from is released.
    const PaneBitmap bitmap(screen, width, height);
    if (bitmap.valid()) {
      // CAPTUREBLT includes layered windows lying over the area.
      BitBlt(bitmap.dc(), 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
      // GDI may batch drawing, so the copy must be finished before the bits are read directly.
      GdiFlush();
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        const std::uint8_t* source = bitmap.bits() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
          row[x * 4 + 0] = source[x * 4 + 0];
          row[x * 4 + 1] = source[x * 4 + 1];
          row[x * 4 + 2] = source[x * 4 + 2];
          // A screen copy carries no meaningful alpha; without this the picture could come out
          // transparent.
          row[x * 4 + 3] = 255;
        }
      }
      saved = image.SavePNG(path, 6);
    }
  }
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace qm::win
