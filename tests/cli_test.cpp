// The command line: output, exit status, option checks, several archives in
// one run, and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command line with `args`, in folder `cwd`. When `interruptAfter`
// is given, sends SIGINT once standard output holds that many lines.
Outcome RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               int interruptAfter = -1) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(99);
    std::vector<char*> argv;
    std::string program = QM_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(98);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome outcome;
  char buffer[4096];
  bool interrupted = false;
  ssize_t n;
  while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) {
    outcome.out.append(buffer, static_cast<std::size_t>(n));
    if (!interrupted && interruptAfter >= 0 &&
        std::count(outcome.out.begin(), outcome.out.end(), '\n') >= interruptAfter) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) {
    outcome.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(CliTest, ConvertPrintsExactlyTheLogLines) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFdata"));
  voice.AddClip(Bytes("OggSdata"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT"))});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));

  // Relative paths mean what the user typed, and -o is created.
  const Outcome o = RunCli({"convert", "Voice1.dat", "Arch1.dat", "-o", "out/sub"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "0000001a.wavを出力しました\n"
            "00000022.oggを出力しました\n"
            "        10          1\n"
            "00000010を出力しました TEXT\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "out/sub/0000001a.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out/sub/00000010"));

  const Outcome quiet = RunCli({"convert", "Voice1.dat", "-o", "out", "--quiet"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(CliTest, FailedJobGivesStatusOneAndTheNextArchiveStillRuns) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFdata"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  const Outcome o = RunCli({"convert", "bgm.dat", "Voice1.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "変換元ファイルを開けませんでした。\n0000000e.wavを出力しました\n");
}

TEST(CliTest, BadUsageIsRefusedWithStatus64) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"convert"},
      {"convert", "Voice.dat"},
      {"convert", "Voice.dat", "-o", "out", "--level", "10"},
      {"convert", "Voice.dat", "-o", "out", "--level", "-1"},
      {"convert", "Voice.dat", "-o", "out", "--format", "jpeg"},
      {"convert", "Voice.dat", "-o", "out", "--frobnicate"},
      {"list"},
      {"unpack", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome o = RunCli(args, dir.path());
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
  EXPECT_EQ(RunCli({"--help"}, dir.path()).status, 0);
  const Outcome version = RunCli({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("quillmoor"), std::string::npos);
}

TEST(CliTest, InterruptFinishesTheEntryAndStartsNoFurtherArchive) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 3000; ++i) voice.AddClip(std::vector<std::uint8_t>(4096, std::uint8_t(i)));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice2.dat").string()));
  const Outcome o =
      RunCli({"convert", "Voice1.dat", "Voice2.dat", "-o", "out"}, dir.path(), /*interruptAfter=*/1);
  EXPECT_EQ(o.status, 130);
  const auto lines = std::count(o.out.begin(), o.out.end(), '\n');
  EXPECT_LT(lines, 3000);  // stopped in the first archive
  // Every clip that was logged is on disk whole, and nothing else.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
    EXPECT_EQ(std::filesystem::file_size(e.path()), 4096u);
    ++files;
  }
  EXPECT_EQ(files, static_cast<std::size_t>(lines));
}

TEST(CliTest, ListShowsEntriesInConversionOrder) {
  TempDir dir;
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT")),
                 ImageEntrySpec::Compressed({0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0})});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));
  const Outcome text = RunCli({"list", "Arch1.dat"}, dir.path());
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("00000010   00000004   stored              4  raw"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("compressed          8  palette"), std::string::npos) << text.out;
  const Outcome json = RunCli({"list", "--json", "Arch1.dat"}, dir.path());
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"kind\": \"raw\""), std::string::npos);
  EXPECT_NE(json.out.find("\"stored\": \"compressed\", \"dataLength\": 8, \"kind\": \"palette\""),
            std::string::npos)
      << json.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()) == false);
  const Outcome missing = RunCli({"list", "Arch9.dat"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "変換元ファイルを開けませんでした。\n");
}

}  // namespace
}  // namespace qm
