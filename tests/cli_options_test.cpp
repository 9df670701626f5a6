// The command line as scripts rely on it, through the real `quillmoor`:
// each bad command line refused in one sentence of its own, the last of a
// repeated option counting, names after "--" kept as given, a standard
// output that cannot be written, and the help of each command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

using test::Contains;
using test::FilesIn;
using test::RunCli;
using test::WriteVoice;

// Counts hits by searching again from one character after the last one, so overlapping hits count
// too: "aa" is found twice in "aaa". An empty part does not loop for ever, because find gives npos
// once the start lies past the end of the text.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The copyright line --version gives: the year and holder of LICENSE.
std::string CopyrightLine() {
  std::ifstream license(fs::path(QM_SOURCE_DIR) / "LICENSE");
  const std::string prefix = "Copyright (c) ";
  for (std::string line; std::getline(license, line);) {
    if (line.starts_with(prefix)) return "Copyright (C) " + line.substr(prefix.size()) + "\n";
  }
  // Reached also when LICENSE cannot be opened, since getline then fails at once. An empty string
  // here would weaken the --version row to its license line alone; these words make that row fail
  // instead.
  return "no copyright line in LICENSE";
}

// The widest line of a text, in characters.
std::size_t WidestLine(const std::string& text) {
  std::size_t widest = 0, width = 0;
  for (const char c : text) {
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
    } else if ((c & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over, so a character
      // counts once however many bytes it takes. For example, 変 is E5 A4 89: E5 is counted, A4 and
      // 89 are not, and the width grows by 1.
      ++width;
    }
  }
  // The last line may have no line end, in which case its width has not yet been compared in the
  // loop.
  return std::max(widest, width);
}

// Runs a table of command lines in one shared folder. The refused rows name "out" or "Voice_n.dat"
// as their output and the rows that get as far as running use o1, o3 and o4, so one look at the
// end shows whether a refused command wrote something. Keep those names apart when adding rows.
TEST(CliOptionsTest, BadCommandLinesAreOneSentenceAndNamesAfterTheSeparatorStayAsGiven) {
  TempDir dir;
  WriteVoice(dir / "Voice1.dat", 1);
  // A real archive under a folder whose name begins with a dash, so that the list row after "--"
  // can succeed and does not merely fail in a different way.
  fs::create_directory(dir / "-x");
  WriteVoice(dir / "-x/Voice1.dat", 1);
  // The replacements folder has to exist, or the pack rows about other mistakes could be refused
  // for a missing folder instead.
  fs::create_directory(dir / "edit");
  const std::string stdinRefused =
      "archives cannot be read from standard input (they are read at fixed positions)";
  struct Row {
    std::vector<std::string> args;
    int status;
    // Looked for with Contains even when it is empty, so an empty part here asks nothing of
    // standard error. That differs from out below, where empty is a claim of its own.
    std::string err;  // a part of standard error
    std::string out;  // a part of standard output; empty: nothing on it
  };
  const std::vector<Row> rows = {
      // Values, each checked against what its option takes.
      {{"convert", "Voice1.dat", "-o", "out", "--level", "abc"},
       64,
       "quillmoor: --level must be a whole number from 0 to 9, not \"abc\" (see 'quillmoor "
       "convert --help')\n",
       ""},
      {{"convert", "Voice1.dat", "-o", "out", "--level=10"},
       64,
       "--level must be a whole number from 0 to 9, not \"10\"",
       ""},
      {{"convert", "Voice1.dat", "-o", "out", "--format", "jpg"},
       64,
       "--format takes png, bmp or png-alpha, not \"jpg\"",
       ""},
      {{"convert", "Voice1.dat", "-o", "out", "-j", "many"},
       64,
       "--jobs must be a whole number from 1 to 1024, not \"many\"",
       ""},
      {{"pack", "Voice1.dat", "edit", "-o", "Voice_n.dat", "--max-memory", "0"},
       64,
       "--max-memory must be a whole number of MiB from 1 to 1048576, not \"0\" (see "
       "'quillmoor pack --help')",
       ""},
      {{"convert", "Voice1.dat", "-o"}, 64, "-o needs a value (DIR)", ""},
      {{"convert", "Voice1.dat", "-o", "out", "--merge=yes"},
       64,
       "--merge takes no value, not \"yes\"",
       ""},
      // What is missing or too much.
      {{"convert"}, 64, "convert needs at least one archive", ""},
      {{"list", "--json"}, 64, "list needs at least one archive", ""},
      {{"convert", "Voice1.dat"}, 64, "convert needs -o DIR, the folder to write into", ""},
      {{"pack", "Voice1.dat"},
       64,
       "pack needs the REPLACEMENTS_DIR folder after the ORIGINAL archive \"Voice1.dat\"",
       ""},
      {{"pack", "Voice1.dat", "edit", "extra", "-o", "Voice_n.dat"},
       64,
       "\"extra\" is one name too many",
       ""},
      {{"pack", "Voice1.dat", "nowhere", "-o", "Voice_n.dat"},
       64,
       "REPLACEMENTS_DIR \"nowhere\" does not exist",
       ""},
      {{"list", "Voice1.dat", "--bogus"}, 64, "list has no option \"--bogus\"", ""},
      {{"help", "unpack"},
       64,
       "quillmoor: unknown command \"unpack\": use convert, list, pack or help (see 'quillmoor "
       "--help')\n",
       ""},
      // Standard input is no archive, wherever "-" stands.
      {{"convert", "-", "-o", "out"}, 64, stdinRefused, ""},
      {{"list", "--", "-"}, 64, stdinRefused, ""},
      {{"pack", "-", "edit", "-o", "Voice_n.dat"}, 64, stdinRefused, ""},
      // After "--" every word is a name, shown as given.
      {{"convert", "-o", "o1", "--", "-x.dat"},
       1,
       "quillmoor: -x.dat: No such file or directory\n",
       "変換元ファイルを開けませんでした。\n"},
      {{"convert", "--", "Voice1.dat", "-o", "o2"}, 64, "convert needs -o DIR", ""},
      {{"list", "--", "--json"}, 1, "quillmoor: --json: No such file or directory\n", ""},
      {{"list", "--json", "--", "-x/Voice1.dat"}, 0, "", "\"path\": \"-x/Voice1.dat\""},
      // A repeated option, and the two counter switches, are no mistake.
      {{"convert", "Voice1.dat", "-o", "o3", "--level", "3", "--level", "4"},
       0,
       "quillmoor: Voice1.dat: 1 written, 0 failed, 0 skipped\n",
       "を出力しました\n"},
      {{"convert", "Voice1.dat", "-o", "o4", "--progress", "--no-progress", "-q"}, 0, "", ""},
      {{"--version"},
       0,
       "",
       CopyrightLine() + "License: MIT <https://opensource.org/licenses/MIT>\n"},
      {{"help", "convert"}, 0, "", "Usage: quillmoor convert ARCHIVE... -o DIR [OPTIONS]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const test::ProcessRun run = RunCli(row.args, dir.path());
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_TRUE(Contains(run.err, row.err)) << run.err;
    // An empty part would be found in whatever was printed, so the rows that expect silence need
    // an exact comparison.
    if (row.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_TRUE(Contains(run.out, row.out)) << run.out;
    }
    // The checks below are about refusals. Rows with status 0 or 1 may print a summary or a
    // diagnostic that carries no hint.
    if (row.status != 64) continue;
    // One line in the program's own words, then the hint.
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("quillmoor: ")) << run.err;
    // Matches the general hint 'quillmoor --help' as well as the one for a command, such as
    // 'quillmoor convert --help', because both end in the same characters.
    EXPECT_TRUE(run.err.ends_with(" --help')\n")) << run.err;
    // Wording that must not show through in a refusal. The match depends on case: "Value" is
    // barred while "-o needs a value (DIR)" is fine, and "convert:" would be a command name put
    // before the message.
    for (const char* jargon : {"required", "Value", "range", "TEXT", "At Most", "convert:"}) {
      EXPECT_FALSE(Contains(run.err, jargon)) << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "Voice_n.dat"));
}

// Gives options twice with values whose effects can be told apart on disk or on standard error.
// Each check looks for the effect of the last value, and where the first one would leave a trace,
// for the absence of that.
TEST(CliOptionsTest, TheLastOfARepeatedOptionCounts) {
  TempDir dir;
  // A smooth gradient, which compresses well at level 9 and not at all at 0.
  Image32 picture(64, 64);
  // Makes runs of 64 equal bytes: bytes 0 to 63 are 0, bytes 64 to 127 are 1, and so on. Such runs
  // are what lets the two compression levels give clearly different sizes.
  for (std::size_t i = 0; i < picture.byteSize(); ++i) {
    picture.pixels()[i] = static_cast<std::uint8_t>(i / 64);
  }
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Compressed(EncodeCF(picture))});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));

  // Three options are repeated in one run: the folder, the level and the format. Had the first
  // values counted, the result would be an uncompressed bmp in "a".
  const test::ProcessRun nine =
      RunCli({"convert", "Arch1.dat", "-o", "a", "-o", "nine", "--level", "0", "--level", "9",
              "--format", "bmp", "--format", "png", "-q"},
             dir.path());
  ASSERT_EQ(nine.status, 0) << nine.err;
  EXPECT_FALSE(fs::exists(dir / "a"));
  const std::vector<std::string> files = FilesIn(dir / "nine");
  // Has to stop the test on failure, because files[0] is read from here on.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".png")) << files[0];
  // The levels in the opposite order. No format is given, so the default has to produce the same
  // .png name as the first run for the size comparison to find its file.
  const test::ProcessRun zero = RunCli(
      {"convert", "Arch1.dat", "-o", "zero", "--level", "9", "--level", "0", "-q"}, dir.path());
  ASSERT_EQ(zero.status, 0) << zero.err;
  // Had the first level counted, "nine" would be packed at 0 and "zero" at 9, and the comparison
  // would come out the other way round.
  EXPECT_LT(fs::file_size(dir / "nine" / files[0]), fs::file_size(dir / "zero" / files[0]));

  // Of --progress and --no-progress the last one counts: with it last, the
  // counter is drawn on standard error, around the summary line.
  WriteVoice(dir / "Voice1.dat", 200);
  const std::string summary = "quillmoor: Voice1.dat: 200 written, 0 failed, 0 skipped\n";
  const test::ProcessRun hidden =
      RunCli({"convert", "Voice1.dat", "-o", "p1", "--progress", "--no-progress"}, dir.path());
  EXPECT_EQ(hidden.status, 0);
  // Exact equality, so a single character of a counter before or after the summary would fail
  // here.
  EXPECT_EQ(hidden.err, summary);
  const test::ProcessRun shown =
      RunCli({"convert", "Voice1.dat", "-o", "p2", "--no-progress", "--progress"}, dir.path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(Contains(shown.err, summary)) << shown.err;
  // The summary was found above, so extra length can only come from something drawn in addition to
  // it.
  EXPECT_GT(shown.err.size(), summary.size()) << "no counter drawn";

  // pack's output and report.
  const VoiceArchiveBuilder voice = WriteVoice(dir / "Voice_a.dat", 1);
  fs::create_directory(dir / "edit");
  // The replacement is named like the clip it stands for, which is why the builder was kept. The
  // stream is a temporary that ends with this statement, so the file is closed and complete before
  // pack runs.
  std::ofstream(dir / "edit" / test::ClipName(voice, 0), std::ios::binary) << "RIFFedited";
  const test::ProcessRun pack =
      RunCli({"pack", "Voice_a.dat", "edit", "-o", "Voice_1.dat", "-o", "Voice_2.dat", "--report",
              "r1.json", "--report", "r2.json"},
             dir.path());
  EXPECT_EQ(pack.status, 0) << pack.err;
  // The first -o and the first --report must leave nothing behind, not even a file that is later
  // given up in favour of the second.
  EXPECT_FALSE(fs::exists(dir / "Voice_1.dat"));
  EXPECT_FALSE(fs::exists(dir / "r1.json"));
  EXPECT_TRUE(fs::exists(dir / "Voice_2.dat"));
  EXPECT_TRUE(fs::exists(dir / "r2.json"));
}

// A full disk under standard output ("> /dev/full").
TEST(CliOptionsTest, AFullStandardOutputFailsEveryCommandWithOneDiagnostic) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#endif
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  WriteVoice(dir / "Voice1.dat", 3);
  WriteVoice(dir / "Voice2.dat", 3);
  test::ProcessOptions full;
  full.outFile = "/dev/full";
  const std::string diagnostic =
      "quillmoor: cannot write to standard output: No space left on device\n";
  // Covers help and version texts, both forms of list, and a conversion. The conversion has two
  // archives so that the check after the loop can see whether the second was started.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"--version"},
      {"help", "list"},
      {"pack", "--help"},
      {"list", "Voice1.dat"},
      {"list", "--json", "Voice1.dat"},
      {"convert", "Voice1.dat", "Voice2.dat", "-o", "out"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    const test::ProcessRun run = RunCli(args, dir.path(), full);
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(Count(run.err, diagnostic), 1u) << run.err;
    // Together with the count of one, this asks that the diagnostic comes once and comes last.
    // Other lines, such as a summary from convert, may stand before it.
    EXPECT_TRUE(run.err.ends_with(diagnostic)) << run.err;
  }
  // The conversion stopped with its first archive: nobody reads the log.
  EXPECT_FALSE(fs::exists(dir / "out/Voice2"));
  // --quiet writes nothing there, so nothing fails.
  const test::ProcessRun quiet =
      RunCli({"convert", "Voice1.dat", "-o", "q", "--quiet"}, dir.path(), full);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(FilesIn(dir / "q").size(), 3u);
}

// "| head" that has ended: the command stops as on any failed write,
// finishing what it has in hand, and says nothing about it.
TEST(CliOptionsTest, AClosedPipeStopsTheCommandCleanlyAndQuietlyWith141) {
  TempDir dir;
  WriteVoice(dir / "Voice1.dat", 3);
  WriteVoice(dir / "Voice2.dat", 3);
  test::ProcessOptions closed;
  closed.outClosed = true;
  const test::ProcessRun convert =
      RunCli({"convert", "Voice1.dat", "Voice2.dat", "-o", "out"}, dir.path(), closed);
  // 141 is 128 + 13, the status a shell shows for a process ended by SIGPIPE. Here the program has
  // to return it itself, as the checks below show that it went on to finish its work.
  EXPECT_EQ(convert.status, 141);
  // A closed pipe is told apart from a full disk, where the same kind of failed write is reported
  // with "cannot write to standard output".
  EXPECT_FALSE(Contains(convert.err, "standard output")) << convert.err;
  // Not killed on the way: the archive's summary came, nothing is left
  // under a temporary name, and the next archive never started.
  EXPECT_TRUE(convert.err.starts_with("quillmoor: Voice1.dat: ")) << convert.err;
  for (const std::string& name : FilesIn(dir / "out/Voice1")) {
    EXPECT_FALSE(name.starts_with(".")) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "out/Voice2"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "Voice1.dat"}, std::vector<std::string>{"--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const test::ProcessRun run = RunCli(args, dir.path(), closed);
    EXPECT_EQ(run.status, 141);
    // These two have no summary to give, so standard error can be compared with nothing at all,
    // which was not possible for convert.
    EXPECT_EQ(run.err, "");
  }
}

// Holds the help of the three commands against a table: what must appear, what belongs to another
// command and must not, and which exit statuses are explained. A new option needs an entry in own,
// and one in foreign for the commands that lack it.
TEST(CliOptionsTest, EachCommandsHelpShowsOnlyItsOwnOptionsAndExitStatuses) {
  TempDir dir;
  struct Help {
    std::string command;
    std::string usage;
    std::vector<std::string> own, foreign;
    std::vector<std::string> statuses, otherStatuses;
  };
  const std::vector<Help> helps = {
      {"convert",
       "Usage: quillmoor convert ARCHIVE... -o DIR [OPTIONS]\n",
       {"ARCHIVE...", "-o, --output DIR", "--level 0-9", "--skip-existing", "--no-progress"},
       {"--allow-resize", "--skip-refused", "--report"},
       {"0", "1", "2", "64", "74", "130", "141", "143"},
       {}},
      {"list",
       "Usage: quillmoor list ARCHIVE... [OPTIONS]\n",
       {"ARCHIVE...", "--json"},
       {"--output", "--level", "--merge", "--allow-resize", "every file was written"},
       {"0", "1", "64", "74", "130", "141", "143"},
       {"2"}},
      {"pack",
       "Usage: quillmoor pack ORIGINAL REPLACEMENTS_DIR -o NEW_ARCHIVE [OPTIONS]\n",
       {"REPLACEMENTS_DIR", "--allow-resize", "--skip-refused", "--report FILE"},
       {"--merge", "--skip-existing", "--level", "--json"},
       {"0", "1", "2", "64", "130", "143"},
       {}},
  };
  for (const Help& h : helps) {
    SCOPED_TRACE(h.command);
    const test::ProcessRun run = RunCli({h.command, "--help"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Both ways of asking for help must give the same text, so the checks below need to look at
    // one of them only.
    EXPECT_EQ(RunCli({"help", h.command}, dir.path()).out, run.out);
    EXPECT_TRUE(run.out.starts_with(h.usage)) << run.out;
    for (const std::string& part : h.own) EXPECT_TRUE(Contains(run.out, part)) << part;
    for (const std::string& part : h.foreign) EXPECT_FALSE(Contains(run.out, part)) << part;
    // Cuts the text down to the status table, so that numbers elsewhere in the help cannot satisfy
    // the checks. Without the heading, find gives npos and substr throws, which fails the test.
    const std::string table = run.out.substr(run.out.find("Exit status:"));
    for (const std::string& status : h.statuses) {
      // The line end and two spaces before the number, and the space after it, tie the match to a
      // whole entry: looking for "1" does not find "130" or "141".
      EXPECT_TRUE(Contains(table, "\n  " + status + " ")) << status;
    }
    for (const std::string& status : h.otherStatuses) {
      EXPECT_FALSE(Contains(table, "\n  " + status + " ")) << status;
    }
    EXPECT_LE(WidestLine(run.out), 80u) << run.out;
  }

  const test::ProcessRun program = RunCli({"--help"}, dir.path());
  EXPECT_EQ(program.status, 0);
  EXPECT_EQ(RunCli({"help"}, dir.path()).out, program.out);
  for (const Help& h : helps) {
    // The general help is searched for the usage without its leading word. The part keeps its line
    // end, so the usage line must be there to its last character, not just its beginning.
    EXPECT_TRUE(Contains(program.out, h.usage.substr(std::string("Usage: ").size())));
    EXPECT_TRUE(Contains(program.out, "\n  " + h.command + " ")) << h.command;
  }
  // Options of single commands stay out of the general help; one is taken here from each of the
  // three commands.
  for (const char* part : {"--skip-existing", "--allow-resize", "--json"}) {
    EXPECT_FALSE(Contains(program.out, part)) << part;
  }
  EXPECT_LE(WidestLine(program.out), 80u) << program.out;
}

}  // namespace
}  // namespace qm
