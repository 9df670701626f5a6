// A job that wants only some of its files (ConvertJob::wants): the others
// never reach the output, the log, the counts or onFile, on one thread and
// on several (where loaders decode pictures ahead), and what is written is
// what a whole conversion writes under those names.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::ReadFileBytes;
using test::TestJob;

// Bytes of a repeating ramp, its step set by `seed`; rows are packed, so
// the whole picture is one run from row 0 on.
Image32 Gradient(std::int32_t width, std::int32_t height, int seed) {
  Image32 picture(width, height);
  std::uint8_t* bytes = picture.row(0);
  for (std::size_t i = 0; i < picture.byteSize(); ++i) {
    bytes[i] = i % 4 == 3 ? std::uint8_t(255 - seed) : static_cast<std::uint8_t>(i * seed / 3);
  }
  return picture;
}

// Pictures decoded ahead (CF, CX, a CP set, raw dumps) between entries the
// decoder's state carries (an MC container, a pixel block and its palette),
// some of them compressed.
SparseBytes Mixed(int rounds) {
  std::vector<ImageEntrySpec> specs;
  const std::vector<CbRgb> grey(1, CbRgb{70, 80, 90});
  std::vector<std::uint8_t> palette(1024, 40);
  palette[3] = palette[7] = 0;
  for (int r = 0; r < rounds; ++r) {
    specs.push_back(ImageEntrySpec::Stored(EncodeCF(Gradient(40, 30, r + 1))));
    specs.push_back(ImageEntrySpec::Compressed(EncodeCX(Gradient(30, 20, r + 2))));
    std::vector<Image32> set;
    set.push_back(Gradient(24, 16, r));
    set.push_back(Gradient(24, 16, r + 5));
    specs.push_back(ImageEntrySpec::Compressed(MakeCP(24, 16, set)));
    specs.push_back(ImageEntrySpec::Stored(test::Bytes("DUMP" + std::to_string(r))));
    specs.push_back(ImageEntrySpec::Compressed(
        EncodeMC({EncodeCB(6, 4, grey, std::vector<std::uint8_t>(24, 0)),
                  EncodeCB(6, 4, grey, std::vector<std::uint8_t>(24, 0))})));
    specs.push_back(ImageEntrySpec::Stored(MakePixelBlock(
        4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)})));
    specs.push_back(ImageEntrySpec::Stored(palette));
  }
  ImageArchiveBuilder builder;
  builder.AddGroup(std::move(specs));
  return builder.Build();
}

struct Seen {
  std::mutex mutex;
  std::multiset<std::string> written;   // asked of the output
  std::multiset<std::string> reported;  // told to onFile
  std::multiset<std::string> asked;     // asked of wants
};

// Runs `archive` on `jobs` threads wanting the names `wants` accepts.
std::uint32_t RunWanting(TestJob& t, const SparseBytes& archive, unsigned jobs,
                         const std::function<bool(std::string_view)>& wants, Seen& seen) {
  test::HookSink sink(t.dir.path());
  sink.onCreate = [&](const std::string& name) {
    std::lock_guard lock(seen.mutex);
    seen.written.insert(name);
  };
  t.job.output = &sink;
  t.job.jobs = jobs;
  t.job.onFile = [&](const FileReport& report) {
    std::lock_guard lock(seen.mutex);
    seen.reported.insert(report.name);
  };
  t.job.wants = [&](std::string_view name) {
    {
      std::lock_guard lock(seen.mutex);
      seen.asked.insert(std::string(name));
    }
    return wants(name);
  };
  const std::uint32_t result = t.Run(archive, "Arch1.dat");
  t.job.output = nullptr;
  return result;
}

TEST(WantedFilesTest, FilesPassedOverReachNothing) {
  const SparseBytes archive = Mixed(4);
  TestJob whole;
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_DONE);
  const std::vector<std::string> all = whole.dir.Files();
  ASSERT_GE(all.size(), 30u);

  struct Case {
    const char* what;
    std::function<bool(std::string_view)> wants;
  };
  const Case cases[] = {
      {"nothing", [](std::string_view) { return false; }},
      {"names ending in 1 or 4",
       [](std::string_view n) {
         const auto dot = n.find('.');
         const char last = n.substr(0, dot).back();
         return last == '1' || last == '4';
       }},
      {"everything", [](std::string_view) { return true; }},
  };
  for (const Case& c : cases) {
    std::set<std::string> expected;
    for (const std::string& name : all) {
      if (c.wants(name)) expected.insert(name);
    }
    // The whole run's log without the lines of the files passed over, which
    // begin with their names.
    std::vector<std::string> lines;
    for (const std::string& line : whole.Lines()) {
      bool passed = false;
      for (const std::string& name : all) passed |= !c.wants(name) && line.starts_with(name);
      if (!passed) lines.push_back(line);
    }
    for (unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(jobs) + " threads");
      TestJob t;
      Seen seen;
      ASSERT_EQ(RunWanting(t, archive, jobs, c.wants, seen), JOB_DONE);
      const std::vector<std::string> files = t.dir.Files();
      EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
      for (const std::string& name : files) {
        EXPECT_EQ(ReadFileBytes(t.dir / name), ReadFileBytes(whole.dir / name)) << name;
      }
      EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), seen.written);
      EXPECT_EQ(seen.written, seen.reported);
      // Asked once for every file the whole run wrote.
      EXPECT_EQ(seen.asked, std::multiset<std::string>(all.begin(), all.end()));
      EXPECT_EQ(t.Lines(), lines);
      EXPECT_EQ(t.job.files.written.load(), expected.size());
      EXPECT_EQ(t.job.files.failed.load() + t.job.files.skipped.load(), 0u);
    }
  }
}

// Files passed over before an entry that ends the job: the job's message
// still ends the log, after the lines of the files wanted before it.
TEST(WantedFilesTest, TheJobStillEndsAtABrokenEntry) {
  ImageArchiveBuilder builder;
  std::vector<ImageEntrySpec> specs;
  specs.push_back(ImageEntrySpec::Stored(EncodeCF(Gradient(40, 30, 1))));
  std::vector<std::uint8_t> cut = EncodeCF(Gradient(40, 30, 2));
  cut.resize(cut.size() - 50);
  specs.push_back(ImageEntrySpec::Stored(std::move(cut)));
  specs.push_back(ImageEntrySpec::Stored(EncodeCF(Gradient(40, 30, 3))));
  builder.AddGroup(std::move(specs));
  const SparseBytes archive = builder.Build();
  TestJob whole;
  ASSERT_EQ(whole.Run(archive, "Arch1.dat"), JOB_FAILED);
  ASSERT_EQ(whole.Lines().size(), 2u);
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    TestJob t;
    Seen seen;
    EXPECT_EQ(RunWanting(
                  t, archive, jobs, [](std::string_view) { return false; }, seen),
              JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{whole.Lines().back()});
    EXPECT_TRUE(seen.written.empty());
    EXPECT_TRUE(t.dir.Files().empty());
  }
}

}  // namespace
}  // namespace qm
