/*
 * Builds two modal dialogs from templates made in memory and runs them: one edits a pack request,
 * the other shows how a pack went. Each Run function lists its controls, has BuildTemplate turn
 * them into words and passes a state object from its own stack as the creation parameter. The
 * dialog procedure keeps that pointer in GWLP_USERDATA from WM_INITDIALOG on; it stays valid
 * because DialogBoxIndirectParamW returns only once the dialog has ended. The pack dialog edits a
 * copy that reaches the caller only after OK, while the outcome dialog passes its commands to the
 * controller.
 */
#include "win/workbench_dialogs.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <array>
#include <cstring>
#include <utility>

#include "base/language.h"
#include "ui/dialog_controller.h"
#include "ui/dialog_template.h"
#include "ui/workbench_texts.h"
#include "win/accessible_names.h"
#include "win/dialog_template_win.h"
#include "win/win_text.h"
#include "win/window_common.h"

namespace qm::win {

namespace {

std::string TextOfItem(HWND dialog, int id) { return Narrow(WindowTextOf(GetDlgItem(dialog, id))); }

void SetItemText(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextW(dialog, id, Widen(text).c_str());
}

// WS_VISIBLE is not needed here: DialogBoxIndirectParamW shows a modal dialog by itself.
// DS_SETFONT announces the font data in the template's header.
constexpr std::uint32_t kModalStyle =
    DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// ---- the pack dialog ----

struct PackState {
  // A copy of the caller's request; the controls' contents are written back to it only on OK.
  ui::WbPackRequest request;
  ui::WorkbenchView& choosers;
  // What screen readers say for the three "..." buttons.
  AccessibleNames names;
};

INT_PTR CALLBACK PackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    auto& state = *reinterpret_cast<PackState*>(lParam);
    SetItemText(dialog, kPackOriginal, state.request.original);
    SetItemText(dialog, kPackFolder, state.request.folder);
    SetItemText(dialog, kPackOutput, state.request.output);
    CheckDlgButton(dialog, kPackAllowResize, state.request.allowResize ? BST_CHECKED : 0);
    CheckDlgButton(dialog, kPackSkipRefused, state.request.skipRefused ? BST_CHECKED : 0);
    for (const auto& [button, name] : {std::pair{kPackChooseOriginal, kWbTxtPackChooseOriginalName},
                                       std::pair{kPackChooseFolder, kWbTxtPackChooseFolderName},
                                       std::pair{kPackChooseOutput, kWbTxtPackChooseOutputName}}) {
      // The three buttons show the same text, so without a name of its own each would sound alike
      // to a screen reader.
      state.names.Name(GetDlgItem(dialog, button), Translate(name));
    }
    return TRUE;  // the focus on the first edit
  }
  auto* state = reinterpret_cast<PackState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  // WM_DESTROY reaches the dialog before its children are destroyed, so the named buttons still
  // exist when the names are cleared.
  if (state && message == WM_DESTROY) state->names.Clear();
  // The pointer is still null for messages that come before WM_INITDIALOG, such as WM_SETFONT.
  // BN_CLICKED is 0, the code that Escape and the close box send too, so those pass this test
  // while the edits' change notifications do not.
  if (!state || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  std::array<ui::FileFilter, ui::kSourceFilters.size()> archives = ui::kSourceFilters;
  // The shared filters hold source texts, so the labels are translated in a local copy.
  for (ui::FileFilter& filter : archives) filter.label = Translate(filter.label);
  std::optional<std::string> chosen;
  int into = 0;
  switch (LOWORD(wParam)) {
    case kPackChooseOriginal:
      chosen =
          state->choosers.ChooseFile(archives, ui::FolderOf(TextOfItem(dialog, kPackOriginal)));
      into = kPackOriginal;
      break;
    case kPackChooseFolder:
      chosen = state->choosers.ChooseFolder(Translate(kWbTxtPackFolderTitle));
      into = kPackFolder;
      break;
    case kPackChooseOutput:
      chosen = state->choosers.ChooseSaveFile(archives, TextOfItem(dialog, kPackOutput));
      into = kPackOutput;
      break;
    case IDOK:
      // Until OK, what the user typed lives only in the controls; here it replaces the copied
      // request as a whole.
      state->request.original = TextOfItem(dialog, kPackOriginal);
      state->request.folder = TextOfItem(dialog, kPackFolder);
      state->request.output = TextOfItem(dialog, kPackOutput);
      state->request.allowResize = IsDlgButtonChecked(dialog, kPackAllowResize) == BST_CHECKED;
      state->request.skipRefused = IsDlgButtonChecked(dialog, kPackSkipRefused) == BST_CHECKED;
      // EndDialog only marks the dialog as finished; it closes after this procedure returns. The
      // value given becomes the result that RunPackDialog compares with IDOK.
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
  // A cancelled chooser gives nothing and a shell item without a path gives ""; in both cases the
  // edit keeps its text.
  if (chosen && !chosen->empty()) SetItemText(dialog, into, *chosen);
  return TRUE;
}

// ---- the outcome dialog ----

struct OutcomeState {
  const ui::WbPackOutcome& outcome;
  ui::WorkbenchController& controller;
};

// Adds the columns first, then one row per entry, in the order the outcome lists them.
void FillOutcomeTable(HWND dialog, const ui::WbPackOutcome& outcome) {
  const HWND table = GetDlgItem(dialog, kOutcomeTable);
  ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
  const char* titles[3] = {kWbTxtOutcomeKind, kWbTxtOutcomeFile, kWbTxtOutcomeDetail};
  const int widths[3] = {50, 120, 190};
  for (int column = 0; column < 3; ++column) {
    // The widths are dialog units and the list view wants pixels: with a horizontal base unit of 8
    // pixels, 50 units become 50 * 8 / 4 = 100. Together the columns take 360 of the table's 366
    // units.
    RECT width{0, 0, widths[column], 0};
    MapDialogRect(dialog, &width);
    InsertListColumn(table, column, Translate(titles[column]), width.right, LVCFMT_LEFT);
  }
  int row = 0;
  for (const ui::WbOutcomeRow& entry : outcome.rows) {
    // The strings must outlive the messages below, which pass pointers into them; the list view
    // keeps its own copy of the text.
    const std::wstring cells[3] = {Widen(Translate(ui::OutcomeKindText(entry.kind))),
                                   Widen(entry.file), Widen(entry.detail)};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(cells[0].c_str());
    const int at =
        static_cast<int>(SendMessageW(table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Column 0 is the item itself, filled by the insertion, so only columns 1 and 2 are set as
    // subitems.
    for (int column = 1; column < 3; ++column) {
      LVITEMW sub{};
      sub.iSubItem = column;
      sub.pszText = const_cast<wchar_t*>(cells[column].c_str());
      SendMessageW(table, LVM_SETITEMTEXTW, static_cast<WPARAM>(at),
                   reinterpret_cast<LPARAM>(&sub));
    }
    ++row;
  }
  // Puts the focus mark on the first row without selecting it, so the arrow keys have a place to
  // start. An empty table has no row 0 to mark.
  if (row > 0) ListView_SetItemState(table, 0, LVIS_FOCUSED, LVIS_FOCUSED);
}

INT_PTR CALLBACK OutcomeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    const auto& state = *reinterpret_cast<OutcomeState*>(lParam);
    std::wstring summary;
    for (const wchar_t c : Widen(state.outcome.summary)) {
      // A multiline edit breaks lines at CR LF, so "a\nb" becomes "a\r\nb". Whatever stands before
      // the line feed is not looked at, so the summary has to come with bare line feeds.
      if (c == L'\n') summary.push_back(L'\r');
      summary.push_back(c);
    }
    SetDlgItemTextW(dialog, kOutcomeSummary, summary.c_str());
    FillOutcomeTable(dialog, state.outcome);
    // Without a written archive there is no result folder to open.
    EnableWindow(GetDlgItem(dialog, kOutcomeOpenFolder), state.outcome.written);
    return TRUE;  // the focus on the table
  }
  auto* state = reinterpret_cast<OutcomeState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (!state || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case kOutcomeSaveReport:
      state->controller.OnSavePackReport();
      return TRUE;
    case kOutcomeOpenFolder:
      state->controller.OnOpenPackFolder();
      return TRUE;
    case IDOK:
    // The Close button carries IDCANCEL, so the button, Escape and the close box all end here.
    // RunOutcomeDialog does not read the result.
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::vector<std::uint32_t> BuildTemplate(const char* caption, std::uint32_t style, int width,
                                         int height, const std::vector<TemplateItem>& items) {
  TemplateWriter w;
  // The header states the number of controls, so exactly one Item call per entry must follow. The
  // entries' order becomes the order of creation and with it the tab order.
  w.Header(0, style, static_cast<int>(items.size()), width, height, Widen(Translate(caption)));
  for (const TemplateItem& item : items) {
    const ControlClass cls{item.className, 0, item.style | WS_CHILD, 0};
    w.Item(cls, item.id, item.x, item.y, item.width, item.height,
           *item.text ? Widen(Translate(item.text)) : std::wstring());
  }
  // Storage in 32-bit words gives the template the DWORD alignment the dialog manager requires.
  return w.Words();
}

// The width is used as it is, so callers convert dialog units to pixels beforehand.
void InsertListColumn(HWND list, int column, const std::string& title, int width, int format) {
  const std::wstring text = Widen(title);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  col.fmt = format;
  col.cx = width;
  col.pszText = const_cast<wchar_t*>(text.c_str());
  col.iSubItem = column;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&col));
}

std::optional<ui::WbPackRequest> RunPackDialog(HWND owner, const ui::WbPackRequest& request,
                                               ui::WorkbenchView& choosers) {
  constexpr std::uint32_t tab = WS_VISIBLE | WS_TABSTOP;
  constexpr std::uint32_t label = WS_VISIBLE | WS_GROUP | SS_LEFT;
  constexpr std::uint32_t edit = tab | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL;
  // Each label stands directly before its edit, so an access key in the label's text leads to that
  // edit. The three rows are 31 units apart; an edit ends at 7 + 250 = 257, and after a gap of 4
  // its button runs from 261 to 293, the same right edge as the label's, leaving a margin of 7 in
  // the width of 300.
  const std::vector<TemplateItem> items = {
      {L"Static", label, -1, kWbTxtPackOriginal, 7, 7, 286, 8},
      {L"Edit", edit, kPackOriginal, "", 7, 18, 250, 14},
      {L"Button", tab | BS_PUSHBUTTON, kPackChooseOriginal, kTxtChoose, 261, 18, 32, 14},
      {L"Static", label, -1, kWbTxtPackFolder, 7, 38, 286, 8},
      {L"Edit", edit, kPackFolder, "", 7, 49, 250, 14},
      {L"Button", tab | BS_PUSHBUTTON, kPackChooseFolder, kTxtChoose, 261, 49, 32, 14},
      {L"Static", label, -1, kWbTxtPackOutput, 7, 69, 286, 8},
      {L"Edit", edit, kPackOutput, "", 7, 80, 250, 14},
      {L"Button", tab | BS_PUSHBUTTON, kPackChooseOutput, kTxtChoose, 261, 80, 32, 14},
      {L"Button", tab | WS_GROUP | BS_AUTOCHECKBOX, kPackAllowResize, kWbTxtPackAllowResize, 7, 100,
       286, 10},
      {L"Button", tab | BS_AUTOCHECKBOX, kPackSkipRefused, kWbTxtPackSkipRefused, 7, 113, 286, 10},
      {L"Button", tab | WS_GROUP | BS_DEFPUSHBUTTON, IDOK, kTxtOk, 189, 132, 50, 14},
      {L"Button", tab | BS_PUSHBUTTON, IDCANCEL, kWbTxtCancel, 243, 132, 50, 14},
  };
  const std::vector<std::uint32_t> words =
      BuildTemplate(kWbTxtPackTitle, kModalStyle, 300, 153, items);
  PackState state{request, choosers, {}};
  const INT_PTR pressed = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner, &PackProc,
      reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be created returns 0 or -1, which counts as cancelled here.
  if (pressed != IDOK) return std::nullopt;
  return state.request;
}

void RunOutcomeDialog(HWND owner, const ui::WbPackOutcome& outcome,
                      ui::WorkbenchController& controller) {
  constexpr std::uint32_t tab = WS_VISIBLE | WS_TABSTOP;
  // The summary has no WS_TABSTOP, which makes the table the first control to get the focus. The
  // list-view class must be registered before this template is used; WorkbenchWindow::Create does
  // that through InitCommonControlsEx.
  const std::vector<TemplateItem> items = {
      {L"Edit", WS_VISIBLE | WS_GROUP | ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL,
       kOutcomeSummary, "", 7, 7, 366, 40},
      {WC_LISTVIEWW, tab | WS_GROUP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
       kOutcomeTable, "", 7, 51, 366, 140},
      {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, kOutcomeSaveReport, kWbTxtSaveReport, 7, 199, 90,
       14},
      {L"Button", tab | BS_PUSHBUTTON, kOutcomeOpenFolder, kWbTxtOpenFolder, 101, 199, 90, 14},
      {L"Button", tab | BS_DEFPUSHBUTTON, IDCANCEL, kWbTxtClose, 323, 199, 50, 14},
  };
  const std::vector<std::uint32_t> words =
      BuildTemplate(kWbTxtOutcomeTitle, kModalStyle, 380, 220, items);
  OutcomeState state{outcome, controller};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                          reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner, &OutcomeProc,
                          reinterpret_cast<LPARAM>(&state));
}

}  // namespace qm::win
