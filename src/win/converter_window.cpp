#include "win/converter_window.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/language.h"
#include "image/image32.h"
#include "ui/dialog_controller.h"
#include "win/accessible_names.h"
#include "win/dialog_template_win.h"
#include "win/win_text.h"
#include "win/window_common.h"
#include "win/workbench_window.h"

namespace qm::win {

namespace {

// The worker's wake-up: lines are waiting in the log queue.
constexpr UINT kWmDeliverLog = WM_APP + 1;
// Window timer ids: the dialog logic's timer n is n + kTimerBase (a window
// timer id of 0 cannot be told from a failure).
constexpr UINT_PTR kTimerBase = 1;
constexpr UINT_PTR kDemoTimer = 100;
// Room for a long path (the manifest lets the program use them).
constexpr DWORD kPathRoom = 32768;

class ConverterWindow final : public ui::DialogView {
 public:
  explicit ConverterWindow(const WindowStart& start)
      : start_(start), demo_(start.demo), title_(ProgramBaseName()) {
    controller_ = std::make_unique<ui::DialogController>(*this);
  }
  ~ConverterWindow() override {
    controller_.reset();
    if (iconLarge_) DestroyIcon(iconLarge_);
    if (iconSmall_) DestroyIcon(iconSmall_);
  }

  INT_PTR Run() {
    const DialogTemplate dialog;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   static_cast<LPCDLGTEMPLATEW>(dialog.data()), nullptr,
                                   &ConverterWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  }
  bool demoSucceeded() const { return demoOk_ && demoFinished_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
      auto* self = reinterpret_cast<ConverterWindow*>(lParam);
      self->hwnd_ = hwnd;
      self->focus_.Attach(hwnd);
      return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<ConverterWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return FALSE;
    switch (message) {
      case WM_COMMAND:
        return self->OnCommand(LOWORD(wParam), HIWORD(wParam));
      case WM_TIMER:
        return self->OnTimer(wParam);
      case kWmDeliverLog:
        self->controller_->DeliverLog();
        return TRUE;
      case WM_DROPFILES:
        self->OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return TRUE;
      case WM_ACTIVATE:
        return self->focus_.OnActivate(LOWORD(wParam)) ? TRUE : FALSE;
      case WM_PAINT:
        return self->OnPaint();
      case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(self->iconLarge_);
      case WM_DESTROY:
        self->OnDestroy();
        return FALSE;
      default:
        return FALSE;
    }
  }

  // The face that stands in for the dialog font can be wider than the one
  // the template was laid out in: a fixed label whose text does not fit
  // grows to the right, as far as the next control on its row, so its text
  // is not cut off. The children are in the control table's order.
  void FitLabels() {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    HDC dc = GetDC(hwnd_);
    if (!dc) return;
    const HGDIOBJ previous = SelectObject(dc, font);
    HWND child = GetWindow(hwnd_, GW_CHILD);
    for (std::size_t i = 0; i < ui::kControls.size() && child;
         ++i, child = GetWindow(child, GW_HWNDNEXT)) {
      const ui::ControlDef& ctl = ui::kControls[i];
      if (ctl.kind != ui::ControlKind::Label) continue;
      int room = ui::kDialogWidth;
      for (const ui::ControlDef& other : ui::kControls) {
        const bool sameRow = other.y < ctl.y + ctl.height && ctl.y < other.y + other.height;
        if (&other != &ctl && sameRow && other.x >= ctl.x + ctl.width && other.x < room &&
            other.kind != ui::ControlKind::Group) {
          room = other.x;
        }
      }
      RECT limit{ctl.x, ctl.y, room, ctl.y + ctl.height};
      MapDialogRect(hwnd_, &limit);
      const std::wstring text = Widen(Translate(ctl.text));
      RECT needed{0, 0, 0, 0};
      DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE);
      RECT placed;
      GetWindowRect(child, &placed);
      const int width = placed.right - placed.left;
      const int fitted = std::min<int>(needed.right - needed.left, limit.right - limit.left);
      if (fitted > width) {
        SetWindowPos(child, nullptr, 0, 0, fitted, placed.bottom - placed.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    SelectObject(dc, previous);
    ReleaseDC(hwnd_, dc);
  }

  // ---- handlers ----

  INT_PTR OnInitDialog() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    iconLarge_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ui::kIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    iconSmall_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ui::kIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconLarge_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall_));
    DragAcceptFiles(hwnd_, TRUE);
    FitLabels();
    for (const ui::AccessibleName& named : ui::kAccessibleNames) {
      names_.Name(Item(named.id), Translate(named.name));
    }
    controller_->OnInitDialog(start_.source);
    if (start_.onOpen) start_.onOpen(hwnd_, controller_->pauseGate());
    if (demo_) {
      demoStart_ = std::chrono::steady_clock::now();
      SetTimer(hwnd_, kDemoTimer, 50, nullptr);
    }
    // The focus goes to the first tab stop, the source edit.
    return TRUE;
  }

  INT_PTR OnCommand(int id, int code) {
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
      case ui::kIdBrowseSource:
        controller_->OnBrowseSource();
        return TRUE;
      case ui::kIdBrowseFolder:
        controller_->OnBrowseFolder();
        return TRUE;
      case ui::kIdConvert:
        controller_->OnConvert();
        return TRUE;
      case ui::kIdPause:
        controller_->OnPause();
        return TRUE;
      case ui::kIdAbort:
        controller_->OnAbort();
        return TRUE;
      case ui::kIdClear:
        controller_->OnClearLog();
        return TRUE;
      case ui::kIdWorkbench:
        controller_->OnWorkbench();
        return TRUE;
      case IDCANCEL:
        // Exit, Escape and the close box.
        controller_->OnCancel();
        return TRUE;
      case IDOK:
        // The hidden OK button has no action; Enter reaches Convert as the
        // default button.
        return TRUE;
      default:
        return FALSE;
    }
  }

  INT_PTR OnTimer(WPARAM id) {
    if (id == kDemoTimer) {
      DemoStep();
      return TRUE;
    }
    if (id >= kTimerBase && id < kDemoTimer) {
      controller_->OnTimer(static_cast<int>(id - kTimerBase));
      return TRUE;
    }
    return FALSE;
  }

  INT_PTR OnPaint() {
    if (!IsIconic(hwnd_)) return FALSE;
    // Minimised: the icon centred on an icon background.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hwnd_, &client);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - client.left - cx + 1) / 2,
             (client.bottom - client.top - cy + 1) / 2, iconLarge_);
    EndPaint(hwnd_, &paint);
    return TRUE;
  }

  // The edit whose window holds the screen point, or 0. The edits lie
  // inside group boxes, which a child-from-point search finds first.
  int EditAt(POINT screen) const {
    for (const int id : {ui::kIdSource, ui::kIdDestination}) {
      RECT area;
      if (GetWindowRect(Item(id), &area) && PtInRect(&area, screen)) return id;
    }
    return 0;
  }

  void OnDropFiles(HDROP drop) {
    POINT at{};
    DragQueryPoint(drop, &at);
    std::vector<wchar_t> path(kPathRoom);
    const UINT length = DragQueryFileW(drop, 0, path.data(), kPathRoom);
    DragFinish(drop);
    if (length == 0 || length >= kPathRoom) return;
    ClientToScreen(hwnd_, &at);
    controller_->OnDropPath(EditAt(at), Narrow(path.data()));
  }

  void OnDestroy() {
    names_.Clear();
    if (demo_) KillTimer(hwnd_, kDemoTimer);
    KillTimer(hwnd_, kTimerBase + ui::kProgressTimer);
  }

  // ---- the view ----

  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  std::string Text(int id) const override { return Narrow(WindowTextOf(Item(id))); }

  void SetText(int id, const std::string& text) override {
    if (Text(id) != text) SetWindowTextW(Item(id), Widen(text).c_str());
  }

  void Enable(int id, bool enabled) override { EnableWindow(Item(id), enabled ? TRUE : FALSE); }

  int FocusedId() const override {
    const HWND focus = focus_.Focused();
    return focus ? GetDlgCtrlID(focus) : 0;
  }

  // As Tab does: an edit's text is selected, a push button becomes the one
  // Enter presses.
  void SetFocus(int id) override { focus_.Give(Item(id)); }

  int CheckedRadio(int firstId, int count) const override {
    for (int i = 0; i < count; ++i) {
      if (IsDlgButtonChecked(hwnd_, firstId + i) == BST_CHECKED) return i;
    }
    return -1;
  }

  void CheckRadio(int firstId, int count, int index) override {
    for (int i = 0; i < count; ++i) {
      CheckDlgButton(hwnd_, firstId + i, i == index ? BST_CHECKED : BST_UNCHECKED);
    }
  }

  void SetSliderRange(int id, int min, int max) override {
    SendMessageW(Item(id), TBM_SETRANGE, FALSE, MAKELPARAM(min, max));
  }
  void SetSliderPos(int id, int pos) override { SendMessageW(Item(id), TBM_SETPOS, TRUE, pos); }
  int SliderPos(int id) const override {
    return static_cast<int>(SendMessageW(Item(id), TBM_GETPOS, 0, 0));
  }

  void SetProgress(int id, int total, int current) override {
    SendMessageW(Item(id), PBM_SETRANGE32, 0, total);
    SendMessageW(Item(id), PBM_SETPOS, static_cast<WPARAM>(current), 0);
  }

  void AppendLog(const std::vector<std::string>& lines) override {
    const HWND list = Item(ui::kIdLog);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (const std::string& line : lines) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
    }
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }

  void ClearLog() override { SendMessageW(Item(ui::kIdLog), LB_RESETCONTENT, 0, 0); }

  void StartTimer(int timer, int milliseconds) override {
    SetTimer(hwnd_, kTimerBase + static_cast<UINT_PTR>(timer), static_cast<UINT>(milliseconds),
             nullptr);
  }
  void StopTimer(int timer) override {
    KillTimer(hwnd_, kTimerBase + static_cast<UINT_PTR>(timer));
  }

  ui::BoxAnswer ShowBox(const std::string& text, ui::BoxIcon icon,
                        ui::BoxButtons buttons) override {
    return ShowMessageBox(hwnd_, title_, text, icon, buttons);
  }

  std::optional<std::string> ChooseFile(std::span<const ui::FileFilter> filters,
                                        const std::string& startFolder) override {
    return ChooseOpenFile(hwnd_, filters, startFolder);
  }

  std::optional<std::string> ChooseFolder(const std::string& title) override {
    return win::ChooseFolder(hwnd_, title);
  }

  void EndDialog(int result) override { ::EndDialog(hwnd_, result); }

  void OpenWorkbench(const std::string& archive) override { OpenWorkbenchWindow(hwnd_, archive); }

  void WakeForLog() override {
    // Any thread; only posts.
    PostMessageW(hwnd_, kWmDeliverLog, 0, 0);
  }

  // ---- the scripted session ----

  // A top-level window of this thread other than the dialog: the open
  // message box.
  HWND OpenBox() const {
    struct Search {
      HWND dialog;
      HWND found;
    } search{hwnd_, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lParam) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lParam);
          if (hwnd != s->dialog && IsWindowVisible(hwnd)) {
            s->found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // The screen around the dialog and `box` (if any), as PNG, in two ticks
  // of the script's timer: painted at the first, saved at the next (the
  // display may take the last controls' drawing a moment after the window
  // has done it, and a picture saved at once can miss the bottom row).
  // True once saved.
  bool Shot(const char* name, HWND box = nullptr) {
    if (!shotPainted_) {
      // Texts set in this same step are painted only when the message loop
      // next runs; paint them now.
      RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      if (box) {
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      }
      shotPainted_ = true;
      return false;
    }
    shotPainted_ = false;
    RECT area;
    GetWindowRect(hwnd_, &area);
    if (box) {
      RECT boxArea;
      GetWindowRect(box, &boxArea);
      UnionRect(&area, &area, &boxArea);
    }
    const bool saved = SaveScreenArea(area, demo_->shotDir + "/" + name);
    std::printf("%s %s/%s\n", saved ? "saved" : "FAILED", demo_->shotDir.c_str(), name);
    std::fflush(stdout);
    demoOk_ = demoOk_ && saved;
    return true;
  }

  int SinceStepMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - stepStart_)
                                .count());
  }
  void NextStep() {
    ++demoStep_;
    stepStart_ = std::chrono::steady_clock::now();
  }

  // A key pressed and let go, as the keyboard gives it to the control with
  // the focus; false when no control has it (the keyboard would be dead).
  bool DemoKey(UINT key) {
    const HWND focus = GetFocus();
    if (!focus) {
      std::printf("FAILED no control has the focus for key %u\n", key);
      demoOk_ = false;
      return false;
    }
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    return true;
  }

  // Runs from the demo timer, also inside the message boxes' own loops.
  // Every step after the paths are typed is a key.
  void DemoStep() {
    if (demoStep_ == 0) stepStart_ = demoStart_;
    switch (demoStep_) {
      case 0:  // just opened, paths typed
        if (SinceStepMs() < 300) return;
        if (!shotPainted_) {
          SetWindowTextW(Item(ui::kIdSource), Widen(demo_->source).c_str());
          SetWindowTextW(Item(ui::kIdDestination), Widen(demo_->destination).c_str());
        }
        if (!Shot("1-idle.png")) return;
        NextStep();
        // Held from the start, so that even a small archive shows the
        // running and paused looks; resuming lets it go.
        controller_->pauseGate().Hold();
        DemoKey(VK_RETURN);  // Convert, the default button
        return;
      case 1:
        if (SinceStepMs() < 700 || !Shot("2-running.png")) return;
        NextStep();
        DemoKey(VK_RETURN);  // the focus moved on to Pause
        return;
      case 2:
        if (SinceStepMs() < 700 || !Shot("3-paused.png")) return;
        NextStep();
        DemoKey(VK_RETURN);  // Resume
        return;
      case 3:  // the result box, shown from the progress timer's tick
        if (const HWND box = OpenBox()) {
          if (SinceStepMs() < 300 || !Shot("4-result.png", box)) return;
          NextStep();
          DemoKey(VK_RETURN);
        } else if (SinceStepMs() > 60000) {
          NextStep();
        }
        return;
      case 4:  // back to idle: the exit question
        if (controller_->state() != ui::Idle || OpenBox() || SinceStepMs() < 300) return;
        if (!Shot("5-finished.png")) return;
        NextStep();
        DemoKey(VK_ESCAPE);
        return;
      case 5:
        if (const HWND box = OpenBox()) {
          if (SinceStepMs() < 300 || !Shot("6-exit-question.png", box)) return;
          NextStep();
          demoFinished_ = DemoKey(VK_RETURN);  // Yes, the default
        }
        return;
      default:
        return;
    }
  }

  const WindowStart& start_;
  std::optional<DemoScript> demo_;
  std::wstring title_;
  HWND hwnd_ = nullptr;
  HICON iconLarge_ = nullptr;
  HICON iconSmall_ = nullptr;
  DialogFocus focus_;
  AccessibleNames names_;
  std::unique_ptr<ui::DialogController> controller_;
  int demoStep_ = 0;
  bool shotPainted_ = false;  // the step's picture painted, saved at the next tick
  bool demoOk_ = true;
  bool demoFinished_ = false;
  std::chrono::steady_clock::time_point demoStart_;
  std::chrono::steady_clock::time_point stepStart_;
};

}  // namespace

int RunMainDialog(const WindowStart& start) {
  ConverterWindow window(start);
  window.Run();
  return start.demo && !window.demoSucceeded() ? 1 : 0;
}

}  // namespace qm::win
