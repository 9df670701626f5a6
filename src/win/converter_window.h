// The main dialog's Windows window: the template built from the one control
// table, one dialog procedure handing each message to a small handler, and
// the view the dialog logic drives.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/pause_gate.h"

namespace qm::win {

// A scripted session for screenshots: fills the paths, then drives the
// window with keys only (convert, pause, resume, the result box, the exit
// question), and saves a picture of the screen around the window at each
// step into `shotDir`.
struct DemoScript {
  std::string source;
  std::string destination;
  std::string shotDir;
};

struct WindowStart {
  // Shown in the source edit as the window opens (the command line's
  // archive).
  std::string source;
  std::optional<DemoScript> demo;
  // For tests: called on the window's thread once the dialog is up, with
  // its window handle and the pause gate of its conversions.
  std::function<void(void* dialog, PauseGate& gate)> onOpen;
};

// Runs the dialog modally until it closes. Returns 0, or with a script 1
// when a picture could not be saved or the script did not finish.
int RunMainDialog(const WindowStart& start);

}  // namespace qm::win
