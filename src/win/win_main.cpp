// quillmoor-converter.exe: the window. Its command line is the window's own
// (ui/window_args.h): an archive to show as the source, --browse ARCHIVE for
// the workbench alone, --help, --version; the hidden --demo-script SOURCE
// FOLDER SHOTDIR runs a scripted session that saves pictures of the window
// (tools/screenshot.sh), with --browse one of the workbench.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/dialog_controller.h"
#include "ui/window_args.h"
#include "win/converter_window.h"
#include "win/win_text.h"
#include "win/workbench_window.h"

namespace {

bool Usable(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A window program has no console of its own. The answer to --help or
// --version (or the complaint about a wrong command line) goes to standard
// output or error when the program was given them (redirected to a file or
// a pipe); else to the console of the program that started it (a command
// prompt), which it joins; else, started from Explorer or a shortcut, into
// a message box.
void Tell(const std::string& text, bool complaint) {
  HANDLE out = GetStdHandle(complaint ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  HANDLE console = nullptr;
  if (!Usable(out) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    out = console;
  }
  DWORD mode = 0;
  DWORD written = 0;
  if (Usable(out) && GetConsoleMode(out, &mode)) {
    const std::wstring wide = qm::win::Widen(text);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else if (Usable(out)) {
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    MessageBoxW(nullptr, qm::win::Widen(text).c_str(),
                qm::win::Widen(qm::ui::kWindowProgram).c_str(),
                complaint ? MB_ICONWARNING : MB_ICONINFORMATION);
  }
  if (console && console != INVALID_HANDLE_VALUE) CloseHandle(console);
}

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(qm::win::Narrow(argv[i]));
    LocalFree(argv);
  }
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const qm::ui::WindowArgs args = qm::ui::ParseWindowArgs(Arguments());
  if (args.action == qm::ui::WindowArgs::Action::Answer) {
    Tell(args.text, false);
    return 0;
  }
  if (args.action == qm::ui::WindowArgs::Action::Refuse) {
    Tell(args.text, true);
    return qm::ui::kWindowExitUsage;
  }

  qm::SetLanguage(qm::ChooseLanguage(args.language));
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The shell's folder browser needs a single-threaded apartment.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  int status = 0;
  if (args.browse) {
    // The workbench alone; with the scripted session, on its source, saving
    // one picture of the window.
    qm::win::WorkbenchStart start;
    start.archive = args.source;
    if (args.demo) {
      if (start.archive.empty()) start.archive = args.demo->source;
      start.shot = args.demo->shotDir + "\\workbench.png";
    }
    status = qm::win::RunWorkbenchWindow(nullptr, start);
  } else {
    qm::win::WindowStart start;
    start.source = args.source;
    if (args.demo) {
      start.demo =
          qm::win::DemoScript{args.demo->source, args.demo->destination, args.demo->shotDir};
    }
    status = qm::win::RunMainDialog(start);
  }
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
