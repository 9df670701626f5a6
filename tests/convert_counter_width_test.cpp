// The counter `quillmoor convert` draws in place stays within the row of a
// narrow terminal, so that no redraw leaves a wrapped row behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

// What was drawn in place: the texts after each erase that no newline ends
// (a line printed between two draws ends with one).
std::vector<std::string> CounterDraws(const std::string& out) {
  const std::string erase = "\r\x1b[K";
  std::vector<std::string> draws;
  for (std::size_t at = out.find(erase); at != std::string::npos;) {
    const std::size_t from = at + erase.size();
    const std::size_t next = out.find(erase, from);
    const std::string piece = out.substr(from, next == std::string::npos ? next : next - from);
    if (!piece.empty() && piece.find('\n') == std::string::npos) draws.push_back(piece);
    at = next;
  }
  return draws;
}

TEST(ConvertCounterWidthTest, TheCounterIsCutToTheTerminalsWidth) {
  std::string why;
  if (!test::CanUseTerminal(why)) GTEST_SKIP() << why;
  TempDir dir;
  const std::string longName = "Voice_a_long_name_of_a_voice_archive_from_the_game.dat";
  const std::string wideName = "Voice_日本語の名前の長いアーカイブです.dat";
  test::WriteVoice(dir / longName, 3000);
  test::WriteVoice(dir / wideName, 3000);
  struct Case {
    const char* name;
    std::string archive;
    int terminalColumns;  // 0: the terminal does not say
    const char* columnsVariable;
    std::size_t width;   // 0: not cut
    std::string begins;  // what every draw begins with
  };
  const std::vector<Case> cases = {
      {"the terminal's width", longName, 50, "COLUMNS=200", 50, "..."},
      {"East Asian name", wideName, 50, "COLUMNS", 50, "..."},
      {"COLUMNS where the terminal does not say", longName, 0, "COLUMNS=40", 40, "..."},
      {"so narrow that the counter's end goes", longName, 12, "COLUMNS", 12, "...e.dat"},
      {"width unknown", longName, 0, "COLUMNS", 0, longName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProcessOptions options;
    options.terminal = true;
    options.terminalColumns = c.terminalColumns;
    options.mergeErr = true;
    options.environment = {"TERM=xterm", c.columnsVariable};
    const auto run = test::RunCli({"convert", c.archive, "-o", "out", "-q"}, dir.path(), options);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> draws = CounterDraws(run.out);
    ASSERT_FALSE(draws.empty()) << run.out;
    std::size_t widest = 0;
    for (const std::string& draw : draws) {
      widest = std::max(widest, test::ColumnsOf(draw));
      EXPECT_TRUE(draw.starts_with(c.begins)) << draw;
      // At 40 columns and more the count stays whole where the bar is.
      if (c.width >= 40 && test::Contains(draw, "[")) {
        EXPECT_TRUE(test::Contains(draw, "/3000")) << draw;
      }
    }
    if (c.width > 0) {
      // The last column stays free: a console wraps as soon as it is written.
      EXPECT_LE(widest, c.width - 1);
    } else {
      EXPECT_GT(widest, 50u);
    }
  }
}

}  // namespace
}  // namespace qm
