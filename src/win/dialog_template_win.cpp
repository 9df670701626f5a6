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

void TemplateWriter::Header(std::uint32_t exStyle, std::uint32_t style, int count, int width,
                            int height, const std::wstring& caption) {
  Word(1);       // dlgVer
  Word(0xFFFF);  // signature: the extended format
  DWord(0);      // helpID
  DWord(exStyle);
  DWord(style);
  Word(static_cast<std::uint16_t>(count));
  Short(0);
  Short(0);
  Short(width);
  Short(height);
  Word(0);  // no menu
  Word(0);  // the dialog class
  Text(caption);
  Word(static_cast<std::uint16_t>(ui::kDialogFontPoints));
  Word(FW_NORMAL);
  Byte(FALSE);  // italic
  Byte(SHIFTJIS_CHARSET);
  Text(Widen(ui::kDialogFontFace));
}

void TemplateWriter::Item(const ControlClass& cls, int id, int x, int y, int width, int height,
                          const std::wstring& text) {
  AlignDWord();
  DWord(0);  // helpID
  DWord(cls.exStyle);
  DWord(cls.style);
  Short(x);
  Short(y);
  Short(width);
  Short(height);
  // Controls without an id of their own share the static id, -1 as a
  // 16-bit id.
  DWord(id != 0 && id != -1 ? static_cast<std::uint32_t>(id) : 0xFFFFu);
  if (cls.atom != 0) {
    Word(0xFFFF);
    Word(cls.atom);
  } else {
    Text(cls.name);
  }
  Text(text);
  Word(0);  // no creation data
}

std::vector<std::uint32_t> TemplateWriter::Words() {
  AlignDWord();
  std::vector<std::uint32_t> words(bytes_.size() / 4);
  std::memcpy(words.data(), bytes_.data(), bytes_.size());
  return words;
}

DialogTemplate::DialogTemplate() {
  TemplateWriter w;
  w.Header(DialogExStyle(), DialogStyle(), ui::kControlCount, ui::kDialogWidth, ui::kDialogHeight,
           Widen(kDlgCaption));
  for (int row = 0; row < ui::kControlCount; ++row) {
    const ui::ControlDef& ctl = ui::kControls[static_cast<std::size_t>(row)];
    w.Item(ClassOfRow(row), ctl.id, ctl.x, ctl.y, ctl.width, ctl.height,
           Widen(Translate(ctl.text)));
  }
  words_ = w.Words();
}

}  // namespace qm::win
