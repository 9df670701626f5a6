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
#include "win/window_common.h"
#include "window_driver.h"

namespace qm::win {
namespace {

// TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE for every other
// message leaves it to the default dialog handling.
INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(EnglishDialogTest, EveryCaptionIsEnglishAndFitsItsControl) {
  // The progress bar and slider classes must be registered first, since creating a dialog fails
  // when its template names an unknown class.
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  // English is in force only while the template is built. No assertion stands between the two
  // calls, so an early return cannot leave the language switched for later tests.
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
  // Fatal on a mismatch, because the loop below pairs children with table rows by index.
  ASSERT_EQ(children.size(), static_cast<std::size_t>(ui::kControlCount));
  int measured = 0;
  for (int row = 0; row < ui::kControlCount; ++row) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
    if (!*ctl.text) continue;
    const HWND child = children[static_cast<std::size_t>(row)];
    const std::string english = Translate(ctl.text, kEnglish);
    EXPECT_EQ(test::TextOf(child), english) << row + 1;
    std::vector<std::string> captions = {english};
    // This control is measured with a second caption too, one the template does not hold, so both
    // must fit the same width.
    if (ctl.id == ui::kIdPause) captions.push_back(Translate(kTxtResume, kEnglish));
    RECT client;
    GetClientRect(child, &client);
    int room = client.right - client.left;
    switch (ctl.kind) {
      case ui::ControlKind::Button:
      case ui::ControlKind::DefaultButton:
        // With an edge of 2 pixels, a button 100 pixels wide leaves 92 for its caption.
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
      const int width = TextWidthIn(child, Widen(caption));
      // A width of 0 would pass the fit check below without proving anything.
      EXPECT_GT(width, 0) << caption;
      EXPECT_LE(width, room) << "\"" << caption << "\" is " << width << " pixels wide, its control "
                             << room;
      ++measured;
    }
  }
  // Counts captions, not controls, and keeps the test from passing when nearly every row was
  // skipped.
  EXPECT_GT(measured, 20);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace qm::win
