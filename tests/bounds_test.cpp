// Hostile archives end quickly and clearly. Each case runs the real command
// line and is bounded by a baseline taken in the same test (a normal small
// run, or the same shape of archive held in the file), never by a fixed time.
//
// The cases use what POSIX systems offer (FIFOs, sockets, sparse files, the
// child's resource usage from wait4); the Windows opener refuses pipes and
// devices by their file type.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/messages.h"
#include "base/messages.h"
#include "cli/messages.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "run/convert_thread.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::TempDir;

using ChildRun = test::ProcessRun;

// Runs the command line with `args` in folder `cwd` and kills it once
// `deadline` has passed.
ChildRun RunQuillmoor(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      std::chrono::duration<double> deadline) {
  test::ProcessOptions options;
  options.cwd = cwd;
  options.deadline = deadline;
  return test::RunProcess(test::CliProgram(), args, options);
}

// The slowest of a few runs of `args`: the yardstick for a run that should
// cost no more than a normal small one.
ChildRun SlowestOf(int runs, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd) {
  ChildRun slowest;
  for (int i = 0; i < runs; ++i) {
    ChildRun run = RunQuillmoor(args, cwd, 600s);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.wallSeconds > slowest.wallSeconds) slowest = run;
  }
  return slowest;
}

// A FIFO without a writer, a socket, a device and a folder, each named as
// an archive: none is a regular file, and opening the FIFO or reading the
// device could wait for ever.
std::vector<std::string> MakeNonRegularArchives(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (mkfifo((dir / "Arch_fifo.dat").c_str(), 0600) == 0) names.push_back("Arch_fifo.dat");
  if (mkfifo((dir / "Voice_fifo.dat").c_str(), 0600) == 0) names.push_back("Voice_fifo.dat");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "Arch_socket.dat").string();
  if (sock >= 0 && socketPath.size() < sizeof address.sun_path) {
    socketPath.copy(address.sun_path, socketPath.size());
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      names.push_back("Arch_socket.dat");
    }
  }
  if (sock >= 0) close(sock);
  std::error_code ec;
  std::filesystem::create_symlink("/dev/zero", dir / "Arch_device.dat", ec);
  if (!ec) names.push_back("Arch_device.dat");
  if (std::filesystem::create_directory(dir / "Arch_folder.dat"))
    names.push_back("Arch_folder.dat");
  EXPECT_EQ(names.size(), 5u);
  return names;
}

TEST(BoundsTest, OnlyRegularFilesAreArchivesAndOthersAreRefusedAtOnce) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFdata"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  const ChildRun baseline = SlowestOf(3, {"convert", "Voice1.dat", "-o", "out"}, dir.path());
  // Refusing a file does less than converting a small one; the margin is
  // for a loaded machine. A hang ends at the deadline.
  const auto bound = 20 * std::chrono::duration<double>(baseline.wallSeconds);

  for (const std::string& name : MakeNonRegularArchives(dir.path())) {
    SCOPED_TRACE(name);
    const ChildRun convert = RunQuillmoor({"convert", name, "-o", "out"}, dir.path(), bound);
    EXPECT_FALSE(convert.timedOut) << "baseline " << baseline.wallSeconds << " s";
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.out, std::string(kMsgSourceFile) + "\n");
    // The reason given on standard error is found without waiting, too.
    // (A socket cannot even be opened; the others are not regular files.)
    const std::string reason = name == "Arch_folder.dat"   ? std::strerror(EISDIR)
                               : name == "Arch_socket.dat" ? std::strerror(ENXIO)
                                                           : std::strerror(ENODEV);
    EXPECT_NE(convert.err.find(reason), std::string::npos) << convert.err;

    const ChildRun list = RunQuillmoor({"list", name}, dir.path(), bound);
    EXPECT_FALSE(list.timedOut) << "baseline " << baseline.wallSeconds << " s";
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find(reason), std::string::npos) << list.err;

    // The window runs the same worker procedure on the job it fills (not
    // tried in this process when the command line hung on it).
    if (convert.timedOut) continue;
    test::TestJob t;
    t.job.srcPath = (dir / name).string();
    EXPECT_EQ(ConvertThread(t.job), JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgSourceFile});
  }

  // A symbolic link to a regular archive is still an archive.
  std::filesystem::create_symlink(dir / "Voice1.dat", dir / "Voice_link.dat");
  const ChildRun linked =
      RunQuillmoor({"convert", "Voice_link.dat", "-o", "out"}, dir.path(), 600s);
  EXPECT_EQ(linked.status, 0) << linked.out;
}

// A file of `fileSize` bytes, all but the index a hole: it costs a block or
// two on disk however large it claims to be.
void WriteSparseArchive(const std::filesystem::path& path, std::uint64_t fileSize,
                        const std::vector<IndexGroup>& groups) {
  SparseBytes bytes;
  bytes.Put(kIndexPosition1,
            EncodeIndex(groups, std::vector<std::vector<std::uint32_t>>(groups.size()),
                        static_cast<std::uint32_t>(groups.size())));
  ASSERT_TRUE(bytes.WriteTo(path.string()));
  std::filesystem::resize_file(path, fileSize);
}

TEST(BoundsTest, SparseIndexIsRefusedOrReadWithinTheMemoryLimit) {
  TempDir dir;
  ImageArchiveBuilder small;
  small.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT")), ImageEntrySpec::Stored(Bytes("MORE"))});
  ASSERT_TRUE(small.Build().WriteTo((dir / "Arch_small.dat").string()));
  const ChildRun baseline =
      SlowestOf(3, {"convert", "Arch_small.dat", "-o", "out", "--quiet"}, dir.path());
  const auto deadline = 200 * std::chrono::duration<double>(baseline.wallSeconds);

  // 300 GiB whose index claims one group of 2^31 - 1 entries: end tables of
  // 8 GiB that read as zeros, a list of 16 GiB. Refused before any is read.
  WriteSparseArchive(dir / "Arch_sparse.dat", std::uint64_t{300} << 30, {{0, 0x7FFFFFFF}});
  for (const char* command : {"convert", "list"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "Arch_sparse.dat"};
    if (args[0] == "convert") args.insert(args.end(), {"-o", "out"});
    const ChildRun run = RunQuillmoor(args, dir.path(), deadline);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    if (args[0] == "convert") {
      EXPECT_EQ(run.out, std::string(kMsgIndexTooLarge) + "\n");
    }
    EXPECT_NE(run.err.find(cli::kMeaningIndexTooLarge), std::string::npos) << run.err;
    EXPECT_LE(run.cpuSeconds, 10 * baseline.cpuSeconds) << baseline.cpuSeconds;
    EXPECT_LE(run.peakRssKiB, 2 * baseline.peakRssKiB) << baseline.peakRssKiB;
  }

  // Four million entries: a list of 32 MB, refused under a limit of 16 MiB,
  // read whole under 64 MiB, with the memory the list takes and little more.
  WriteSparseArchive(dir / "Arch_4m.dat", std::uint64_t{300} << 30, {{0, 4000000}});
  const ChildRun refused =
      RunQuillmoor({"convert", "Arch_4m.dat", "-o", "out", "--quiet", "--max-memory", "16"},
                   dir.path(), deadline);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(cli::kMeaningIndexTooLarge), std::string::npos) << refused.err;
  const ChildRun read =
      RunQuillmoor({"convert", "Arch_4m.dat", "-o", "out", "--quiet", "--max-memory", "64"},
                   dir.path(), deadline);
  EXPECT_FALSE(read.timedOut);
  EXPECT_EQ(read.status, 0) << read.err;
  const long listKiB = 4000000 * sizeof(ArchiveEntry) / 1024;
  EXPECT_LE(read.peakRssKiB, baseline.peakRssKiB + listKiB + listKiB / 2) << baseline.peakRssKiB;
}

// One group of 64 stored entries of `size` bytes each, at a base chosen so
// that every entry begins past the end of the file (offsets wrap at 4 GiB),
// or, with `inFile`, in the file; either way a stored body of zeros, which
// is a palette with nothing to colour.
SparseBytes PastEndArchive(std::uint32_t size, bool inFile) {
  constexpr int kEntries = 64;
  std::vector<std::uint32_t> ends;
  for (std::uint32_t k = 1; k <= kEntries; ++k) ends.push_back(k * (size + 4));
  const std::uint64_t fileEnd = kIndexPosition1 + 8 + 8 + 4 + 4 * kEntries;
  std::uint32_t base = 0x100;
  if (!inFile) {
    for (std::uint64_t b = fileEnd; b < (std::uint64_t{1} << 32); b += 1 << 20) {
      bool allPast = true;
      for (int k = 0; k < kEntries && allPast; ++k) {
        allPast =
            static_cast<std::uint32_t>(b + static_cast<std::uint64_t>(k) * (size + 4)) >= fileEnd;
      }
      if (allPast) {
        base = static_cast<std::uint32_t>(b);
        break;
      }
    }
    EXPECT_NE(base, 0x100u) << "no base puts every entry past the end";
  }
  ImageArchiveBuilder builder;
  builder.AddRawGroup({base, kEntries}, ends);
  return builder.Build();
}

TEST(BoundsTest, EntriesPastTheEndCostNothing) {
  TempDir dir;
  // Baseline: the same 64 entries of 1 KiB in the file. The hostile one:
  // 64 entries of 511 MiB that all lie past the end, 32 GiB of zeros that a
  // reader taking the archive at its word would allocate and fill.
  ASSERT_TRUE(PastEndArchive(1024, true).WriteTo((dir / "Arch_small.dat").string()));
  ASSERT_TRUE(PastEndArchive(511u << 20, false).WriteTo((dir / "Arch_past.dat").string()));
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const ChildRun baseline =
        SlowestOf(3, {"convert", "Arch_small.dat", "-o", "out", "--quiet", "-j", jobs}, dir.path());
    const ChildRun past =
        RunQuillmoor({"convert", "Arch_past.dat", "-o", "out", "--quiet", "-j", jobs}, dir.path(),
                     200 * std::chrono::duration<double>(baseline.wallSeconds));
    EXPECT_FALSE(past.timedOut);
    // The zeros are what a stored body past the end reads as: each entry is
    // a palette, and with no pixel block before it nothing is written.
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(past.out, "");
    EXPECT_LE(past.cpuSeconds, 10 * baseline.cpuSeconds) << baseline.cpuSeconds;
    EXPECT_LE(past.peakRssKiB, 2 * baseline.peakRssKiB) << baseline.peakRssKiB;
  }
}

// Every file of a folder by name, with its bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> FolderFiles(
    const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    files.emplace_back(e.path().filename().string(), test::ReadFileBytes(e.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(BoundsTest, OneMemoryBudgetHoldsWithManyThreads) {
  TempDir dir;
  // Four compressed CP sets of one 2900 x 2900 picture each (32 MiB of
  // pixels, and of entry data, in a 100 KiB archive) under a limit of
  // 40 MiB: one thread holds one entry and one picture. Loaders that each
  // hold an entry of their own, and a copy of the picture for the pool,
  // hold twice as much. (Buffers of this size are mapped and unmapped one
  // by one, so what the process keeps is what it holds.)
  constexpr std::int32_t kSide = 2900;
  {
    std::vector<Image32> set;
    set.emplace_back(kSide, kSide);
    ASSERT_TRUE(set.back().valid());
    for (std::int32_t y = 0; y < kSide; ++y) {
      std::uint8_t* row = set.back().row(y);
      for (std::int32_t x = 0; x < kSide; ++x, row += 4) {
        row[0] = std::uint8_t(x >> 3), row[1] = std::uint8_t(y >> 3), row[2] = 90, row[3] = 255;
      }
    }
    ImageArchiveBuilder builder;
    builder.AddGroup(
        std::vector<ImageEntrySpec>(4, ImageEntrySpec::Compressed(MakeCP(kSide, kSide, set))));
    ASSERT_TRUE(builder.Build().WriteTo((dir / "Arch_bomb.dat").string()));
  }
  // A child's peak counts what this process held when it forked: what
  // building the archive took goes back to the system first.
  malloc_trim(0);

  auto convert = [&](const char* jobs) {
    const std::string out = std::string("out-") + jobs;
    return RunQuillmoor({"convert", "Arch_bomb.dat", "-o", out, "--format", "bmp", "--max-memory",
                         "40", "-j", jobs},
                        dir.path(), 600s);
  };
  const ChildRun one = convert("1");
  ASSERT_EQ(one.status, 0) << one.err;
  const ChildRun many = convert("8");
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_LE(many.peakRssKiB, one.peakRssKiB + one.peakRssKiB / 4)
      << "--jobs 1 peaked at " << one.peakRssKiB << " KiB";
  // The same files and the same log as one thread.
  EXPECT_EQ(many.out, one.out);
  const auto files = FolderFiles(dir / "out-1");
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(FolderFiles(dir / "out-8"), files);
}

}  // namespace
}  // namespace qm

#endif  // _WIN32
