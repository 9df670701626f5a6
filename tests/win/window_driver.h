// What the tests of the Windows windows drive them with, from a thread of
// their own: waits with a limit, a window's text, the focus of the
// window's thread, keys posted to the control that has it, a search
// among the thread's windows, and a voice archive to open.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_path.h"
#include "support/archive_builder.h"
#include "support/test_support.h"
#include "win/win_text.h"

namespace qm::win::test {

// Every wait is for something that must happen; its limit only turns a hang
// into a failure, far above what wine on a busy machine needs.
inline constexpr auto kHang = std::chrono::seconds(60);

inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return Narrow(text);
}

// The window with the keyboard focus on thread `thread`, or none.
inline HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// A key pressed and let go on the control that has the focus on `thread`,
// as the keyboard gives it; a failure when no control has it (the keyboard
// would be dead).
inline ::testing::AssertionResult PostKey(DWORD thread, UINT key) {
  HWND focus = nullptr;
  WaitFor([&] { return (focus = FocusOf(thread)) != nullptr; });
  if (!focus) return ::testing::AssertionFailure() << "no control has the focus for key " << key;
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  return ::testing::AssertionSuccess();
}

// The first visible top-level window of `thread` that `wanted` takes.
inline HWND FindThreadWindow(DWORD thread, const std::function<bool(HWND)>& wanted) {
  struct Search {
    const std::function<bool(HWND)>* wanted;
    HWND found;
  } search{&wanted, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lParam);
        if (!IsWindowVisible(hwnd) || !(*s->wanted)(hwnd)) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Whether `hwnd` is of the dialog manager's class (a dialog or a message
// box).
inline bool IsDialogClass(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return std::wcscmp(name, L"#32770") == 0;
}

// A voice archive of `clips` Ogg clips of 16 bytes, each its own, written
// into `dir` as Voice_test.dat; its path.
inline std::string VoiceArchive(const qm::test::TempDir& dir, int clips) {
  VoiceArchiveBuilder builder;
  for (int i = 0; i < clips; ++i) {
    std::vector<std::uint8_t> clip = {'O', 'g', 'g', 'S'};
    for (int k = 0; k < 12; ++k) clip.push_back(static_cast<std::uint8_t>(i + k));
    builder.AddClip(std::move(clip));
  }
  const std::string path = PathToUtf8(dir / "Voice_test.dat");
  EXPECT_TRUE(builder.Build().WriteTo(path));
  return path;
}

}  // namespace qm::win::test
