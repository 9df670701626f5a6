#include "win/window_common.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
#include <vector>

#include "image/image32.h"
#include "win/win_text.h"

namespace qm::win {

namespace {

// Room for a long path (the manifest lets the program use them).
constexpr DWORD kPathRoom = 32768;

// Pairs of label and pattern, each ended by a nul, the list by another.
std::wstring FilterList(std::span<const ui::FileFilter> filters) {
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

}  // namespace

std::wstring ProgramBaseName() {
  std::vector<wchar_t> path(kPathRoom);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathRoom);
  if (length == 0 || length >= kPathRoom) return L"quillmoor-converter";
  std::wstring name = PathFindFileNameW(path.data());
  const std::size_t dot = name.rfind(L'.');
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
  return pressed == IDYES ? ui::BoxAnswer::Yes : ui::BoxAnswer::No;
}

std::optional<std::string> ChooseOpenFile(HWND owner, std::span<const ui::FileFilter> filters,
                                          const std::string& startFolder) {
  const std::wstring filter = FilterList(filters);
  const std::wstring folder = Widen(startFolder);
  std::vector<wchar_t> file(kPathRoom, L'\0');
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner;
  open.lpstrFilter = filter.c_str();
  open.nFilterIndex = 1;
  open.lpstrFile = file.data();
  open.nMaxFile = kPathRoom;
  open.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  open.Flags =
      OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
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
    if (dot != std::wstring::npos && pattern.find_first_of(L"*?;", dot) == std::wstring::npos) {
      extension = pattern.substr(dot + 1);
    }
  }
  std::vector<wchar_t> file(kPathRoom, L'\0');
  const std::wstring start = Widen(suggested);
  if (start.size() < kPathRoom) std::copy(start.begin(), start.end(), file.begin());
  OPENFILENAMEW save{};
  save.lStructSize = sizeof save;
  save.hwndOwner = owner;
  save.lpstrFilter = filter.c_str();
  save.nFilterIndex = 1;
  save.lpstrFile = file.data();
  save.nMaxFile = kPathRoom;
  save.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  save.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
               OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN;
  if (!GetSaveFileNameW(&save)) return std::nullopt;
  return Narrow(file.data());
}

std::optional<std::string> ChooseFolder(HWND owner, const std::string& title) {
  IMalloc* allocator = nullptr;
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
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bool saved = false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    const auto* source = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = image.row(y);
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* pixel = source + (static_cast<std::size_t>(y) * width + x) * 4;
        row[x * 4 + 0] = pixel[0];
        row[x * 4 + 1] = pixel[1];
        row[x * 4 + 2] = pixel[2];
        row[x * 4 + 3] = 255;
      }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    saved = image.SavePNG(path, 6);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace qm::win
