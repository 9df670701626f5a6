// The workbench's Windows window: a resizable modeless dialog built in
// memory, the entry table a virtual list view, the preview a painted pane,
// driven by the workbench's logic (ui/workbench_controller.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

// The window handle as windows.h declares it (STRICT handles), without
// bringing windows.h into every file that opens the workbench.
struct HWND__;
typedef HWND__* HWND;

namespace qm::win {

struct WorkbenchStart {
  // The archive shown as the window opens ("" for none).
  std::string archive;
  // For tests: called on the window's thread once the window is up, with
  // its handle.
  std::function<void(HWND window)> onOpen;
  // For tests: answers in place of the system's file-open dialog, folder
  // browser and file-save dialog (each given the start folder, the title
  // or the suggested name); an empty one leaves the system's.
  std::function<std::optional<std::string>(const std::string&)> chooseFile;
  std::function<std::optional<std::string>(const std::string&)> chooseFolder;
  std::function<std::optional<std::string>(const std::string&)> chooseSaveFile;
  // For tests: in place of the system's program or file manager.
  std::function<bool(const std::string&)> openWithSystem;
  // The screenshot session: once the archive's rows are read, the first
  // picture is selected and previewed, and a picture of the window is saved
  // as `shot` (a PNG); then the window closes. Empty: no session.
  std::string shot;
};

// Opens the workbench owned by `owner` (nullptr: a window of its own, as
// --browse opens it) and runs it until it closes; meanwhile the owner's
// messages are handled too, its keyboard navigation included, and the
// window closes when the owner goes. A call while a workbench is open
// brings that one to the front and opens `archive` in it. Returns 0, or 1
// when a screenshot session did not save its picture.
int OpenWorkbenchWindow(HWND owner, const std::string& archive);
int RunWorkbenchWindow(HWND owner, const WorkbenchStart& start);

}  // namespace qm::win
