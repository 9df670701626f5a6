#include "ui/window_args.h"

#include <CLI/CLI.hpp>

#include "quillmoor_version.h"
#include "ui/ui_texts.h"

namespace qm::ui {

WindowArgs ParseWindowArgs(const std::vector<std::string>& args) {
  WindowArgs parsed;
  std::vector<std::string> archives;
  std::vector<std::string> demo;

  CLI::App app{kArgsAbout, kWindowProgram};
  app.set_version_flag("--version", std::string(kWindowProgram) + " " + QM_VERSION_TEXT);
  app.footer(kArgsFooter);
  // A path such as /data/Voice.dat is a name on Windows too.
  app.allow_windows_style_options(false);
  app.add_option("ARCHIVE", archives, kArgsArchive)->option_text("FILE");
  app.add_option("--demo-script", demo)->expected(3)->group("");

  // The parser takes its words last to first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    parsed.action = WindowArgs::Action::Answer;
    parsed.text = app.help();
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.action = WindowArgs::Action::Answer;
    parsed.text = std::string(kWindowProgram) + " " + QM_VERSION_TEXT + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.action = WindowArgs::Action::Refuse;
    parsed.text = std::string(kWindowProgram) + ": " + error.what() + kArgsSeeHelp + "\n";
    return parsed;
  }
  if (archives.size() > 1) {
    parsed.action = WindowArgs::Action::Refuse;
    parsed.text = std::string(kWindowProgram) + ": " + kArgsOneArchive + " ('" + archives[1] +
                  "' is a second)" + kArgsSeeHelp + "\n";
    return parsed;
  }
  if (!archives.empty()) parsed.source = archives.front();
  if (demo.size() == 3) parsed.demo = DemoPaths{demo[0], demo[1], demo[2]};
  return parsed;
}

}  // namespace qm::ui
