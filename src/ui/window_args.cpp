/*
 * Turns the words of the command line into one WindowArgs: open a window, answer with help or
 * version text, or refuse with a message. The words before the first "--" go through the CLI11
 * parser, those after it straight into the list of names. The parser's own errors end the call at
 * once; leftover words and a second archive are turned away afterwards, so that the message can
 * quote the word.
 */
#include "ui/window_args.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>

#include "base/language.h"
#include "quillmoor_version.h"
#include "ui/ui_texts.h"

namespace qm::ui {

WindowArgs ParseWindowArgs(const std::vector<std::string>& args) {
  WindowArgs parsed;
  std::string archive;
  std::vector<std::string> demo;

  CLI::App app{kArgsAbout, kWindowProgram};
  app.set_version_flag("--version", std::string(kWindowProgram) + " " + QM_VERSION_TEXT);
  app.footer(kArgsFooter);
  // A path such as /data/Voice.dat is a name on Windows too.
  app.allow_windows_style_options(false);
  app.add_option("ARCHIVE", archive, kArgsArchive)->option_text("FILE");
  app.add_flag("--browse", parsed.browse, kArgsBrowse);
  app.add_option("--lang", parsed.language, kArgsLang)
      ->check(CLI::IsMember(LanguageCodes()))
      ->option_text("LANG");
  // Words nobody takes are refused below, by name.
  app.allow_extras();
  app.add_option("--demo-script", demo)->expected(3)->group("");

  // Every word after the first "--" is a name; the parser sees only those
  // before it, last to first.
  const auto separator = std::find(args.begin(), args.end(), std::string("--"));
  // CLI11 takes a vector from its back, so {"--lang", "en", "a.dat"} is handed over as {"a.dat",
  // "en", "--lang"}. Without a "--" the separator is args.end() and all words go in.
  std::vector<std::string> words(std::make_reverse_iterator(separator), args.rend());
  std::vector<std::string> names;
  if (separator != args.end()) names.assign(separator + 1, args.end());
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
  std::string mistake;
  if (const std::vector<std::string> rest = app.remaining(); !rest.empty()) {
    const std::string& word = rest.front();
    // A lone "-" counts as a name, hence the size test.
    mistake = word.size() > 1 && word[0] == '-'
                  ? kArgsUnknownOption + ("\"" + word + "\"")
                  : kArgsOneArchive + (" (\"" + word + "\" is a second)");
  }
  // The archive from before "--" goes first, so names[1] is the surplus one in the message.
  if (!archive.empty()) names.insert(names.begin(), archive);
  if (mistake.empty() && names.size() > 1) {
    mistake = kArgsOneArchive + (" (\"" + names[1] + "\" is a second)");
  }
  if (!mistake.empty()) {
    parsed.action = WindowArgs::Action::Refuse;
    parsed.text = std::string(kWindowProgram) + ": " + mistake + kArgsSeeHelp + "\n";
    return parsed;
  }
  if (!names.empty()) parsed.source = names.front();
  if (demo.size() == 3) parsed.demo = DemoPaths{demo[0], demo[1], demo[2]};
  return parsed;
}

}  // namespace qm::ui
