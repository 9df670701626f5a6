// CF, CX and CP pictures and raw dumps are decoded on the loader threads,
// ahead of the entry the decoder is at, while MC containers, pixel blocks
// and palettes stay on the decoder's thread. What was decoded ahead is
// given out at its entry's turn: files, lines and job errors as on one
// thread, also when an entry fails, when the job is aborted or paused with
// pictures waiting, and under the smallest budget that holds the pictures.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/messages.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/test_support.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::TestJob;

Image32 Picture(std::int32_t width, std::int32_t height, int seed) {
  Image32 picture(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* p = picture.row(y);
    for (std::int32_t x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y * 3 + seed);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed * 7);
      p[3] = static_cast<std::uint8_t>(x < width / 2 ? 255 : 128 + (y & 63));
    }
  }
  return picture;
}

// Every kind in turn, stored and compressed: CF, CX, a CP set of three,
// a raw dump, an MC container of two CB frames, a pixel block and its
// palette, so that entries decoded ahead and in order alternate.
std::vector<ImageEntrySpec> EveryKind(std::int32_t width, std::int32_t height, int rounds) {
  std::vector<ImageEntrySpec> specs;
  const std::array<CbRgb, 1> grey = {CbRgb{90, 90, 90}};
  const std::vector<std::uint8_t> indices(16, 0);
  std::vector<std::uint8_t> palette(1024);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 5);
  palette[3] = palette[7] = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto pack = [&](std::vector<std::uint8_t> data) {
      return r % 2 ? ImageEntrySpec::Compressed(std::move(data))
                   : ImageEntrySpec::Stored(std::move(data));
    };
    specs.push_back(pack(EncodeCF(Picture(width, height, 4 * r))));
    specs.push_back(pack(EncodeCX(Picture(width, height, 4 * r + 1))));
    std::vector<Image32> set;
    for (int k : {2, 9, 3}) set.push_back(Picture(width, height, 4 * r + k));
    specs.push_back(pack(MakeCP(width, height, set)));
    specs.push_back(pack(test::Bytes("RAW!" + std::to_string(r))));
    specs.push_back(pack(EncodeMC({EncodeCB(4, 4, grey, indices), EncodeCB(4, 4, grey, indices)})));
    specs.push_back(pack(MakePixelBlock(
        4, 4, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 7)})));
    specs.push_back(pack(palette));
  }
  return specs;
}

struct RunResult {
  std::uint32_t result = JOB_FAILED;
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::uint8_t>> files;
  bool operator==(const RunResult&) const = default;
};

// On a difference: the result, the log and the names of the files.
void PrintTo(const RunResult& run, std::ostream* os) {
  *os << "result " << run.result << ", log:";
  for (const auto& line : run.lines) *os << "\n  " << line;
  *os << "\nfiles:";
  for (const auto& [name, bytes] : run.files) *os << " " << name << " (" << bytes.size() << ")";
}

RunResult Collect(TestJob& t, std::uint32_t result) {
  RunResult r;
  r.result = result;
  r.lines = t.Lines();
  for (const auto& f : t.dir.Files()) r.files[f] = ReadFileBytes(t.dir / f);
  return r;
}

RunResult Convert(const SparseBytes& archive, unsigned jobs, std::size_t maxMemory = 0) {
  TestJob t;
  t.job.jobs = jobs;
  if (maxMemory) {
    // As --max-memory sets them.
    t.job.limits.maxEntryBytes = maxMemory;
    t.job.limits.maxPictureBytes = maxMemory;
    t.job.limits.maxHeldBytes = maxMemory;
  }
  const std::uint32_t result = t.Run(archive, "Arch.dat");
  return Collect(t, result);
}

void ExpectAsOnOneThread(const SparseBytes& archive, std::size_t maxMemory = 0) {
  const RunResult one = Convert(archive, 1, maxMemory);
  for (unsigned jobs : {2u, 8u}) {
    EXPECT_EQ(Convert(archive, jobs, maxMemory), one) << "on " << jobs << " threads";
  }
}

TEST(DecodeAheadTest, FailedEntryEndsTheJobAtItsTurn) {
  // A bad entry among pictures decoded ahead: the files of every entry
  // before it (and the pictures of a CP set before its data end), then its
  // message last; nothing of the entries after it, which loaders may have
  // decoded already.
  struct Case {
    const char* what;
    std::size_t at;  // index of the broken entry in EveryKind's list
    bool truncate;   // cut the entry's data short; else break its zlib stream
    const char* message;
  };
  const Case cases[] = {
      {"a CF stream that ends early", 14, true, kMsgReadCF},
      {"a CX stream that ends early", 15, true, kMsgReadCX},
      {"a CP set that ends inside its third picture", 16, true, kMsgReadCP},
      {"a compressed CF whose zlib stream is corrupt", 7, false, kMsgZlibInflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ImageEntrySpec> specs = EveryKind(48, 40, 5);
    if (c.truncate) {
      specs[c.at].data.resize(specs[c.at].data.size() - 100);
    } else {
      ASSERT_NE(specs[c.at].compressionWord, 0u);
    }
    ImageArchiveBuilder builder;
    builder.AddGroup(std::move(specs));
    SparseBytes archive = builder.Build();
    if (!c.truncate) {
      // The zlib header of entry `at`, past its compression word.
      archive.Put(builder.Entries()[c.at].offset + 4, {0xFF, 0xFF});
    }
    const RunResult one = Convert(archive, 1);
    ASSERT_EQ(one.result, JOB_FAILED);
    EXPECT_EQ(one.lines.back(), c.message);
    EXPECT_GE(one.files.size(), 10u);
    ExpectAsOnOneThread(archive);
  }
}

// Acts at the k-th file created, on whichever thread creates it.
struct AtFile {
  TestJob& t;
  test::HookSink sink;
  std::mutex mutex;
  int created = 0;
  AtFile(TestJob& job, int k, std::function<void()> act) : t(job), sink(job.dir.path()) {
    sink.onCreate = [this, k, act = std::move(act)](const std::string&) {
      std::lock_guard lock(mutex);
      if (++created == k) act();
    };
    t.job.output = &sink;
  }
};

TEST(DecodeAheadTest, AbortOrPauseWithPicturesWaitingDecoded) {
  ImageArchiveBuilder builder;
  builder.AddGroup(EveryKind(96, 64, 12));
  const SparseBytes archive = builder.Build();
  const RunResult one = Convert(archive, 1);
  ASSERT_EQ(one.result, JOB_DONE);

  {
    SCOPED_TRACE("abort");
    // Loaders have decoded pictures of later entries by the 20th file: none
    // of them is written, and every line logged is one thread's, in order.
    TestJob t;
    t.job.jobs = 8;
    AtFile hook(t, 20, [&] { t.job.abort = true; });
    const RunResult r = Collect(t, t.Run(archive, "Arch.dat"));
    EXPECT_EQ(r.result, JOB_ABORTED);
    ASSERT_LT(r.lines.size(), one.lines.size());
    EXPECT_EQ(r.lines, std::vector<std::string>(
                           one.lines.begin(), one.lines.begin() + std::ptrdiff_t(r.lines.size())));
    EXPECT_EQ(r.files.size(), r.lines.size());
    for (const auto& [name, bytes] : r.files) EXPECT_EQ(bytes, one.files.at(name)) << name;
  }
  {
    SCOPED_TRACE("pause");
    TestJob t;
    t.job.jobs = 8;
    AtFile hook(t, 20, [&] { t.job.pause.Hold(); });
    std::uint32_t result = JOB_FAILED;
    std::thread worker([&] { result = t.Run(archive, "Arch.dat"); });
    while (!t.job.pause.IsWaiting()) std::this_thread::yield();
    // The files in hand when the pause came are finished; then nothing moves.
    std::this_thread::sleep_for(200ms);
    const std::size_t held = t.Lines().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(t.Lines().size(), held);
    EXPECT_LT(held, one.lines.size());
    t.job.pause.Release();
    worker.join();
    const RunResult r = Collect(t, result);
    EXPECT_EQ(r.result, one.result);
    EXPECT_EQ(r.lines, one.lines);
    EXPECT_EQ(r.files, one.files);
  }
}

TEST(DecodeAheadTest, SmallestBudgetForTheBiggestPictureNeitherStopsNorChangesTheRun) {
  // Pictures of 1024 x 768 (3 MiB as 32-bit pixels; a CX decode buffer is
  // 256 bytes more): 4 MiB is the least --max-memory that converts them, and
  // holds the decoder's entry and picture and hardly more. Loaders never
  // wait for room, so a run of many threads goes on in order and ends.
  ImageArchiveBuilder builder;
  builder.AddGroup(EveryKind(1024, 768, 2));
  const SparseBytes archive = builder.Build();
  // With 16 MiB some of them fit beside the decoder's, and are decoded ahead.
  auto run = std::async(std::launch::async, [&] {
    for (std::size_t mib : {4u, 16u}) {
      SCOPED_TRACE(mib);
      ExpectAsOnOneThread(archive, mib << 20);
    }
  });
  ASSERT_EQ(run.wait_for(300s), std::future_status::ready) << "the run did not end";
  run.get();
}

}  // namespace
}  // namespace qm
