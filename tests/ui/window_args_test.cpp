// The window's own command line: what opens the window, what is answered
// without it, and what is refused.
#include "ui/window_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmoor_version.h"

namespace qm::ui {
namespace {

using Action = WindowArgs::Action;

// Each row goes through ParseWindowArgs alone, so a failure is traced by its source text. The
// later blocks repeat the check for --browse and for the demo option, which set further fields of
// the same result.
TEST(WindowArgsTest, AnArchiveOpensTheWindowWithItAsTheSourceWhateverItBeginsWith) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
  };
  // No arguments at all still open the window, with an empty source. Backslashes, a leading slash
  // and non-ASCII names must come back unchanged. After "--" a leading dash no longer marks an
  // option, so "--help" there is a file name and not a request for help.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"Voice_sample.dat"}, "Voice_sample.dat"},
      {{"/data/game/Voice 日本.dat"}, "/data/game/Voice 日本.dat"},
      {{"C:\\Games\\Arch0.dat"}, "C:\\Games\\Arch0.dat"},
      {{"\\\\server\\share\\Arch0.dat"}, "\\\\server\\share\\Arch0.dat"},
      {{"--", "-Voice.dat"}, "-Voice.dat"},
      {{"--", "--help"}, "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const WindowArgs parsed = ParseWindowArgs(c.args);
    // A refused command line carries its reason in text, so a failure here prints why.
    EXPECT_EQ(parsed.action, Action::Open) << parsed.text;
    EXPECT_EQ(parsed.source, c.source);
    EXPECT_FALSE(parsed.demo.has_value());
    EXPECT_FALSE(parsed.browse);
  }
  // --browse opens the workbench, on the archive wherever it stands, or
  // empty; a name after "--" is never the flag.
  const std::vector<std::pair<std::vector<std::string>, std::string>> browse = {
      {{"--browse", "Arch0.dat"}, "Arch0.dat"},
      {{"Arch0.dat", "--browse"}, "Arch0.dat"},
      {{"--browse"}, ""},
      {{"--browse", "--", "--browse"}, "--browse"},
  };
  // In the last row the first --browse sets the flag, "--" ends the options, and the second
  // --browse becomes the source.
  for (const auto& [args, source] : browse) {
    const WindowArgs parsed = ParseWindowArgs(args);
    EXPECT_EQ(parsed.action, Action::Open) << parsed.text;
    EXPECT_TRUE(parsed.browse);
    EXPECT_EQ(parsed.source, source);
  }
  const WindowArgs demo = ParseWindowArgs({"--demo-script", "/a/Voice.dat", "/out", "/shots"});
  // An assertion that ends the test, because the lines below dereference the optional.
  ASSERT_TRUE(demo.demo.has_value());
  EXPECT_EQ(demo.demo->source, "/a/Voice.dat");
  EXPECT_EQ(demo.demo->destination, "/out");
  EXPECT_EQ(demo.demo->shotDir, "/shots");
}

TEST(WindowArgsTest, HelpAndVersionAreAnsweredAndMistakesRefusedWithTheReason) {
  const WindowArgs version = ParseWindowArgs({"--version"});
  EXPECT_EQ(version.action, Action::Answer);
  EXPECT_EQ(version.text, std::string("quillmoor-converter ") + QM_VERSION_TEXT + "\n");

  // Help is answered even when an archive name comes before it.
  const WindowArgs help = ParseWindowArgs({"Voice.dat", "--help"});
  EXPECT_EQ(help.action, Action::Answer);
  EXPECT_NE(help.text.find("quillmoor-converter"), std::string::npos) << help.text;
  EXPECT_NE(help.text.find("--version"), std::string::npos) << help.text;
  EXPECT_NE(help.text.find("ARCHIVE"), std::string::npos) << help.text;
  EXPECT_NE(help.text.find("--browse"), std::string::npos) << help.text;
  // The screenshot tool's option is not offered.
  EXPECT_EQ(help.text.find("demo"), std::string::npos) << help.text;

  struct Case {
    std::vector<std::string> args;
    std::string names;  // what the message must name
  };
  // In the fifth row "--" turns --browse into the first name, so Arch0.dat is the second; in the
  // last row --browse stays a flag, and Voice.dat is the first name.
  const std::vector<Case> refused = {
      {{"--brows", "Arch0.dat"}, "unknown option \"--brows\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"Voice.dat", "Arch0.dat"}, "\"Arch0.dat\" is a second"},
      {{"Voice.dat", "--", "Arch0.dat"}, "\"Arch0.dat\" is a second"},
      {{"--", "--browse", "Arch0.dat"}, "\"Arch0.dat\" is a second"},
      {{"--browse", "Voice.dat", "Arch0.dat"}, "\"Arch0.dat\" is a second"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.names);
    const WindowArgs parsed = ParseWindowArgs(c.args);
    EXPECT_EQ(parsed.action, Action::Refuse);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with the program's name.
    EXPECT_EQ(parsed.text.rfind("quillmoor-converter: ", 0), 0u) << parsed.text;
    EXPECT_NE(parsed.text.find(c.names), std::string::npos) << parsed.text;
    EXPECT_NE(parsed.text.find("--help"), std::string::npos) << parsed.text;
  }
}

}  // namespace
}  // namespace qm::ui
