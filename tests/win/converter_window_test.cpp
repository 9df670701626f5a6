// The Windows window driven as a user drives it, from a second thread:
// keys posted to the control that has the focus (so a key with no control
// to take it fails the test), drops posted as the shell posts them, and
// the window's texts, states and message boxes read back.
#include "win/converter_window.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "support/archive_builder.h"
#include "support/test_support.h"
#include "ui/dialog_controller.h"
#include "ui/drop_cases.h"
#include "win/win_text.h"
#include "window_driver.h"

namespace qm::win {
namespace {

using qm::test::TempDir;
using test::TextOf;
using test::VoiceArchive;
using test::WaitFor;

// The window on a thread of its own, as the program runs it.
class WindowUnderTest {
 public:
  explicit WindowUnderTest(WindowStart start = {}) {
    start.onOpen = [this](void* dialog, PauseGate& gate) {
      gate_ = &gate;
      guiThread_ = GetCurrentThreadId();
      dialog_.store(static_cast<HWND>(dialog));
    };
    thread_ = std::thread([this, start] {
      RunMainDialog(start);
      ended_.store(true);
    });
    opened_ = WaitFor([this] { return dialog_.load() != nullptr || ended_.load(); }) &&
              dialog_.load() != nullptr;
  }
  ~WindowUnderTest() {
    if (!ended_.load() && dialog_.load()) {
      // Left open by a failed test: Exit, answered Yes.
      PostMessageW(dialog_.load(), WM_COMMAND, IDCANCEL, 0);
      WaitFor([this] { return Box() != nullptr || ended_.load(); });
      if (const HWND box = Box()) PostMessageW(box, WM_COMMAND, IDYES, 0);
    }
    thread_.join();
  }

  bool opened() const { return opened_; }
  bool ended() const { return ended_.load(); }
  HWND dialog() const { return dialog_.load(); }
  HWND Item(int id) const { return GetDlgItem(dialog(), id); }
  PauseGate& gate() const { return *gate_; }
  std::string Text(int id) const { return TextOf(Item(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  bool IsIdle() const { return Enabled(ui::kIdConvert) && !Enabled(ui::kIdPause); }
  bool IsRunning() const { return !Enabled(ui::kIdConvert) && Enabled(ui::kIdPause); }

  HWND Focus() const { return test::FocusOf(guiThread_); }
  // The dialog control with the focus, 0 for none (or one in a box).
  int FocusedId() const {
    const HWND focus = Focus();
    return focus && GetParent(focus) == dialog() ? GetDlgCtrlID(focus) : 0;
  }
  bool FocusBecomes(int id) const {
    return WaitFor([&] { return FocusedId() == id; });
  }

  // A key pressed and let go on the control that has the focus.
  ::testing::AssertionResult Key(UINT key) const { return test::PostKey(guiThread_, key); }

  // The open message box, if any.
  HWND Box() const {
    return test::FindThreadWindow(
        guiThread_, [this](HWND hwnd) { return hwnd != dialog() && test::IsDialogClass(hwnd); });
  }
  // The text of the box that opens, once it is up and has the focus.
  std::string WaitBox() const {
    HWND box = nullptr;
    WaitFor([&] {
      box = Box();
      const HWND focus = Focus();
      return box && focus && (focus == box || IsChild(box, focus));
    });
    return box ? TextOf(GetDlgItem(box, 0xFFFF)) : std::string("(no box)");
  }
  bool BoxGone() const {
    return WaitFor([&] { return Box() == nullptr; });
  }

 private:
  std::thread thread_;
  std::atomic<HWND> dialog_{nullptr};
  std::atomic<bool> ended_{false};
  DWORD guiThread_ = 0;
  PauseGate* gate_ = nullptr;
  bool opened_ = false;
};

TEST(WindowKeysTest, KeysAloneConvertPauseAbortAnswerTheBoxesAndLeave) {
  TempDir inputs;
  TempDir output;
  const std::string archive = VoiceArchive(inputs, 8);
  WindowUnderTest window;
  ASSERT_TRUE(window.opened());
  SetWindowTextW(window.Item(ui::kIdSource), Widen(archive).c_str());
  SetWindowTextW(window.Item(ui::kIdDestination), Widen(PathToUtf8(output.path())).c_str());
  ASSERT_TRUE(window.FocusBecomes(ui::kIdSource));
  ASSERT_TRUE(window.Key(VK_TAB));
  ASSERT_TRUE(window.FocusBecomes(ui::kIdBrowseSource));
  ASSERT_TRUE(window.Key(VK_TAB));
  ASSERT_TRUE(window.FocusBecomes(ui::kIdDestination));

  // Enter in the edit converts; the focus moves on to Pause, which takes
  // the next Enter; Tab reaches Abort, Enter aborts without a box.
  window.gate().Hold();
  ASSERT_TRUE(window.Key(VK_RETURN));
  ASSERT_TRUE(WaitFor([&] { return window.IsRunning(); }));
  EXPECT_TRUE(window.FocusBecomes(ui::kIdPause));
  ASSERT_TRUE(window.Key(VK_RETURN));
  EXPECT_TRUE(WaitFor([&] { return window.Text(ui::kIdPause) == kTxtResume; }));
  ASSERT_TRUE(window.Key(VK_TAB));
  ASSERT_TRUE(window.FocusBecomes(ui::kIdAbort));
  ASSERT_TRUE(window.Key(VK_RETURN));
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle() || window.Box(); }));
  EXPECT_EQ(window.Box(), nullptr);
  EXPECT_EQ(window.Text(ui::kIdPause), kTxtPause);
  EXPECT_LT(output.Files().size(), 8u);
  // Abort, disabled, passed the focus on to the log list.
  EXPECT_TRUE(window.FocusBecomes(ui::kIdLog));

  // Tab round to Convert; the whole conversion; Enter closes the result
  // box, and the focus is on a control again.
  for (int i = 0; i < 12 && window.FocusedId() != ui::kIdConvert; ++i) {
    const int before = window.FocusedId();
    ASSERT_TRUE(window.Key(VK_TAB));
    ASSERT_TRUE(WaitFor([&] { return window.FocusedId() != before; }));
  }
  ASSERT_EQ(window.FocusedId(), ui::kIdConvert);
  ASSERT_TRUE(window.Key(VK_RETURN));
  EXPECT_EQ(window.WaitBox(), kMsgConvertDone);
  EXPECT_TRUE(window.IsRunning());  // the running look while the box is up
  ASSERT_TRUE(window.Key(VK_RETURN));
  ASSERT_TRUE(window.BoxGone());
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_EQ(output.Files().size(), 8u);
  EXPECT_EQ(window.Text(ui::kIdCounter), "8/8");
  EXPECT_TRUE(window.FocusBecomes(ui::kIdLog));

  // Escape asks; Tab and Enter answer No, and the focus comes back.
  ASSERT_TRUE(window.Key(VK_ESCAPE));
  EXPECT_EQ(window.WaitBox(), kAskQuit);
  ASSERT_TRUE(window.Key(VK_TAB));
  ASSERT_TRUE(window.Key(VK_RETURN));
  ASSERT_TRUE(window.BoxGone());
  EXPECT_FALSE(window.ended());
  EXPECT_TRUE(window.FocusBecomes(ui::kIdLog));

  // A run started with the mouse: Escape still asks, and Enter (Yes, the
  // default) leaves during the run.
  window.gate().Hold();
  const HWND convert = window.Item(ui::kIdConvert);
  PostMessageW(convert, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  PostMessageW(convert, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  ASSERT_TRUE(WaitFor([&] { return window.IsRunning(); }));
  EXPECT_TRUE(window.FocusBecomes(ui::kIdPause));
  ASSERT_TRUE(window.Key(VK_ESCAPE));
  EXPECT_EQ(window.WaitBox(), kAskQuit);
  EXPECT_TRUE(window.IsRunning());
  ASSERT_TRUE(window.Key(VK_RETURN));
  EXPECT_TRUE(WaitFor([&] { return window.ended(); }));
}

// A drop as the shell posts it: the path in a DROPFILES block, the point
// in the dialog's client coordinates.
HGLOBAL MakeDrop(const std::string& path, POINT at) {
  const std::wstring wide = Widen(path);
  const std::size_t bytes = sizeof(DROPFILES) + (wide.size() + 2) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!memory) return nullptr;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), wide.c_str(),
              wide.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

// The centre of a control in the dialog's client coordinates.
POINT CentreOf(HWND dialog, HWND control) {
  RECT area;
  GetWindowRect(control, &area);
  POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  ScreenToClient(dialog, &centre);
  return centre;
}

TEST(WindowDropTest, DropsLandByPlaceAndKind) {
  TempDir inputs;
  const ui::test::DropItems items(inputs.path());
  WindowUnderTest window;
  ASSERT_TRUE(window.opened());
  const HWND dialog = window.dialog();
  // Off the edits: the source's label, inside the files group box (which a
  // search for the child under the point finds first), and the progress
  // label, outside every group.
  const HWND sourceLabel = GetWindow(window.Item(ui::kIdSource), GW_HWNDPREV);
  const HWND progressLabel = GetWindow(window.Item(ui::kIdCounter), GW_HWNDPREV);
  ASSERT_EQ(TextOf(sourceLabel), kTxtSourceLabel);
  ASSERT_EQ(TextOf(progressLabel), kTxtProgressLabel);
  for (const ui::test::DropCase& c : ui::test::kDropCases) {
    std::vector<HWND> targets;
    switch (c.on) {
      case ui::test::DropOn::SourceEdit:
        targets = {window.Item(ui::kIdSource)};
        break;
      case ui::test::DropOn::DestinationEdit:
        targets = {window.Item(ui::kIdDestination)};
        break;
      case ui::test::DropOn::Elsewhere:
        targets = {sourceLabel, progressLabel};
        break;
    }
    for (const HWND target : targets) {
      SCOPED_TRACE(std::string(c.name) + " at " + TextOf(target));
      SetWindowTextW(window.Item(ui::kIdSource), L"");
      SetWindowTextW(window.Item(ui::kIdDestination), L"");
      const HGLOBAL drop = MakeDrop(items.PathOf(c.what), CentreOf(dialog, target));
      ASSERT_NE(drop, nullptr);
      ASSERT_TRUE(PostMessageW(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
      const auto [source, destination] = items.Expected(c);
      if (c.lands == ui::test::Lands::Refused) {
        EXPECT_EQ(window.WaitBox(), kMsgDropFolderOnSource);
        ASSERT_TRUE(window.Key(VK_RETURN));
        ASSERT_TRUE(window.BoxGone());
      } else {
        EXPECT_TRUE(WaitFor([&] {
          return (window.Text(ui::kIdSource) == source &&
                  window.Text(ui::kIdDestination) == destination) ||
                 window.Box();
        }));
        if (window.Box()) {
          ADD_FAILURE() << "a box: " << window.WaitBox();
          ASSERT_TRUE(window.Key(VK_RETURN));
          ASSERT_TRUE(window.BoxGone());
        }
      }
      EXPECT_EQ(window.Text(ui::kIdSource), source);
      EXPECT_EQ(window.Text(ui::kIdDestination), destination);
    }
  }
}

TEST(WindowCommandLineTest, TheArchiveOfTheCommandLineIsTheSourceAsTheWindowOpens) {
  WindowStart start;
  start.source = "C:\\Games\\Quillmoor\\Voice 日本.dat";
  WindowUnderTest window(start);
  ASSERT_TRUE(window.opened());
  EXPECT_EQ(window.Text(ui::kIdSource), start.source);
  EXPECT_EQ(window.Text(ui::kIdDestination), "");
}

}  // namespace
}  // namespace qm::win
