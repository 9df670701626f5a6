// The in-memory dialog template as the dialog manager reads it: a hidden
// dialog is created from it and every control is checked against the
// control table (class, styles, text, place in dialog units, order), as
// are the dialog's frame, caption and font.
#include "win/dialog_template_win.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <string>
#include <vector>

#include "ui/dialog_template.h"
#include "win/win_text.h"

namespace qm::win {
namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    dialog = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(tmpl.data()), nullptr, Quiet, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (dialog) DestroyWindow(dialog);
  }
  // The children in z-order, which is template order.
  std::vector<HWND> Children() const {
    std::vector<HWND> out;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      out.push_back(child);
    }
    return out;
  }
  // Position and size converted each on its own, as the dialog manager
  // places a control.
  RECT DialogRect(int x, int y, int width, int height) const {
    RECT place{x, y, width, height};
    MapDialogRect(dialog, &place);
    return {place.left, place.top, place.left + place.right, place.top + place.bottom};
  }

  DialogTemplate tmpl;
  HWND dialog = nullptr;
};

std::wstring ClassName(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

TEST_F(TemplateTest, EveryControlOfTheTableInOrderWithClassStylesTextAndPlace) {
  const std::vector<HWND> children = Children();
  ASSERT_EQ(children.size(), static_cast<std::size_t>(ui::kControlCount));
  for (int row = 0; row < ui::kControlCount; ++row) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
    SCOPED_TRACE(row + 1);
    const HWND child = children[static_cast<std::size_t>(row)];
    const ControlClass cls = ClassOfRow(row);
    EXPECT_EQ(CompareStringOrdinal(ClassName(child).c_str(), -1, cls.name, -1, TRUE), CSTR_EQUAL)
        << Narrow(ClassName(child));
    if (ctl.id != 0) {
      EXPECT_EQ(GetDlgCtrlID(child), ctl.id);
      EXPECT_EQ(GetDlgItem(dialog, ctl.id), child);
    }
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    // The three-dimensional look turns an edit's or list's border into a
    // sunken edge; the progress bar draws its own frame in place of a
    // border style.
    const DWORD own = cls.style & ~static_cast<DWORD>(WS_BORDER);
    EXPECT_EQ(static_cast<DWORD>(style) & own, own);
    if ((cls.style & WS_BORDER) && ctl.kind != ui::ControlKind::Progress) {
      const LONG edge = GetWindowLongW(child, GWL_EXSTYLE);
      EXPECT_TRUE((style & WS_BORDER) || (edge & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)));
    }
    EXPECT_EQ((style & WS_TABSTOP) != 0, (ctl.style & ui::kTabStop) != 0);
    EXPECT_EQ((style & WS_VISIBLE) != 0, (ctl.style & ui::kHidden) == 0);
    if (ctl.kind != ui::ControlKind::List && ctl.kind != ui::ControlKind::Slider &&
        ctl.kind != ui::ControlKind::Progress) {
      EXPECT_EQ(Narrow(TextOf(child)), ctl.text);
    }
    RECT placed;
    GetWindowRect(child, &placed);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    const RECT expected = DialogRect(ctl.x, ctl.y, ctl.width, ctl.height);
    EXPECT_EQ(placed.left, expected.left);
    EXPECT_EQ(placed.top, expected.top);
    EXPECT_EQ(placed.right, expected.right);
    EXPECT_EQ(placed.bottom, expected.bottom);
  }
  // Enter's default button.
  EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), ui::kIdConvert);
}

TEST_F(TemplateTest, FixedFrameWithCaptionMinimiseButtonAndTheTemplateFont) {
  EXPECT_EQ(Narrow(TextOf(dialog)), kDlgCaption);
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  const LONG exStyle = GetWindowLongW(dialog, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);
  EXPECT_TRUE(exStyle & WS_EX_ACCEPTFILES);

  RECT client;
  GetClientRect(dialog, &client);
  const RECT expected = DialogRect(0, 0, ui::kDialogWidth, ui::kDialogHeight);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);

  const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW face{};
  ASSERT_GT(GetObjectW(font, sizeof face, &face), 0);
  EXPECT_EQ(Narrow(face.lfFaceName), ui::kDialogFontFace);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(face.lfHeight, -MulDiv(ui::kDialogFontPoints, dpi, 72));
}

TEST_F(TemplateTest, TabVisitsTheTabStopsInTemplateOrderAndSkipsRadiosAndStatics) {
  // As the dialog manager walks them: visible, enabled tab stops.
  std::vector<int> visited;
  HWND at = GetDlgItem(dialog, ui::kIdSource);
  ShowWindow(dialog, SW_SHOWNA);
  for (int i = 0; i < 13; ++i) {
    visited.push_back(GetDlgCtrlID(at));
    at = GetNextDlgTabItem(dialog, at, FALSE);
    if (at == GetDlgItem(dialog, ui::kIdSource)) break;
  }
  EXPECT_EQ(visited, (std::vector<int>{1000, 1005, 1001, 1006, 1002, 1015, 1016, 1017, 1019, 2,
                                       1020, ui::kIdWorkbench}));
  // The radio buttons form one group, begun at the first.
  EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, ui::kIdFormatPngForAlpha), FALSE),
            GetDlgItem(dialog, ui::kIdFormatPng));
}

}  // namespace
}  // namespace qm::win
