// The window's own command line, the same for every window:
//   quillmoor-converter [--lang LANG] [ARCHIVE]  opens the window, ARCHIVE as the source
//   quillmoor-converter --browse [ARCHIVE]       opens the workbench on ARCHIVE
//   quillmoor-converter --help|--version  answers without opening it
// and the hidden --demo-script SOURCE FOLDER SHOTDIR of the screenshot tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::ui {

inline constexpr char kWindowProgram[] = "quillmoor-converter";
// The status of a command line the window cannot take, as the command
// line's own.
inline constexpr int kWindowExitUsage = 64;

struct DemoPaths {
  std::string source;
  std::string destination;
  std::string shotDir;
};

struct WindowArgs {
  enum class Action { Open, Answer, Refuse };
  Action action = Action::Open;
  // Open: the archive to show as the source ("" for none) and the scripted
  // session, if asked for.
  std::string source;
  std::optional<DemoPaths> demo;
  // --browse: the workbench opens (on `source`) in place of the converter.
  bool browse = false;
  // --lang: a code of the catalogue, or "" for the user's language.
  std::string language;
  // Answer: the text for standard output (help or version); Refuse: the
  // message for standard error. Both end with a line end.
  std::string text;
};

// `args` are the words after the program's name, UTF-8. A word that begins
// with '/' is a name, as on every system; every word after "--" is a name.
WindowArgs ParseWindowArgs(const std::vector<std::string>& args);

}  // namespace qm::ui
