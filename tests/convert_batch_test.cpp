// `quillmoor convert` over batches, through the real binary: the folder
// layout, archives that give no file, the counter on terminals, pipes and
// dumb terminals, leftovers of killed runs, and what --skip-existing trusts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/folder_output.h"
#include "base/platform.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/process.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

using test::ClipName;
using test::Contains;
using test::FilesIn;
using test::WriteVoice;

test::ProcessRun Convert(std::vector<std::string> args, const fs::path& cwd,
                         test::ProcessOptions options = {}) {
  args.insert(args.begin(), "convert");
  return test::RunCli(args, cwd, std::move(options));
}

TEST(ConvertBatchTest, PerArchivePutsEveryArchiveIntoItsOwnFolder) {
  TempDir dir;
  const VoiceArchiveBuilder voice = WriteVoice(dir / "Voice1.dat", 2);
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT"))});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));
  const std::vector<std::string> clips = {ClipName(voice, 0), ClipName(voice, 1)};

  // One archive: its own folder all the same.
  auto one = Convert({"Voice1.dat", "-o", "one", "--per-archive", "-q"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(FilesIn(dir / "one"), std::vector<std::string>{"Voice1"});
  EXPECT_EQ(FilesIn(dir / "one/Voice1"), clips);

  auto two = Convert({"Voice1.dat", "Arch1.dat", "-o", "two", "--per-archive", "-q"}, dir.path());
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(FilesIn(dir / "two"), (std::vector<std::string>{"Arch1", "Voice1"}));
  EXPECT_EQ(FilesIn(dir / "two/Arch1"), std::vector<std::string>{"00000010"});

  // Without it one archive still goes into DIR itself.
  auto plain = Convert({"Voice1.dat", "-o", "plain", "-q"}, dir.path());
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(FilesIn(dir / "plain"), clips);

  auto both = Convert({"Voice1.dat", "-o", "both", "--per-archive", "--merge"}, dir.path());
  EXPECT_EQ(both.status, 64);
  EXPECT_TRUE(Contains(both.err, "--per-archive")) << both.err;
  EXPECT_FALSE(fs::exists(dir / "both"));
}

// Random bytes under an image archive's name and an empty voice archive
// give no file: each is named in a warning, also under --quiet, and the
// status is what it is for a job that succeeded. Its folder goes again.
TEST(ConvertBatchTest, ArchivesThatGiveNoFileAreWarnedAbout) {
  TempDir dir;
  std::vector<std::uint8_t> junk(100);
  std::uint32_t x = 2463534242u;
  for (auto& b : junk) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  std::ofstream(dir / "Arch_junk.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size()));
  std::ofstream(dir / "Voice_empty.dat", std::ios::binary);
  WriteVoice(dir / "Voice1.dat", 1);

  const auto run = Convert(
      {"Arch_junk.dat", "Voice_empty.dat", "Voice1.dat", "-o", "out", "--per-archive", "-q"},
      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* archive : {"Arch_junk.dat", "Voice_empty.dat"}) {
    EXPECT_TRUE(Contains(
        run.err, std::string("quillmoor: ") + archive + ": warning: no files in this archive"))
        << run.err;
  }
  EXPECT_FALSE(Contains(run.err, "Voice1.dat")) << run.err;
  EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"Voice1"});
}

// The counter: drawn in place only on a terminal whose TERM takes the erase
// sequences; printed as plain lines with --progress elsewhere; never "0/0";
// "archive 2/2" with two archives.
TEST(ConvertBatchTest, CounterFitsWhereItIsShown) {
  TempDir dir;
  WriteVoice(dir / "Voice1.dat", 200);
  WriteVoice(dir / "Voice2.dat", 3);
  std::string why;
  const bool terminals = test::CanUseTerminal(why);
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    bool terminal;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"xterm, terminal", {"TERM=xterm"}, true, true},
      {"dumb, terminal", {"TERM=dumb"}, true, false},
      {"no TERM, terminal", {"TERM"}, true, false},
      {"xterm, pipe", {"TERM=xterm"}, false, false},
      {"dumb, pipe", {"TERM=dumb"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.terminal && !terminals) continue;
    test::ProcessOptions options;
    options.environment = c.environment;
    options.terminal = c.terminal;
    options.mergeErr = true;  // as on a terminal: lines and counter share the rows
    const fs::path out = dir / "out" / (c.terminal ? "t" : "p") / c.environment[0];
    std::vector<std::string> args = {"Voice1.dat", "Voice2.dat", "-o", out.string()};
    if (!c.terminal) args.push_back("--progress");
    const auto run = Convert(args, dir.path(), options);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.out, "(archive 2/2)")) << run.out;
    EXPECT_FALSE(Contains(run.out, " 0/0")) << run.out;
    EXPECT_EQ(Contains(run.out, "\x1b"), c.inPlace) << run.out;
    EXPECT_EQ(Contains(run.out, "\r"), c.inPlace) << run.out;
    // No line begins after a counter on the same row: what stands after the
    // last erase is what the row shows.
    std::size_t lines = 0;
    for (std::size_t start = 0; start < run.out.size();) {
      std::size_t end = std::min(run.out.find('\n', start), run.out.size());
      std::string row = run.out.substr(start, end - start);
      const std::size_t erased = row.rfind("\r\x1b[K");
      if (erased != std::string::npos) row = row.substr(erased + 4);
      if (!row.empty() && !row.starts_with("quillmoor: Voice1.dat (archive 1/2):") &&
          !row.starts_with("quillmoor: Voice2.dat (archive 2/2):")) {
        ++lines;
        EXPECT_EQ(row.find('['), std::string::npos) << "a line after the counter: " << row;
      }
      start = end + 1;
    }
    // The clips and a closing line per archive.
    EXPECT_EQ(lines, 203u + 2u);
  }
  if (!terminals) GTEST_SKIP() << "only pipes here: " << why;
}

// Temporary files of a run that was killed go with the next run into the
// folder; those of a run that still holds its lock stay, and so does every
// other file.
TEST(ConvertBatchTest, LeftoversOfKilledRunsAreRemovedAndLiveOnesKept) {
  TempDir dir;
  WriteVoice(dir / "Voice_big.dat", 3000, 4096);
  WriteVoice(dir / "Voice1.dat", 1);
  const fs::path out = dir / "out";
  fs::create_directory(out);
  auto ours = [&] {
    std::vector<std::string> names;
    for (const std::string& name : FilesIn(out)) {
      if (name.starts_with(kTempPrefix)) names.push_back(name);
    }
    return names;
  };

  {
    test::BackgroundProcess run(test::CliProgram(), {"convert", (dir / "Voice_big.dat").string(),
                                                     "-o", out.string(), "-q"});
    ASSERT_TRUE(run.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ours().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(run.Kill()) << "the run ended before it was killed";
  }
  const std::vector<std::string> killed = ours();
  ASSERT_FALSE(killed.empty());

  // A run still writing: its lock file held, a temporary of its own.
  const std::string liveLock = std::string(kTempPrefix) + "0badf00d" + kLockSuffix;
  const std::string liveTemp = std::string(kTempPrefix) + "0badf00d-0-00000010.wav" + kTempSuffix;
  std::ofstream(out / liveLock) << "";
  std::ofstream(out / liveTemp) << "half";
  int error = 0;
  platform::File held = platform::OpenForReading((out / liveLock).string(), error);
  ASSERT_TRUE(held.is_open());
  ASSERT_EQ(held.TryLock(), 0);
  // Names of that shape that no run holds: a temporary whose lock file is
  // gone, and a file of the user's.
  const std::string orphan = std::string(kTempPrefix) + "12345678-3-00000020.wav" + kTempSuffix;
  const std::string users = std::string(kTempPrefix) + "notes.txt";
  std::ofstream(out / orphan) << "";
  std::ofstream(out / users) << "mine";

  const auto next = Convert({"Voice1.dat", "-o", "out", "-q"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(ours(), (std::vector<std::string>{liveTemp, liveLock, orphan, users}))
      << "of the killed run: " << killed.size();
  EXPECT_EQ(test::ReadFileBytes(out / liveTemp), Bytes("half"));
}

// Under --skip-existing only a regular file under an output name counts as
// existing (a symlink to one too, the user's file); anything else is a file
// not written, as a folder is without the option: exit 2, with the reason.
TEST(ConvertBatchTest, SkipExistingTrustsOnlyRegularFiles) {
  TempDir dir;
  const VoiceArchiveBuilder voice = WriteVoice(dir / "Voice1.dat", 6);
  const fs::path out = dir / "out";
  fs::create_directory(out);
  fs::create_directory(dir / "elsewhere");
  std::ofstream(dir / "elsewhere/kept.wav") << "kept";
  std::string why;
  const bool links = test::CanCreateSymlinks(why);
  struct Case {
    const char* what;
    bool kept;           // left as it is, the file counted as skipped
    const char* reason;  // for the others, the diagnostic's words
    bool (*make)(const fs::path& at, const fs::path& dir, bool links);
  };
  const Case cases[] = {
      {"regular file", true, nullptr,
       [](const fs::path& at, const fs::path&, bool) { return bool(std::ofstream(at) << "old"); }},
      {"symlink to a regular file", true, nullptr,
       [](const fs::path& at, const fs::path& d, bool links) {
         if (links) fs::create_symlink(d / "elsewhere/kept.wav", at);
         return links;
       }},
      {"dangling symlink", false, "a symlink that leads nowhere",
       [](const fs::path& at, const fs::path& d, bool links) {
         if (links) fs::create_symlink(d / "nowhere", at);
         return links;
       }},
      {"symlink to a folder", false, "a symlink to a folder",
       [](const fs::path& at, const fs::path& d, bool links) {
         if (links) fs::create_directory_symlink(d / "elsewhere", at);
         return links;
       }},
      {"folder", false, "a folder",
       [](const fs::path& at, const fs::path&, bool) { return fs::create_directory(at); }},
      {"FIFO", false, "a FIFO, socket or device",
       [](const fs::path& at, const fs::path&, bool) {
#ifdef _WIN32
         (void)at;
         return false;
#else
         return ::mkfifo(at.c_str(), 0666) == 0;
#endif
       }},
  };
  std::vector<bool> made;
  bool anyRefused = false;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    made.push_back(cases[i].make(out / ClipName(voice, i), dir.path(), links));
    anyRefused = anyRefused || (made.back() && !cases[i].kept);
  }

  const auto run = Convert({"Voice1.dat", "-o", "out", "--skip-existing", "-q"}, dir.path());
  EXPECT_EQ(run.status, anyRefused ? 2 : 0) << run.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path at = out / ClipName(voice, i);
    if (!made[i]) {
      EXPECT_EQ(test::ReadFileBytes(at).size(), 8u) << "written where nothing stood";
      continue;
    }
    const std::string line = "quillmoor: Voice1.dat: " + ClipName(voice, i) + ": not written: ";
    if (c.kept) {
      EXPECT_FALSE(Contains(run.err, line)) << run.err;
      EXPECT_NE(test::ReadFileBytes(at).size(), 8u) << "replaced";
    } else {
      EXPECT_TRUE(Contains(run.err, line + c.reason + " stands under this name")) << run.err;
    }
  }
  // Whatever stood there is still what it was.
  const fs::file_type stands[] = {fs::file_type::regular,   fs::file_type::symlink,
                                  fs::file_type::symlink,   fs::file_type::symlink,
                                  fs::file_type::directory, fs::file_type::fifo};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (made[i]) {
      EXPECT_EQ(fs::symlink_status(out / ClipName(voice, i)).type(), stands[i]) << i;
    }
  }
  if (made[0]) {
    EXPECT_EQ(test::ReadFileBytes(out / ClipName(voice, 0)), Bytes("old"));
  }
  EXPECT_TRUE(test::TempFilesIn(out).empty());
}

}  // namespace
}  // namespace qm
