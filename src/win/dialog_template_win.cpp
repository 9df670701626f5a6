#include "win/dialog_template_win.h"

#include <windows.h>
// After windows.h: the common controls' class names and styles.
#include <commctrl.h>

#include <cstring>

#include "base/language.h"
#include "ui/dialog_template.h"
#include "win/win_text.h"

namespace qm::win {

namespace {

using ui::ControlKind;

// The predefined classes' atoms in a template.
constexpr std::uint16_t kAtomButton = 0x0080;
constexpr std::uint16_t kAtomEdit = 0x0081;
constexpr std::uint16_t kAtomStatic = 0x0082;
constexpr std::uint16_t kAtomListBox = 0x0083;

}  // namespace

std::uint32_t DialogStyle() {
  // A fixed frame with a title bar, system menu and minimise button; no
  // maximise button and no sizing border.
  return DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU |
         WS_MINIMIZEBOX;
}

std::uint32_t DialogExStyle() {
  // A task bar button of its own; files can be dropped on it.
  return WS_EX_APPWINDOW | WS_EX_ACCEPTFILES;
}

ControlClass ClassOfRow(int row) {
  const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
  std::uint32_t style = WS_CHILD;
  if (!(ctl.style & ui::kHidden)) style |= WS_VISIBLE;
  if (ctl.style & ui::kTabStop) style |= WS_TABSTOP;
  if (ctl.style & ui::kGroupStart) style |= WS_GROUP;
  switch (ctl.kind) {
    case ControlKind::Label:
      return {L"Static", kAtomStatic, style | SS_LEFT, 0};
    case ControlKind::LabelRight:
      return {L"Static", kAtomStatic, style | SS_RIGHT, 0};
    case ControlKind::Group:
      return {L"Button", kAtomButton, style | BS_GROUPBOX, 0};
    case ControlKind::Edit:
      return {L"Edit", kAtomEdit, style | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER, 0};
    case ControlKind::Button:
      return {L"Button", kAtomButton, style | BS_PUSHBUTTON, 0};
    case ControlKind::DefaultButton:
      return {L"Button", kAtomButton, style | BS_DEFPUSHBUTTON, 0};
    case ControlKind::Radio:
      return {L"Button", kAtomButton, style | BS_AUTORADIOBUTTON, 0};
    case ControlKind::Progress:
      return {PROGRESS_CLASSW, 0, style | WS_BORDER, 0};
    case ControlKind::List:
      // Unsorted, single selection; the vertical bar always there (greyed
      // when not needed), the height as given.
      return {
          L"ListBox", kAtomListBox,
          style | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | WS_VSCROLL | WS_BORDER,
          0};
    case ControlKind::Slider:
      return {TRACKBAR_CLASSW, 0, style | TBS_HORZ | TBS_AUTOTICKS, 0};
  }
  return {L"Static", kAtomStatic, style, 0};
}

DialogTemplate::DialogTemplate() {
  TemplateWriter w;
  w.Word(1);       // dlgVer
  w.Word(0xFFFF);  // signature: the extended format
  w.DWord(0);      // helpID
  w.DWord(DialogExStyle());
  w.DWord(DialogStyle());
  w.Word(static_cast<std::uint16_t>(ui::kControlCount));
  w.Short(0);
  w.Short(0);
  w.Short(ui::kDialogWidth);
  w.Short(ui::kDialogHeight);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(Widen(kDlgCaption));
  w.Word(static_cast<std::uint16_t>(ui::kDialogFontPoints));
  w.Word(FW_NORMAL);
  w.Byte(FALSE);  // italic
  w.Byte(SHIFTJIS_CHARSET);
  w.Text(Widen(ui::kDialogFontFace));

  for (int row = 0; row < ui::kControlCount; ++row) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
    const ControlClass cls = ClassOfRow(row);
    w.AlignDWord();
    w.DWord(0);  // helpID
    w.DWord(cls.exStyle);
    w.DWord(cls.style);
    w.Short(ctl.x);
    w.Short(ctl.y);
    w.Short(ctl.width);
    w.Short(ctl.height);
    // Controls without an id of their own share the static id, -1 as a
    // 16-bit id.
    w.DWord(ctl.id != 0 ? static_cast<std::uint32_t>(ctl.id) : 0xFFFFu);
    if (cls.atom != 0) {
      w.Word(0xFFFF);
      w.Word(cls.atom);
    } else {
      w.Text(cls.name);
    }
    w.Text(Widen(Translate(ctl.text)));
    w.Word(0);  // no creation data
  }
  w.AlignDWord();
  words_.resize(w.bytes().size() / 4);
  std::memcpy(words_.data(), w.bytes().data(), w.bytes().size());
}

}  // namespace qm::win
