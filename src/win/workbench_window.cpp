#include "win/workbench_window.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/language.h"
#include "image/image32.h"
#include "ui/dialog_template.h"
#include "ui/workbench_controller.h"
#include "ui/workbench_texts.h"
#include "win/win_text.h"
#include "win/window_common.h"
#include "win/workbench_dialogs.h"
#include "win/workbench_paint.h"

namespace qm::win {

namespace {

using ui::WbColumn;
using ui::WbPreviewShown;

// The logic's wake-up, and the table's selection read once a burst of
// changes has settled.
constexpr UINT kWmWake = WM_APP + 11;
constexpr UINT kWmSelection = WM_APP + 12;
// Controls of this window that the view interface does not name: the
// read-only edit that takes the preview's place for text and hex, and the
// up-down arrows of the level's edit. Labels have no id of their own.
constexpr int kIdPreviewText = 2106;
constexpr int kIdLevelArrows = 2113;
constexpr int kIdLabel = -1;
// The screenshot session's timer, and the one that shows a preview being
// made once it has taken a moment.
constexpr UINT_PTR kShotTimer = 1;
constexpr UINT_PTR kBusyTimer = 2;
constexpr UINT kBusyDelayMs = 200;
constexpr wchar_t kPreviewClass[] = L"QuillmoorWorkbenchPreview";

// The window's size as it opens, in dialog units.
constexpr int kStartWidth = 560;
constexpr int kStartHeight = 330;

// Line ends as an edit control shows them.
std::wstring WithCrLf(const std::string& text) {
  std::wstring out;
  const std::wstring wide = Widen(text);
  out.reserve(wide.size() + wide.size() / 16);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(wide[i]);
  }
  return out;
}

class WorkbenchWindow;
WorkbenchWindow* g_open = nullptr;

// ---- the preview pane ----

// A child window that paints the picture of WbPreviewShown (at fit, never
// enlarged, or 1:1 with scroll bars) over a checkerboard, or the preview's
// message; it takes the focus, and Left and Right step pictures.
class PreviewPane {
 public:
  static void Register() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = &PreviewPane::Proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    cls.lpszClassName = kPreviewClass;
    RegisterClassExW(&cls);  // fails harmlessly when already registered
  }

  void Attach(HWND hwnd, std::function<void(int)> step) {
    hwnd_ = hwnd;
    step_ = std::move(step);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  void Show(const WbPreviewShown& shown) {
    const bool samePicture = shown.picture == shown_.picture;
    shown_ = shown;
    if (!samePicture) {
      scaled_ = {};
      scrollX_ = 0;
      scrollY_ = 0;
    }
    UpdateScrollBars();
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

  const WbPreviewShown& shown() const { return shown_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_GETDLGCODE:
        // The arrow keys step pictures and scroll; Tab, Enter and Escape
        // stay the dialog's.
        return DLGC_WANTARROWS;
      case WM_KEYDOWN:
        if (self->OnKey(static_cast<UINT>(wParam))) return 0;
        break;
      case WM_LBUTTONDOWN:
        SendMessageW(GetParent(hwnd), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
        return 0;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
      case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_SIZE:
        self->UpdateScrollBars();
        return 0;
      case WM_HSCROLL:
        self->OnScroll(SB_HORZ, LOWORD(wParam));
        return 0;
      case WM_VSCROLL:
        self->OnScroll(SB_VERT, LOWORD(wParam));
        return 0;
      case WM_MOUSEWHEEL:
        self->ScrollBy(SB_VERT, -GET_WHEEL_DELTA_WPARAM(wParam) * 48 / WHEEL_DELTA);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        self->Paint(dc);
        EndPaint(hwnd, &paint);
        return 0;
      }
      case WM_PRINTCLIENT:
        self->Paint(reinterpret_cast<HDC>(wParam));
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  bool OnKey(UINT key) {
    switch (key) {
      case VK_LEFT:
        step_(-1);
        return true;
      case VK_RIGHT:
        step_(+1);
        return true;
      case VK_UP:
        ScrollBy(SB_VERT, -LineStep());
        return true;
      case VK_DOWN:
        ScrollBy(SB_VERT, LineStep());
        return true;
      case VK_PRIOR:
        ScrollBy(SB_VERT, -Client().bottom);
        return true;
      case VK_NEXT:
        ScrollBy(SB_VERT, Client().bottom);
        return true;
      default:
        return false;
    }
  }

  int LineStep() const { return std::max(1, static_cast<int>(GetDpiForWindow(hwnd_)) / 6); }

  RECT Client() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    return client;
  }

  bool ShowsPicture() const {
    return shown_.kind == WbPreviewShown::Kind::Picture && shown_.picture &&
           shown_.picture->valid() && shown_.picture->width() > 0 && shown_.picture->height() > 0;
  }

  // The scroll bars: only at 1:1, for a picture larger than the pane. A
  // bar that comes or goes changes the other side's room, so the sizes
  // settle in two rounds.
  void UpdateScrollBars() {
    if (!hwnd_) return;
    for (int round = 0; round < 2; ++round) {
      const RECT client = Client();
      const bool scrolls = ShowsPicture() && !shown_.fit;
      const int width = scrolls ? shown_.picture->width() : 0;
      const int height = scrolls ? shown_.picture->height() : 0;
      scrollX_ = std::clamp(scrollX_, 0, std::max(0, width - static_cast<int>(client.right)));
      scrollY_ = std::clamp(scrollY_, 0, std::max(0, height - static_cast<int>(client.bottom)));
      SetBar(SB_HORZ, width, client.right, scrollX_);
      SetBar(SB_VERT, height, client.bottom, scrollY_);
    }
  }

  void SetBar(int bar, int whole, int page, int pos) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = whole > page ? whole - 1 : 0;
    info.nPage = whole > page ? static_cast<UINT>(page) : 0;
    info.nPos = pos;
    SetScrollInfo(hwnd_, bar, &info, TRUE);
  }

  void OnScroll(int bar, int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(hwnd_, bar, &info);
    const int page = static_cast<int>(info.nPage);
    int& pos = bar == SB_HORZ ? scrollX_ : scrollY_;
    switch (request) {
      case SB_LINEUP:
        ScrollBy(bar, -LineStep());
        return;
      case SB_LINEDOWN:
        ScrollBy(bar, LineStep());
        return;
      case SB_PAGEUP:
        ScrollBy(bar, -page);
        return;
      case SB_PAGEDOWN:
        ScrollBy(bar, page);
        return;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        ScrollBy(bar, info.nTrackPos - pos);
        return;
      case SB_TOP:
        ScrollBy(bar, -pos);
        return;
      case SB_BOTTOM:
        ScrollBy(bar, info.nMax - pos);
        return;
      default:
        return;
    }
  }

  void ScrollBy(int bar, int delta) {
    if (!ShowsPicture() || shown_.fit) return;
    int& pos = bar == SB_HORZ ? scrollX_ : scrollY_;
    const int before = pos;
    pos += delta;
    UpdateScrollBars();
    if (pos != before) InvalidateRect(hwnd_, nullptr, FALSE);
  }

  // Everything is drawn into a bitmap of the pane's size first, then
  // copied: no flicker, and WM_PRINTCLIENT gives the very same pixels.
  void Paint(HDC target) {
    const RECT client = Client();
    const int width = std::max<int>(client.right, 1);
    const int height = std::max<int>(client.bottom, 1);
    PaneBitmap bitmap(target, width, height);
    if (!bitmap.valid()) return;
    const COLORREF face = GetSysColor(COLOR_WINDOW);
    bitmap.Fill(face);
    if (ShowsPicture()) {
      const Image32& picture = *shown_.picture;
      const PictureFrame frame =
          shown_.fit
              ? FitFrame(picture.width(), picture.height(), width, height)
              : ActualFrame(picture.width(), picture.height(), width, height, scrollX_, scrollY_);
      if (frame.scaled) {
        if (!scaled_.valid() || scaled_.width() != frame.width ||
            scaled_.height() != frame.height) {
          scaled_ = ScaleDown(picture, frame.width, frame.height);
        }
        bitmap.DrawOverChecker(scaled_, frame, CheckerSquare());
      } else {
        bitmap.DrawOverChecker(picture, frame, CheckerSquare());
      }
    } else {
      DrawMessage(bitmap.dc(), client);
    }
    if (GetFocus() == hwnd_) {
      RECT focus = client;
      InflateRect(&focus, -1, -1);
      DrawFocusRect(bitmap.dc(), &focus);
    }
    bitmap.CopyTo(target);
  }

  int CheckerSquare() const {
    return std::max(1, MulDiv(kCheckerSquare, static_cast<int>(GetDpiForWindow(hwnd_)), 96));
  }

  void DrawMessage(HDC dc, RECT client) {
    const std::wstring text = Widen(shown_.text);
    if (text.empty()) return;
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd_), WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    InflateRect(&client, -8, -8);
    RECT measured = client;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const int lift =
        std::max<int>(0, (client.bottom - client.top) - (measured.bottom - measured.top));
    client.top += lift / 2;
    DrawTextW(dc, text.c_str(), -1, &client, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
  }

  HWND hwnd_ = nullptr;
  std::function<void(int)> step_;
  WbPreviewShown shown_;
  Image32 scaled_;  // the picture at the fit size last drawn
  int scrollX_ = 0;
  int scrollY_ = 0;
};

// ---- the window ----

class WorkbenchWindow final : public ui::WorkbenchView {
 public:
  WorkbenchWindow(HWND owner, const WorkbenchStart& start)
      : owner_(owner), start_(start), title_(ProgramBaseName()) {
    controller_ = std::make_unique<ui::WorkbenchController>(*this);
  }
  ~WorkbenchWindow() override {
    controller_.reset();
    if (fixedFont_) DeleteObject(fixedFont_);
    if (icon_) DestroyIcon(icon_);
  }

  // Creates the window; false when the system refused it.
  bool Create() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    PreviewPane::Register();
    const std::vector<TemplateItem> items = Controls();
    const std::vector<std::uint32_t> words =
        BuildTemplate(kWbCaption,
                      DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                          WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN,
                      kStartWidth, kStartHeight, items);
    hwnd_ = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner_,
        &WorkbenchWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    return hwnd_ != nullptr;
  }

  // The window's own message loop, which also serves the owner's; returns
  // when the window is closed or the owner has gone.
  int Run() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    MSG msg;
    bool quit = false;
    WPARAM quitCode = 0;
    // The converter's dialog hides itself when it ends (the message that
    // ended it may have been dispatched by IsDialogMessage): the workbench
    // goes with it.
    auto ownerGone = [this] { return owner_ && (!IsWindow(owner_) || !IsWindowVisible(owner_)); };
    while (!closed_ && !ownerGone()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        quit = true;
        quitCode = msg.wParam;
        break;
      }
      if (got < 0) break;
      const HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
      if (top == hwnd_ && IsDialogMessageW(hwnd_, &msg)) continue;
      if (owner_ && top == owner_ && IsDialogMessageW(owner_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The logic goes first (it stops and joins its threads and touches no
    // control), then the window.
    controller_.reset();
    if (owner_ && IsWindow(owner_)) {
      EnableWindow(owner_, TRUE);
      if (IsWindowVisible(owner_)) SetActiveWindow(owner_);
    }
    DestroyWindow(hwnd_);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return shot_.empty() || shotSaved_ ? 0 : 1;
  }

  void Open(const std::string& archive) {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    if (!archive.empty()) controller_->Open(archive);
  }

 private:
  // The controls in tab order; each label stands before the control its
  // access key reaches.
  static std::vector<TemplateItem> Controls() {
    const DWORD tab = WS_TABSTOP | WS_VISIBLE;
    const DWORD label = WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOTIFY;
    const DWORD line = WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    return {
        {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, ui::kWbOpen, kWbTxtOpen},
        {L"Static", line | SS_PATHELLIPSIS, ui::kWbArchive, kWbTxtNoArchive},
        {L"Static", label, kIdLabel, kWbTxtFormatLabel},
        {L"ComboBox", tab | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, ui::kWbFormatFilter, ""},
        {L"Static", label, kIdLabel, kWbTxtSearchLabel},
        {L"Edit", tab | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL, ui::kWbSearch, ""},
        {WC_LISTVIEWW, tab | WS_GROUP | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
         ui::kWbTable, ""},
        {kPreviewClass, tab | WS_GROUP | WS_BORDER, ui::kWbPreview, ""},
        {L"Edit",
         WS_TABSTOP | WS_GROUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
             ES_AUTOVSCROLL | ES_AUTOHSCROLL,
         kIdPreviewText, ""},
        {L"Static", line | SS_ENDELLIPSIS, ui::kWbPreviewCaption, ""},
        {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, ui::kWbPreviousPicture, kWbTxtPrevious},
        {L"Button", tab | BS_PUSHBUTTON, ui::kWbNextPicture, kWbTxtNext},
        {L"Button", tab | BS_AUTOCHECKBOX, ui::kWbFit, kWbTxtFit},
        {L"Button", tab | BS_PUSHBUTTON, ui::kWbPlay, kWbTxtPlay},
        {L"Static", label, kIdLabel, kWbTxtOutputLabel},
        {L"ComboBox", tab | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, ui::kWbOutputFormat, ""},
        {L"Static", label, kIdLabel, kWbTxtLevelLabel},
        {L"Edit", tab | WS_GROUP | WS_BORDER | ES_NUMBER | ES_CENTER, ui::kWbLevel, ""},
        {UPDOWN_CLASSW,
         WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS |
             UDS_NOTHOUSANDS,
         kIdLevelArrows, ""},
        {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, ui::kWbExtractSelected, kWbTxtExtractSelected},
        {L"Button", tab | BS_PUSHBUTTON, ui::kWbExtractShown, kWbTxtExtractShown},
        {L"Button", tab | BS_PUSHBUTTON, ui::kWbUnpack, kWbTxtUnpack},
        {L"Button", tab | BS_PUSHBUTTON, ui::kWbPack, kWbTxtPack},
        {PROGRESS_CLASSW, WS_VISIBLE | WS_BORDER, ui::kWbProgress, ""},
        {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, ui::kWbAbort, kWbTxtAbort},
        {L"Static", line | SS_ENDELLIPSIS, ui::kWbStatus, ""},
        {L"Button", tab | WS_GROUP | BS_PUSHBUTTON, ui::kWbClose, kWbTxtClose},
    };
  }

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
      auto* self = reinterpret_cast<WorkbenchWindow*>(lParam);
      self->hwnd_ = hwnd;
      self->focus_.Attach(hwnd);
      return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<WorkbenchWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return FALSE;
    switch (message) {
      case WM_COMMAND:
        return self->OnCommand(LOWORD(wParam), HIWORD(wParam));
      case WM_NOTIFY:
        return self->OnNotify(*reinterpret_cast<NMHDR*>(lParam));
      case WM_SIZE:
        self->Layout();
        return TRUE;
      case WM_GETMINMAXINFO:
        self->OnMinMax(*reinterpret_cast<MINMAXINFO*>(lParam));
        return TRUE;
      case WM_DPICHANGED:
        self->OnDpiChanged(HIWORD(wParam));
        return FALSE;  // the dialog manager scales the font and the controls
      case WM_ACTIVATE:
        return self->focus_.OnActivate(LOWORD(wParam)) ? TRUE : FALSE;
      case WM_TIMER:
        if (wParam == kShotTimer) self->ShotStep();
        if (wParam == kBusyTimer) {
          KillTimer(hwnd, kBusyTimer);
          self->Present(self->busy_);
        }
        return TRUE;
      case kWmWake:
        if (self->controller_) self->controller_->OnWake();
        return TRUE;
      case kWmSelection:
        self->ForwardSelection();
        return TRUE;
      default:
        return FALSE;
    }
  }

  // ---- handlers ----

  INT_PTR OnInitDialog() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ui::kIconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (icon_) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    dpi_ = static_cast<int>(GetDpiForWindow(hwnd_));
    preview_.Attach(Item(ui::kWbPreview), [this](int step) {
      if (controller_) controller_->OnStepPicture(step);
    });
    ShowWindow(Item(kIdPreviewText), SW_HIDE);
    fixedFont_ = MakeFixedFont();
    SendMessageW(Item(kIdPreviewText), WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);
    SendMessageW(Item(kIdLevelArrows), UDM_SETRANGE32, 0, 9);
    SendMessageW(Item(ui::kWbLevel), EM_LIMITTEXT, 1, 0);
    SetUpTable();
    Layout();
    // Wide enough for every control's text in the language shown, and at
    // first for every column of the table beside the preview's buttons, as
    // far as the screen allows.
    RECT client;
    GetClientRect(hwnd_, &client);
    RECT window;
    GetWindowRect(hwnd_, &window);
    const int frame = (window.right - window.left) - client.right;
    int wanted = std::max(neededWidth_, openingWidth_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const int screen = monitor.rcWork.right - monitor.rcWork.left - frame;
      wanted = std::max(neededWidth_, std::min(wanted, screen));
    }
    if (client.right < wanted) {
      SetWindowPos(hwnd_, nullptr, 0, 0, wanted + frame, window.bottom - window.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    controller_->OnInit(start_.archive);
    if (start_.onOpen) start_.onOpen(hwnd_);
    if (!start_.shot.empty()) {
      shot_ = start_.shot;
      SetTimer(hwnd_, kShotTimer, 50, nullptr);
    }
    // The focus goes to the first tab stop, the Open button.
    return TRUE;
  }

  void SetUpTable() {
    const HWND table = Item(ui::kWbTable);
    ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                                                 LVS_EX_HEADERDRAGDROP | LVS_EX_LABELTIP);
    // Widths in dialog units, widened where the column's title (beside the
    // sort mark) or a fixed word of its cells in the language shown needs
    // more; the numbers are right-aligned.
    static constexpr int kWidths[ui::kWbColumnCount] = {28, 44, 44, 40, 50, 52, 80};
    const HWND header = ListView_GetHeader(table);
    RECT pad{0, 0, 10, 0};
    MapDialogRect(hwnd_, &pad);
    for (int column = 0; column < ui::kWbColumnCount; ++column) {
      const auto which = static_cast<WbColumn>(column);
      const std::string title = controller_->ColumnTitle(which);
      RECT width{0, 0, kWidths[column], 0};
      MapDialogRect(hwnd_, &width);
      width.right = std::max<LONG>(width.right, TextWidthIn(header, Widen(title)) + 2 * pad.right);
      for (const std::string& word : controller_->ColumnWords(which)) {
        width.right = std::max<LONG>(width.right, TextWidthIn(table, Widen(word)) + pad.right);
      }
      const bool number = which == WbColumn::Size || which == WbColumn::Index;
      InsertListColumn(table, column, title, width.right, number ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
  }

  HFONT MakeFixedFont() const {
    LOGFONTW face{};
    const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    GetObjectW(dialogFont, sizeof face, &face);
    face.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    face.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(face.lfFaceName, L"MS Gothic");
    return CreateFontIndirectW(&face);
  }

  INT_PTR OnCommand(int id, int code) {
    if (!controller_) return FALSE;
    switch (id) {
      case ui::kWbFormatFilter:
      case ui::kWbOutputFormat:
        if (code == CBN_SELCHANGE) {
          const int choice = static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
          if (id == ui::kWbFormatFilter) {
            controller_->OnFormatFilter(choice);
          } else {
            controller_->OnOutputFormat(choice);
          }
        }
        return TRUE;
      case ui::kWbSearch:
        if (code == EN_CHANGE && !settingText_) controller_->OnSearch(Text(ui::kWbSearch));
        return TRUE;
      case ui::kWbLevel:
        if (code == EN_CHANGE && !settingText_) {
          const std::wstring digits = WindowTextOf(Item(ui::kWbLevel));
          if (digits.size() == 1 && digits[0] >= L'0' && digits[0] <= L'9') {
            controller_->OnLevel(digits[0] - L'0');
          }
        }
        return TRUE;
      default:
        break;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
      case ui::kWbOpen:
        controller_->OnOpen();
        return TRUE;
      case ui::kWbPreviousPicture:
        controller_->OnStepPicture(-1);
        return TRUE;
      case ui::kWbNextPicture:
        controller_->OnStepPicture(+1);
        return TRUE;
      case ui::kWbFit:
        controller_->OnFit(IsDlgButtonChecked(hwnd_, ui::kWbFit) == BST_CHECKED);
        return TRUE;
      case ui::kWbPlay:
        controller_->OnPlay();
        return TRUE;
      case ui::kWbExtractSelected:
        controller_->OnExtractSelected();
        return TRUE;
      case ui::kWbExtractShown:
        controller_->OnExtractShown();
        return TRUE;
      case ui::kWbUnpack:
        controller_->OnUnpack();
        return TRUE;
      case ui::kWbPack:
        controller_->OnPack();
        return TRUE;
      case ui::kWbAbort:
        controller_->OnAbort();
        return TRUE;
      case ui::kWbClose:
      case IDCANCEL:
        // Close, Escape and the close box.
        controller_->OnClose();
        return TRUE;
      case IDOK:
        OnEnter();
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Enter: a push button with the focus is pressed; in the table or the preview
  // it plays the clip shown (when there is one); in the search edit it
  // takes the focus on to the table.
  void OnEnter() {
    // A push button with the focus is pressed, as the dialog manager does
    // for the default button.
    if (const HWND focus = focus_.ControlOf(GetFocus())) {
      const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, 0, 0);
      if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
        OnCommand(GetDlgCtrlID(focus), BN_CLICKED);
        return;
      }
    }
    const int focused = FocusedId();
    if ((focused == ui::kWbTable || focused == ui::kWbPreview) &&
        IsWindowEnabled(Item(ui::kWbPlay))) {
      controller_->OnPlay();
    } else if (focused == ui::kWbSearch) {
      SetFocus(ui::kWbTable);
    }
  }

  INT_PTR OnNotify(const NMHDR& header) {
    if (!controller_ || header.idFrom != static_cast<UINT_PTR>(ui::kWbTable)) return FALSE;
    switch (header.code) {
      case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
          const std::wstring text = Widen(controller_->CellText(
              static_cast<std::size_t>(item.iItem), static_cast<WbColumn>(item.iSubItem)));
          const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
          const std::size_t length = std::min(text.size(), room);
          std::copy_n(text.data(), length, item.pszText);
          item.pszText[length] = L'\0';
        }
        return TRUE;
      }
      case LVN_COLUMNCLICK: {
        const auto& list = reinterpret_cast<const NMLISTVIEW&>(header);
        controller_->OnSort(static_cast<WbColumn>(list.iSubItem));
        return TRUE;
      }
      case LVN_ITEMCHANGED: {
        const auto& list = reinterpret_cast<const NMLISTVIEW&>(header);
        if ((list.uChanged & LVIF_STATE) &&
            ((list.uOldState ^ list.uNewState) & (LVIS_SELECTED | LVIS_FOCUSED))) {
          SelectionMoved();
        }
        return TRUE;
      }
      case LVN_ODSTATECHANGED:
        SelectionMoved();
        return TRUE;
      case LVN_KEYDOWN: {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        if (key.wVKey == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
          ListView_SetItemState(Item(ui::kWbTable), -1, LVIS_SELECTED, LVIS_SELECTED);
        }
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // Selection changes come in bursts (a range with Shift, every row with
  // Ctrl+A): the logic hears of the selection once they have settled.
  void SelectionMoved() {
    if (settingSelection_ || selectionPosted_) return;
    selectionPosted_ = true;
    PostMessageW(hwnd_, kWmSelection, 0, 0);
  }

  void ForwardSelection() {
    if (!selectionPosted_ || !controller_) return;
    selectionPosted_ = false;
    const HWND table = Item(ui::kWbTable);
    std::vector<std::size_t> rows;
    for (int row = ListView_GetNextItem(table, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(table, row, LVNI_SELECTED)) {
      rows.push_back(static_cast<std::size_t>(row));
    }
    const int current = ListView_GetNextItem(table, -1, LVNI_FOCUSED);
    controller_->OnSelectionChanged(rows, current);
  }

  // The client area's width and height that the window is at least.
  SIZE Least() const {
    RECT least{0, 0, 400, 240};
    MapDialogRect(hwnd_, &least);
    return {std::max<LONG>(least.right, neededWidth_), least.bottom};
  }

  void OnMinMax(MINMAXINFO& info) const {
    RECT window, client;
    GetWindowRect(hwnd_, &window);
    GetClientRect(hwnd_, &client);
    const SIZE least = Least();
    info.ptMinTrackSize.x = least.cx + (window.right - window.left) - client.right;
    info.ptMinTrackSize.y = least.cy + (window.bottom - window.top) - client.bottom;
  }

  void OnDpiChanged(int dpi) {
    // The dialog manager scales the controls and their fonts; the columns
    // and the fixed font follow here.
    const HWND table = Item(ui::kWbTable);
    for (int column = 0; column < ui::kWbColumnCount; ++column) {
      const int width = ListView_GetColumnWidth(table, column);
      ListView_SetColumnWidth(table, column, MulDiv(width, dpi, dpi_));
    }
    dpi_ = dpi;
    const HFONT old = fixedFont_;
    fixedFont_ = MakeFixedFont();
    SendMessageW(Item(kIdPreviewText), WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), TRUE);
    if (old) DeleteObject(old);
  }

  // ---- layout ----

  // Every control placed for the client area's size: the rows of buttons
  // at the top and the bottom keep their heights, the table and the
  // preview share what is left, the table a little more than half.
  void Layout() {
    RECT client;
    GetClientRect(hwnd_, &client);
    const int W = client.right;
    const int H = client.bottom;
    if (W <= 0 || H <= 0) return;
    auto du = [this](int x, int y) {
      RECT r{0, 0, x, y};
      MapDialogRect(hwnd_, &r);
      return POINT{r.right, r.bottom};
    };
    const POINT margin = du(7, 7);
    const POINT gap = du(4, 4);
    const int buttonH = du(0, 14).y;
    const int editH = du(0, 12).y;
    const int labelH = du(0, 8).y;
    const int minButton = du(50, 0).x;
    const int pad = du(10, 0).x;
    HDWP moves = BeginDeferWindowPos(32);
    auto place = [&](int id, int x, int y, int w, int h) {
      if (moves) {
        moves = DeferWindowPos(moves, Item(id), nullptr, x, y, std::max(w, 0), std::max(h, 0),
                               SWP_NOZORDER | SWP_NOACTIVATE);
      }
    };
    auto buttonWidth = [&](int id) {
      return std::max(minButton, TextWidthIn(Item(id), WindowTextOf(Item(id))) + pad);
    };
    // Labels are the statics without an id, in the order they stand.
    std::vector<HWND> labels;
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      // The template gives them the static id, -1 in 16 bits.
      if ((GetDlgCtrlID(child) & 0xFFFF) == 0xFFFF) labels.push_back(child);
    }
    auto placeLabel = [&](std::size_t index, int x, int y) {
      if (index >= labels.size()) return 0;
      const int width = TextWidthIn(labels[index], WindowTextOf(labels[index])) + 2;
      if (moves) {
        moves = DeferWindowPos(moves, labels[index], nullptr, x, y, width, labelH,
                               SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return width;
    };

    // The top rows: Open and the archive; the format filter and the search.
    int y = margin.y;
    const int openW = buttonWidth(ui::kWbOpen);
    place(ui::kWbOpen, margin.x, y, openW, buttonH);
    place(ui::kWbArchive, margin.x + openW + gap.x, y + (buttonH - labelH) / 2,
          W - 2 * margin.x - openW - gap.x, labelH);
    y += buttonH + gap.y;
    int x = margin.x;
    x += placeLabel(0, x, y + (editH - labelH) / 2) + gap.x;
    place(ui::kWbFormatFilter, x, y, du(90, 0).x, editH + du(0, 120).y);
    x += du(90, 0).x + 3 * gap.x;
    x += placeLabel(1, x, y + (editH - labelH) / 2) + gap.x;
    place(ui::kWbSearch, x, y, std::max(du(60, 0).x, std::min(du(160, 0).x, W - margin.x - x)),
          editH);
    const int middleTop = y + editH + gap.y;

    // The bottom rows: progress, Abort, status and Close; above them the
    // output's choices and the four actions.
    const int lastRow = H - margin.y - buttonH;
    const int closeW = buttonWidth(ui::kWbClose);
    const int abortW = buttonWidth(ui::kWbAbort);
    const int progressW = du(110, 0).x;
    x = margin.x;
    place(ui::kWbProgress, x, lastRow + (buttonH - editH) / 2, progressW, editH);
    x += progressW + gap.x;
    place(ui::kWbAbort, x, lastRow, abortW, buttonH);
    x += abortW + 2 * gap.x;
    place(ui::kWbStatus, x, lastRow + (buttonH - labelH) / 2, W - margin.x - closeW - gap.x - x,
          labelH);
    place(ui::kWbClose, W - margin.x - closeW, lastRow, closeW, buttonH);

    const int actionRow = lastRow - gap.y - buttonH;
    x = margin.x;
    x += placeLabel(2, x, actionRow + (buttonH - labelH) / 2) + gap.x;
    place(ui::kWbOutputFormat, x, actionRow + (buttonH - editH) / 2, du(72, 0).x,
          editH + du(0, 60).y);
    x += du(72, 0).x + 2 * gap.x;
    x += placeLabel(3, x, actionRow + (buttonH - labelH) / 2) + gap.x;
    const int levelW = du(28, 0).x;
    place(ui::kWbLevel, x, actionRow + (buttonH - editH) / 2, levelW, editH);
    x += levelW + 2 * gap.x;
    for (const int id : {ui::kWbExtractSelected, ui::kWbExtractShown, ui::kWbUnpack, ui::kWbPack}) {
      const int width = buttonWidth(id);
      place(id, x, actionRow, width, buttonH);
      x += width + gap.x;
    }
    // The row of actions is the widest: the window is never narrower.
    neededWidth_ = x - gap.x + margin.x;

    // The table on the left; the preview, its caption and its buttons on
    // the right. The table takes a little more than half, and more where
    // its columns and a vertical scroll bar need it, so that every column
    // is in view without scrolling across; the preview keeps a third, and
    // always the width of its row of buttons.
    const int middleBottom = actionRow - 2 * gap.y;
    const int shared = W - 2 * margin.x - gap.x;
    int columnsW = 0;
    for (int column = 0; column < ui::kWbColumnCount; ++column) {
      columnsW += ListView_GetColumnWidth(Item(ui::kWbTable), column);
    }
    const int tableNeed = columnsW + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) +
                          2 * GetSystemMetricsForDpi(SM_CXEDGE, dpi_);
    const int previousW = buttonWidth(ui::kWbPreviousPicture);
    const int nextW = buttonWidth(ui::kWbNextPicture);
    const int fitW = TextWidthIn(Item(ui::kWbFit), WindowTextOf(Item(ui::kWbFit))) +
                     GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi_) + pad;
    const int playW = buttonWidth(ui::kWbPlay);
    const int stepsW = previousW + nextW + fitW + playW + 4 * gap.x;
    const int tableW = std::max(
        0, std::min({std::max(tableNeed, shared * 11 / 20), shared * 2 / 3, shared - stepsW}));
    openingWidth_ = 2 * margin.x + gap.x + tableNeed + std::max(stepsW, tableNeed / 2);
    place(ui::kWbTable, margin.x, middleTop, tableW, middleBottom - middleTop);
    const int paneX = margin.x + tableW + gap.x;
    const int paneW = W - margin.x - paneX;
    const int stepRow = middleBottom - buttonH;
    x = paneX;
    place(ui::kWbPreviousPicture, x, stepRow, previousW, buttonH);
    x += previousW + gap.x;
    place(ui::kWbNextPicture, x, stepRow, nextW, buttonH);
    x += nextW + gap.x;
    place(ui::kWbFit, x + gap.x, stepRow, fitW, buttonH);
    x += fitW + 2 * gap.x;
    place(ui::kWbPlay, x, stepRow, playW, buttonH);
    const int captionY = stepRow - gap.y - labelH;
    place(ui::kWbPreviewCaption, paneX, captionY, paneW, labelH);
    place(ui::kWbPreview, paneX, middleTop, paneW, captionY - gap.y - middleTop);
    place(kIdPreviewText, paneX, middleTop, paneW, captionY - gap.y - middleTop);
    if (moves) EndDeferWindowPos(moves);
    // The arrows sit on the edit's right edge, wherever it went.
    SendMessageW(Item(kIdLevelArrows), UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(ui::kWbLevel)),
                 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  // ---- the view ----

  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  // The view's id of a control of this window.
  static int ViewId(int id) {
    if (id == kIdPreviewText) return ui::kWbPreview;
    if (id == kIdLevelArrows) return ui::kWbLevel;
    return id;
  }

  // The control that stands for `id` now: the text edit in the preview's
  // place while it shows text.
  HWND Shown(int id) const {
    if (id == ui::kWbPreview && IsWindowVisible(Item(kIdPreviewText))) return Item(kIdPreviewText);
    return Item(id);
  }

  void SetText(int id, const std::string& text) override {
    if (id == 0) {
      SetWindowTextW(hwnd_, Widen(text).c_str());
      return;
    }
    if (Text(id) != text) {
      settingText_ = true;
      SetWindowTextW(Item(id), Widen(text).c_str());
      settingText_ = false;
    }
    // The title names the archive shown.
    if (id == ui::kWbArchive) SetWindowTextW(hwnd_, Widen(controller_->Title()).c_str());
  }

  std::string Text(int id) const override {
    if (id == 0) return Narrow(WindowTextOf(hwnd_));
    return Narrow(WindowTextOf(Item(id)));
  }

  void Enable(int id, bool enabled) override {
    const BOOL on = enabled ? TRUE : FALSE;
    EnableWindow(Item(id), on);
    if (id == ui::kWbPreview) EnableWindow(Item(kIdPreviewText), on);
    if (id == ui::kWbLevel) EnableWindow(Item(kIdLevelArrows), on);
  }

  int FocusedId() const override {
    const HWND focus = focus_.Focused();
    return focus ? ViewId(GetDlgCtrlID(focus)) : 0;
  }

  void SetFocus(int id) override { focus_.Give(Shown(id)); }

  void SetChecked(int id, bool checked) override {
    CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }

  void SetChoices(int id, const std::vector<std::string>& items, int chosen) override {
    const HWND combo = Item(id);
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
  }

  void SetValue(int id, int value) override {
    if (id != ui::kWbLevel) return;
    settingText_ = true;
    SendMessageW(Item(kIdLevelArrows), UDM_SETPOS32, 0, value);
    SetWindowTextW(Item(ui::kWbLevel), std::to_wstring(value).c_str());
    settingText_ = false;
  }

  void SetProgress(int id, std::uint64_t total, std::uint64_t current) override {
    // The bar counts in 32 bits: large totals are scaled down together.
    int shift = 0;
    while ((total >> shift) > 0x7FFFFFFFu) ++shift;
    const auto range = static_cast<LPARAM>(total >> shift);
    const auto pos = static_cast<WPARAM>(std::min(current, total) >> shift);
    SendMessageW(Item(id), PBM_SETRANGE32, 0, range);
    SendMessageW(Item(id), PBM_SETPOS, pos, 0);
  }

  void SetRowCount(std::size_t rows) override {
    const HWND table = Item(ui::kWbTable);
    const int count = static_cast<int>(std::min<std::size_t>(rows, 0x7FFFFFFF));
    settingSelection_ = true;
    SendMessageW(table, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
    settingSelection_ = false;
    InvalidateRect(table, nullptr, FALSE);
  }

  void SetSelection(const std::vector<std::size_t>& rows, std::ptrdiff_t current) override {
    const HWND table = Item(ui::kWbTable);
    settingSelection_ = true;
    selectionPosted_ = false;
    ListView_SetItemState(table, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (const std::size_t row : rows) {
      ListView_SetItemState(table, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    }
    if (current >= 0) {
      ListView_SetItemState(table, static_cast<int>(current), LVIS_FOCUSED, LVIS_FOCUSED);
      ListView_SetSelectionMark(table, static_cast<int>(current));
      ListView_EnsureVisible(table, static_cast<int>(current), FALSE);
    }
    settingSelection_ = false;
  }

  void SetSortIndicator(WbColumn column, bool ascending) override {
    const HWND header = ListView_GetHeader(Item(ui::kWbTable));
    for (int i = 0; i < ui::kWbColumnCount; ++i) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      Header_GetItem(header, i, &item);
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
      if (i == static_cast<int>(column)) item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
      Header_SetItem(header, i, &item);
    }
  }

  void ShowPreview(const WbPreviewShown& shown) override {
    // A preview being made keeps what the pane shows for a moment: stepping
    // through quick previews does not flash the message between them.
    KillTimer(hwnd_, kBusyTimer);
    if (shown.kind == WbPreviewShown::Kind::Busy && PaneShowsContent()) {
      busy_ = shown;
      SetTimer(hwnd_, kBusyTimer, kBusyDelayMs, nullptr);
      return;
    }
    Present(shown);
  }

  bool PaneShowsContent() const {
    const WbPreviewShown::Kind kind = preview_.shown().kind;
    return IsWindowVisible(Item(kIdPreviewText)) || kind == WbPreviewShown::Kind::Picture ||
           kind == WbPreviewShown::Kind::Clip;
  }

  void Present(const WbPreviewShown& shown) {
    const bool text =
        shown.kind == WbPreviewShown::Kind::Text || shown.kind == WbPreviewShown::Kind::Hex;
    const HWND pane = Item(ui::kWbPreview);
    const HWND edit = Item(kIdPreviewText);
    const HWND focus = GetFocus();
    if (text) {
      SetWindowTextW(edit, WithCrLf(shown.text).c_str());
      preview_.Show(WbPreviewShown{});
    } else {
      preview_.Show(shown);
    }
    ShowWindow(text ? edit : pane, SW_SHOWNA);
    ShowWindow(text ? pane : edit, SW_HIDE);
    // The focus stays in the preview's place when it changes hands.
    if (focus == (text ? pane : edit)) {
      SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(text ? edit : pane), TRUE);
    }
  }

  ui::BoxAnswer ShowBox(const std::string& text, ui::BoxIcon icon,
                        ui::BoxButtons buttons) override {
    return ShowMessageBox(hwnd_, title_, text, icon, buttons);
  }

  std::optional<std::string> ChooseFile(std::span<const ui::FileFilter> filters,
                                        const std::string& startFolder) override {
    if (start_.chooseFile) return start_.chooseFile(startFolder);
    return ChooseOpenFile(hwnd_, filters, startFolder);
  }

  std::optional<std::string> ChooseFolder(const std::string& title) override {
    if (start_.chooseFolder) return start_.chooseFolder(title);
    return win::ChooseFolder(hwnd_, title);
  }

  std::optional<std::string> ChooseSaveFile(std::span<const ui::FileFilter> filters,
                                            const std::string& suggested) override {
    if (start_.chooseSaveFile) return start_.chooseSaveFile(suggested);
    return win::ChooseSaveFile(hwnd_, filters, suggested);
  }

  std::optional<ui::WbPackRequest> AskPack(const ui::WbPackRequest& request) override {
    return RunPackDialog(hwnd_, request, *this);
  }

  void ShowPackOutcome(const ui::WbPackOutcome& outcome) override {
    RunOutcomeDialog(hwnd_, outcome, *controller_);
  }

  bool OpenWithSystem(const std::string& path) override {
    if (start_.openWithSystem) return start_.openWithSystem(path);
    const HINSTANCE done =
        ShellExecuteW(hwnd_, L"open", Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(done) > 32;
  }

  void CloseWindow() override {
    // The loop ends at its next turn, outside the logic's call that asked.
    closed_ = true;
    ShowWindow(hwnd_, SW_HIDE);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
  }

  void Wake() override { PostMessageW(hwnd_, kWmWake, 0, 0); }

  // ---- the screenshot session ----

  // Waits for every row, selects a picture (one with transparency where
  // there is one), waits for its preview and saves the screen around the
  // window.
  void ShotStep() {
    if (!controller_) return;
    switch (shotStep_) {
      case 0: {
        if (!controller_->AllRowsRead()) return;
        // A picture with transparency (CX) where there is one, else the
        // first with dimensions, else the first row.
        const std::size_t rows = controller_->RowCount();
        auto first = [&](auto&& wanted) {
          for (std::size_t i = 0; i < rows; ++i) {
            if (wanted(i)) return i;
          }
          return rows;
        };
        std::size_t row = first(
            [&](std::size_t i) { return controller_->CellText(i, WbColumn::Format) == "CX"; });
        if (row == rows) {
          row = first([&](std::size_t i) {
            return controller_->CellText(i, WbColumn::Dimensions).find("×") != std::string::npos;
          });
        }
        if (row == rows) row = 0;
        SetSelection({row}, static_cast<std::ptrdiff_t>(row));
        controller_->OnSelectionChanged({row}, static_cast<std::ptrdiff_t>(row));
        SetFocus(ui::kWbTable);
        ++shotStep_;
        return;
      }
      case 1:
        if (preview_.shown().kind != WbPreviewShown::Kind::Picture) return;
        ++shotStep_;
        return;
      case 2:
        // Painted now, saved at the next tick: the display may take the last
        // controls' drawing a moment after the window has done it.
        RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ++shotStep_;
        return;
      default: {
        KillTimer(hwnd_, kShotTimer);
        RECT area;
        GetWindowRect(hwnd_, &area);
        shotSaved_ = SaveScreenArea(area, shot_);
        std::printf("%s %s\n", shotSaved_ ? "saved" : "FAILED", shot_.c_str());
        std::fflush(stdout);
        controller_->OnClose();
        return;
      }
    }
  }

  HWND owner_;
  const WorkbenchStart& start_;
  std::wstring title_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  HFONT fixedFont_ = nullptr;
  DialogFocus focus_;
  int dpi_ = 96;
  int neededWidth_ = 0;
  // The width that shows every column of the table and the preview beside.
  int openingWidth_ = 0;
  PreviewPane preview_;
  ui::WbPreviewShown busy_;  // the Busy preview waiting for its timer
  bool settingText_ = false;
  bool settingSelection_ = false;
  bool selectionPosted_ = false;
  bool closed_ = false;
  std::string shot_;
  int shotStep_ = 0;
  bool shotSaved_ = false;
  std::unique_ptr<ui::WorkbenchController> controller_;
};

}  // namespace

int RunWorkbenchWindow(HWND owner, const WorkbenchStart& start) {
  if (g_open) {
    g_open->Open(start.archive);
    return 0;
  }
  WorkbenchWindow window(owner, start);
  if (!window.Create()) return 1;
  g_open = &window;
  const int status = window.Run();
  g_open = nullptr;
  return status;
}

int OpenWorkbenchWindow(HWND owner, const std::string& archive) {
  WorkbenchStart start;
  start.archive = archive;
  return RunWorkbenchWindow(owner, start);
}

}  // namespace qm::win
