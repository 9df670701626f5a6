// quillmoor-converter.exe: the window. It takes no arguments; the hidden
// option --demo-script SOURCE FOLDER SHOTDIR runs a scripted session that
// saves pictures of the window (tools/screenshot.sh).
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ui/dialog_controller.h"
#include "win/converter_window.h"
#include "win/win_text.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The shell's folder browser needs a single-threaded apartment.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::optional<qm::win::DemoScript> demo;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i + 3 < argc; ++i) {
      if (std::wstring(argv[i]) == L"--demo-script") {
        demo = qm::win::DemoScript{qm::win::Narrow(argv[i + 1]), qm::win::Narrow(argv[i + 2]),
                                   qm::win::Narrow(argv[i + 3])};
        break;
      }
    }
    LocalFree(argv);
  }

  const int status = qm::win::RunMainDialog(demo);
  if (SUCCEEDED(apartment)) CoUninitialize();
  if (qm::ui::DialogController::LiveWorkers() > 0) {
    // A conversion thread that outlived its window still uses process-wide
    // decoder state; end the process without running static destructors
    // under it.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
