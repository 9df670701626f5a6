// `list` of an entry that gives a million files: what it prints, a memory
// that does not grow with the number of files, and a stop request that
// ends it.
#include <gtest/gtest.h>

#include <filesystem>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/platform.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// An image archive of one pixel block of `frames` one-pixel frames,
// compressed, and a palette that colours it: a few KiB on disk, a file per
// frame in a conversion.
void WriteFrames(const fs::path& path, std::size_t frames) {
  std::vector<std::uint8_t> block(4 + frames, 1);
  block[0] = 1;  // width
  block[1] = 0;
  block[2] = 1;  // height
  block[3] = 0;
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Compressed(std::move(block)),
                 ImageEntrySpec::Stored(std::vector<std::uint8_t>(1024, 0))});
  ASSERT_TRUE(arch.Build().WriteTo(path.string()));
}

test::ProcessRun List(const std::vector<std::string>& args, const fs::path& cwd,
                      test::ProcessOptions options = {}) {
  options.cwd = cwd;
  return test::RunProcess(test::CliProgram(), args, options);
}

constexpr std::size_t kFrames = std::size_t{1} << 20;

// The names a million-frame block gives are all there, in both forms, and
// listing them takes no more memory than listing four.
TEST(ListBoundsTest, AMillionFilesCostNoMoreMemoryThanFour) {
  TempDir dir;
  WriteFrames(dir / "Arch_four.dat", 4);
  WriteFrames(dir / "Arch_many.dat", kFrames);

#ifdef __GLIBC__
  // A child's peak counts what this process held when it forked: what
  // building the archives took goes back to the system first.
  malloc_trim(0);
#endif
  for (const char* form : {"", "--json"}) {
    SCOPED_TRACE(form);
    std::vector<long> peaks;
    for (const char* archive : {"Arch_four.dat", "Arch_many.dat"}) {
      std::vector<std::string> args = {"list", archive};
      if (*form) args.push_back(form);
      const test::ProcessRun run = List(args, dir.path());
      ASSERT_EQ(run.status, 0) << run.err;
      peaks.push_back(run.peakRssKiB);
    }
    // Known where the system tells a child's peak. A name held per file
    // would be tens of MiB here, the block's frames one MiB.
    if (peaks[0] > 0) {
      EXPECT_LE(peaks[1], peaks[0] + 1024) << "four frames: " << peaks[0] << " KiB";
    }
  }

  const test::ProcessRun text = List({"list", "Arch_many.dat"}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("palette           -       -       -  00000010.png +1048575\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("pixel block       1       1 1048576  -\n"), std::string::npos)
      << text.out;

  const test::ProcessRun json = List({"list", "--json", "Arch_many.dat"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  const auto& files = doc.at("archives")[0].at("entries")[1].at("files");
  ASSERT_EQ(files.size(), kFrames);
  EXPECT_EQ(files.front(), "00000010.png");
  EXPECT_EQ(files.back(), "0010000f.png");
}

// The first SIGINT or SIGTERM ends a listing in the middle of an entry's
// names, with 128 + the signal.
TEST(ListBoundsTest, AStopRequestEndsTheListing) {
  TempDir dir;
  WriteFrames(dir / "Arch_many.dat", kFrames * 4);
  struct Case {
    int stop;
    int status;
  };
  for (const Case c : {Case{platform::kStopInterrupt, 130}, Case{platform::kStopTerminate, 143}}) {
    std::string why;
    if (!test::CanSendStop(c.stop, why)) GTEST_SKIP() << why;
    test::ProcessOptions options;
    options.stops = {c.stop};
    options.stopAfter = 1000;
    options.deadline = std::chrono::seconds(60);
    const test::ProcessRun run = List({"list", "--json", "Arch_many.dat"}, dir.path(), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    // Stopped, not finished: the names end part way.
    EXPECT_EQ(run.out.find("\"0040000f.png\""), std::string::npos);
  }
}

}  // namespace
}  // namespace qm
