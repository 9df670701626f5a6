// The main dialog's Windows window: the template built from the one control
// table, one dialog procedure handing each message to a small handler, and
// the view the dialog logic drives.
#pragma once

#include <optional>
#include <string>

namespace qm::win {

// A scripted session for screenshots: fills the paths, converts, pauses,
// resumes, answers the result box and the exit question, and saves a
// picture of the screen around the window at each step into `shotDir`.
struct DemoScript {
  std::string source;
  std::string destination;
  std::string shotDir;
};

// Runs the dialog modally until it closes. Returns 0, or with a script 1
// when a picture could not be saved or the script did not finish.
int RunMainDialog(const std::optional<DemoScript>& demo);

}  // namespace qm::win
