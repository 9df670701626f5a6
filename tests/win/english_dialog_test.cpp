// The dialog in English under the dialog manager: every caption is the
// catalogue's and fits its control at the dialog's own size.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <string>
#include <vector>

#include "base/language.h"
#include "ui/dialog_template.h"
#include "ui/ui_texts.h"
#include "win/dialog_template_win.h"
#include "win/win_text.h"

namespace qm::win {
namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

// The width of `text` as `control` draws it, in its own font, without the
// access key's ampersand.
int TextWidth(HWND control, std::wstring text) {
  std::erase(text, L'&');
  HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

TEST(EnglishDialogTest, EveryCaptionIsEnglishAndFitsItsControl) {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  SetLanguage(kEnglish);
  const DialogTemplate tmpl;
  SetLanguage(kSourceTexts);
  const HWND dialog = CreateDialogIndirectParamW(
      GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(tmpl.data()), nullptr, Quiet, 0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  // What a button's frame, a radio button's circle and a group box's
  // corner take from the client width.
  const int edge = GetSystemMetrics(SM_CXEDGE);
  const int check = GetSystemMetrics(SM_CXMENUCHECK);
  std::vector<HWND> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  ASSERT_EQ(children.size(), static_cast<std::size_t>(ui::kControlCount));
  int measured = 0;
  for (int row = 0; row < ui::kControlCount; ++row) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
    if (!*ctl.text) continue;
    const HWND child = children[static_cast<std::size_t>(row)];
    const std::string english = Translate(ctl.text, kEnglish);
    EXPECT_EQ(Narrow(TextOf(child)), english) << row + 1;
    std::vector<std::string> captions = {english};
    if (ctl.id == ui::kIdPause) captions.push_back(Translate(kTxtResume, kEnglish));
    RECT client;
    GetClientRect(child, &client);
    int room = client.right - client.left;
    switch (ctl.kind) {
      case ui::ControlKind::Button:
      case ui::ControlKind::DefaultButton:
        room -= 4 * edge;
        break;
      case ui::ControlKind::Radio:
        room -= check + 2 * edge;
        break;
      case ui::ControlKind::Group:
        room -= 2 * check;
        break;
      default:
        break;
    }
    for (const std::string& caption : captions) {
      const int width = TextWidth(child, Widen(caption));
      EXPECT_GT(width, 0) << caption;
      EXPECT_LE(width, room) << "\"" << caption << "\" is " << width << " pixels wide, its control "
                             << room;
      ++measured;
    }
  }
  EXPECT_GT(measured, 20);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace qm::win
