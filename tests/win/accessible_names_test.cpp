// What the Windows windows' browse buttons tell a screen reader. The names
// go to the system's accessibility annotation service, which a test
// stands in for here with a recording one registered for the window's
// thread: each button is named, in the window's language, on its own
// client object, and the names are taken back as the dialog goes. Where
// the system's own service takes annotations, a reader's question
// (AccessibleObjectFromWindow, get_accName) is asked of the window too.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <initguid.h>
#include <oleacc.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "ui/dialog_template.h"
#include "ui/recording_workbench.h"
#include "ui/ui_texts.h"
#include "ui/workbench_texts.h"
#include "win/converter_window.h"
#include "win/win_text.h"
#include "win/workbench_dialogs.h"
#include "window_driver.h"

namespace qm::win {
namespace {

using test::TextOf;
using test::WaitFor;

// One annotation asked for.
struct Annotation {
  DWORD object;
  DWORD child;
  GUID property;
  std::string text;
};

// The annotation service of a test: it records what it is asked and takes
// nothing further.
class RecordingService final : public IAccPropServices, public IClassFactory {
 public:
  std::map<HWND, Annotation> Set() const {
    const std::lock_guard lock(mutex_);
    return set_;
  }
  std::set<HWND> Cleared() const {
    const std::lock_guard lock(mutex_);
    return cleared_;
  }

  // IUnknown: the object lives as long as the test's thread.
  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IAccPropServices) {
      *out = static_cast<IAccPropServices*>(this);
    } else if (riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }

  // IClassFactory
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return QueryInterface(riid, out);
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

  // IAccPropServices: the two calls of a window's annotations.
  HRESULT WINAPI SetHwndPropStr(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property,
                                LPCWSTR text) override {
    const std::lock_guard lock(mutex_);
    set_[hwnd] = {object, child, property, Narrow(text)};
    return S_OK;
  }
  HRESULT WINAPI ClearHwndProps(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* properties,
                                int count) override {
    const std::lock_guard lock(mutex_);
    const auto it = set_.find(hwnd);
    if (it != set_.end() && object == it->second.object && child == it->second.child &&
        count == 1 && properties[0] == it->second.property) {
      cleared_.insert(hwnd);
    }
    return S_OK;
  }
  HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                               AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHwndProp(HWND, DWORD, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                   AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                    AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override {
    return E_NOTIMPL;
  }

 private:
  mutable std::mutex mutex_;
  std::map<HWND, Annotation> set_;
  std::set<HWND> cleared_;
};

// `run` on a thread of its own with COM started, as the program's window
// thread has it, and (with `service`) that service in place of the
// system's for the thread.
class WindowThread {
 public:
  WindowThread(RecordingService* service, std::function<void()> run)
      : thread_([this, service, run = std::move(run)] {
          id_.store(GetCurrentThreadId());
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
          DWORD cookie = 0;
          if (service) {
            registered_.store(SUCCEEDED(
                CoRegisterClassObject(CLSID_AccPropServices, static_cast<IClassFactory*>(service),
                                      CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
          }
          run();
          if (cookie) CoRevokeClassObject(cookie);
          CoUninitialize();
          ended_.store(true);
        }) {}
  ~WindowThread() { thread_.join(); }
  DWORD id() const { return id_.load(); }
  bool registered() const { return registered_.load(); }
  bool ended() const { return ended_.load(); }
  // The first visible dialog of the thread that holds a control `id`.
  HWND WaitDialogWith(int id) const {
    HWND found = nullptr;
    WaitFor([&] {
      found = test::FindThreadWindow(id_.load(), [id](HWND hwnd) {
        return test::IsDialogClass(hwnd) && GetDlgItem(hwnd, id) != nullptr;
      });
      return found != nullptr || ended_.load();
    });
    return found;
  }

 private:
  std::atomic<DWORD> id_{0};
  std::atomic<bool> registered_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Leaves the converter dialog as the user does: Exit, answered Yes.
void LeaveConverter(const WindowThread& window, HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  HWND box = nullptr;
  WaitFor([&] {
    box = test::FindThreadWindow(
        window.id(), [dialog](HWND hwnd) { return hwnd != dialog && test::IsDialogClass(hwnd); });
    return box != nullptr || window.ended();
  });
  if (box) PostMessageW(box, WM_COMMAND, IDYES, 0);
  EXPECT_TRUE(WaitFor([&] { return window.ended(); }));
}

struct Named {
  int id;
  const char* name;
};

// Every button of `buttons` of `dialog` named as asked, on its client
// object, its caption left as it is.
void ExpectAnnotated(const RecordingService& service, HWND dialog,
                     const std::vector<Named>& buttons, Language language) {
  const std::map<HWND, Annotation> set = service.Set();
  EXPECT_EQ(set.size(), buttons.size());
  for (const Named& b : buttons) {
    const HWND button = GetDlgItem(dialog, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(TextOf(button), Translate(kTxtChoose, language)) << b.id;
    const auto it = set.find(button);
    ASSERT_NE(it, set.end()) << b.id;
    EXPECT_EQ(it->second.object, static_cast<DWORD>(OBJID_CLIENT)) << b.id;
    EXPECT_EQ(it->second.child, static_cast<DWORD>(CHILDID_SELF)) << b.id;
    EXPECT_TRUE(it->second.property == PROPID_ACC_NAME) << b.id;
    EXPECT_EQ(it->second.text, Translate(b.name, language)) << b.id;
  }
}

std::vector<Named> ConverterButtons() {
  std::vector<Named> buttons;
  for (const ui::AccessibleName& named : ui::kAccessibleNames) {
    buttons.push_back({named.id, named.name});
  }
  return buttons;
}

class AccessibleNamesTest : public ::testing::TestWithParam<int> {
 protected:
  Language language() const { return Language{GetParam()}; }
  void SetUp() override { SetLanguage(language()); }
  void TearDown() override { SetLanguage(kSourceTexts); }
};

TEST_P(AccessibleNamesTest, ConverterDialogNamesItsBrowseButtonsAndTakesTheNamesBack) {
  RecordingService service;
  std::atomic<HWND> dialog{nullptr};
  WindowStart start;
  start.onOpen = [&](void* hwnd, PauseGate&) { dialog.store(static_cast<HWND>(hwnd)); };
  WindowThread window(&service, [&] { RunMainDialog(start); });
  ASSERT_TRUE(WaitFor([&] { return dialog.load() != nullptr || window.ended(); }));
  ASSERT_NE(dialog.load(), nullptr);
  EXPECT_TRUE(window.registered());
  const std::vector<Named> buttons = ConverterButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].id, ui::kIdBrowseSource);
  EXPECT_EQ(buttons[1].id, ui::kIdBrowseFolder);
  ExpectAnnotated(service, dialog.load(), buttons, language());
  const std::map<HWND, Annotation> set = service.Set();
  LeaveConverter(window, dialog.load());
  std::set<HWND> named;
  for (const auto& [hwnd, annotation] : set) named.insert(hwnd);
  EXPECT_EQ(service.Cleared(), named);
}

TEST_P(AccessibleNamesTest, PackDialogNamesItsBrowseButtonsAndTakesTheNamesBack) {
  RecordingService service;
  ui::test::RecordingWorkbench choosers;
  WindowThread window(&service, [&] { RunPackDialog(nullptr, ui::WbPackRequest{}, choosers); });
  const HWND pack = window.WaitDialogWith(kPackOriginal);
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(window.registered());
  ExpectAnnotated(service, pack,
                  {{kPackChooseOriginal, kWbTxtPackChooseOriginalName},
                   {kPackChooseFolder, kWbTxtPackChooseFolderName},
                   {kPackChooseOutput, kWbTxtPackChooseOutputName}},
                  language());
  const std::map<HWND, Annotation> set = service.Set();
  PostMessageW(pack, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitFor([&] { return window.ended(); }));
  std::set<HWND> named;
  for (const auto& [hwnd, annotation] : set) named.insert(hwnd);
  EXPECT_EQ(service.Cleared(), named);
}

// The source texts (Japanese) and English.
INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNamesTest,
                         ::testing::Values(kSourceTexts.index, kEnglish.index));

// What a reader is told for a window's control, through the system's own
// client object: its name, or why there is none.
std::string ReaderName(HWND control) {
  IAccessible* object = nullptr;
  const HRESULT found =
      AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                 reinterpret_cast<void**>(&object));
  if (FAILED(found) || !object) return "(no accessible object)";
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT asked = object->get_accName(self, &name);
  object->Release();
  std::string text = asked == S_OK && name ? Narrow(name) : "(no name)";
  SysFreeString(name);
  return text;
}

// Whether this system's annotation service takes a window's name: wine's
// answers E_NOTIMPL to every annotation, and its readers' objects then say
// a button's caption.
bool SystemAnnotates() {
  IAccPropServices* service = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&service)))) {
    return false;
  }
  const HWND probe = CreateWindowExW(0, L"Button", L"...", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
  const HRESULT set = service->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                              PROPID_ACC_NAME, L"probe");
  const MSAAPROPID names[] = {PROPID_ACC_NAME};
  service->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, names, 1);
  DestroyWindow(probe);
  service->Release();
  return SUCCEEDED(set);
}

TEST(AccessibleNamesReaderTest, AReaderIsToldTheConverterButtonsNames) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!SystemAnnotates()) {
    CoUninitialize();
    GTEST_SKIP() << "this system's accessibility annotation service takes no names (wine's "
                    "SetHwndPropStr answers E_NOTIMPL); the names given are checked above";
  }
  std::atomic<HWND> dialog{nullptr};
  WindowStart start;
  start.onOpen = [&](void* hwnd, PauseGate&) { dialog.store(static_cast<HWND>(hwnd)); };
  {
    WindowThread window(nullptr, [&] { RunMainDialog(start); });
    ASSERT_TRUE(WaitFor([&] { return dialog.load() != nullptr || window.ended(); }));
    ASSERT_NE(dialog.load(), nullptr);
    for (const Named& b : ConverterButtons()) {
      EXPECT_EQ(ReaderName(GetDlgItem(dialog.load(), b.id)), Translate(b.name)) << b.id;
    }
    LeaveConverter(window, dialog.load());
  }
  CoUninitialize();
}

}  // namespace
}  // namespace qm::win
