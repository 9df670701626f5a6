// The parallel path writes the same files and the same log lines, in the
// same order, as the strictly sequential one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "archive/image_index.h"
#include "archive/messages.h"
#include "base/job_error.h"
#include "base/messages.h"
#include "base/pooled_threads.h"
#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "image/save_image.h"
#include "run/convert_thread.h"
#include "run/pool_stage.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::ReadFileBytes;
using test::TestJob;

struct RunResult {
  std::uint32_t result;
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::uint8_t>> files;
};

RunResult Convert(const SparseBytes& archive, const std::string& name, unsigned jobs) {
  TestJob t;
  t.job.jobs = jobs;
  RunResult r;
  r.result = t.Run(archive, name);
  r.lines = t.Lines();
  for (const auto& f : t.dir.Files()) r.files[f] = ReadFileBytes(t.dir / f);
  return r;
}

void ExpectSameRun(const SparseBytes& archive, const std::string& name) {
  const RunResult one = Convert(archive, name, 1);
  for (unsigned jobs : {2u, 8u}) {
    SCOPED_TRACE(jobs);
    const RunResult many = Convert(archive, name, jobs);
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.lines, one.lines);
    EXPECT_EQ(many.files, one.files);
  }
}

TEST(PipelineTest, VoiceArchiveWithDuplicatesIsIdentical) {
  VoiceArchiveBuilder voice;
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> clip(rng() % 3000);
    for (auto& b : clip) b = static_cast<std::uint8_t>(rng());
    if (i % 3 == 0 && clip.size() >= 4) std::memcpy(clip.data(), "OggS", 4);
    voice.AddClip(std::move(clip));
  }
  // Records sharing one name: the later clip must win, as in one thread.
  voice.AddRecord(2 + 12 * 320, 5000);
  for (int i = 0; i < 19; ++i) voice.AddRecord(2 + 12 * 320, 100 + i);
  ExpectSameRun(voice.Build(), "Voice.dat");
}

TEST(PipelineTest, ImageArchiveWithAnErrorKeepsTheMessageLast) {
  ImageArchiveBuilder builder;
  std::vector<ImageEntrySpec> specs;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> data = Bytes("RAW" + std::to_string(i));
    data.resize(static_cast<std::size_t>(100 + i * 37), static_cast<std::uint8_t>(i));
    specs.push_back(i % 2 ? ImageEntrySpec::Compressed(std::move(data))
                          : ImageEntrySpec::Stored(std::move(data)));
  }
  builder.AddGroup(std::move(specs));
  const SparseBytes good = builder.Build();
  ExpectSameRun(good, "Arch.dat");

  SparseBytes broken = good;
  broken.PutU32(builder.Entries()[150].offset, 0);              // stored now: still fine
  broken.Put(builder.Entries()[151].offset + 4, {0xFF, 0xFF});  // a corrupt zlib header
  const RunResult one = Convert(broken, "Arch.dat", 1);
  EXPECT_EQ(one.lines.back(), kMsgZlibInflate);
  ExpectSameRun(broken, "Arch.dat");
}

TEST(PipelineTest, AbortLeavesEveryLoggedFileWhole) {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 2000; ++i) voice.AddClip(std::vector<std::uint8_t>(2048, std::uint8_t(i)));
  TestJob t;
  t.job.jobs = 8;
  std::uint32_t result = JOB_FAILED;
  std::thread worker([&] { result = t.Run(voice.Build(), "Voice.dat"); });
  while (t.Lines().size() < 10) std::this_thread::yield();
  t.job.abort = true;
  worker.join();
  EXPECT_EQ(result, JOB_ABORTED);
  const auto lines = t.Lines();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(t.job.current.load()));
  EXPECT_EQ(t.dir.Files().size(), lines.size());
  for (const auto& f : t.dir.Files()) EXPECT_EQ(std::filesystem::file_size(t.dir / f), 2048u);
}

TEST(PipelineTest, PauseHoldsThePoolToo) {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 500; ++i) voice.AddClip(std::vector<std::uint8_t>(1024, std::uint8_t(i)));
  TestJob t;
  t.job.jobs = 4;
  t.job.pause.Hold();
  std::uint32_t result = JOB_FAILED;
  std::thread worker([&] { result = t.Run(voice.Build(), "Voice.dat"); });
  while (!t.job.pause.IsWaiting()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(t.Lines().empty());
  EXPECT_TRUE(t.dir.Files().empty());
  t.job.pause.Release();
  worker.join();
  EXPECT_EQ(result, JOB_DONE);
  EXPECT_EQ(t.Lines().size(), 500u);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(PipelineTest, EmptyPicturesOfAnyHeightAreWrittenOnEveryPath) {
  // A CP set of one picture 0 pixels wide and 2^31 - 1 rows high: an empty
  // picture, written as the 54 BMP header bytes, whatever the thread count.
  std::vector<std::uint8_t> cp = {'C', 'P', 4, 0, 0,    0,    0,    0,    0, 0, 0, 0,
                                  0,   0,   0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(cp)});
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    TestJob t(OutputBmp);
    t.job.jobs = jobs;
    EXPECT_EQ(t.Run(builder.Build(), "Arch.dat"), JOB_DONE);
    ASSERT_EQ(t.dir.Files().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(t.dir / t.dir.Files()[0]), 54u);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// An archive whose bytes from `failAt` on cannot be read (an I/O error).
class FailingSource final : public ArchiveSource {
 public:
  FailingSource(MemorySource inner, std::uint64_t failAt)
      : inner_(std::move(inner)), failAt_(failAt) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
    if (pos + out.size() > failAt_) ThrowJobError(kMsgArchiveRead);
    inner_.ReadAt(pos, out);
  }
  std::uint64_t Size() const override { return inner_.Size(); }

 private:
  MemorySource inner_;
  std::uint64_t failAt_;
};

TEST(PipelineTest, ArchiveReadErrorEndsTheJobAlikeOnEveryPath) {
  // Clip 30's body cannot be read. On one thread the job ends there; with
  // a pool, clips handed over after it must leave neither a line nor a file.
  // The last case adds a record past the end of the archive after the
  // failing clip: its own error must not replace the read error that came
  // first.
  for (bool laterError : {false, true}) {
    SCOPED_TRACE(laterError);
    VoiceArchiveBuilder voice;
    for (int i = 0; i < 50; ++i) voice.AddClip(std::vector<std::uint8_t>(1000, std::uint8_t(i)));
    if (laterError) voice.AddRecord(2, 0xFFFFFF00);
    const SparseBytes bytes = voice.Build();
    const std::uint64_t failAt = voice.Records()[30].offset + 10;  // inside clip 30
    std::map<unsigned, RunResult> runs;
    for (unsigned jobs : {1u, 8u}) {
      TestJob t;
      t.job.jobs = jobs;
      t.job.srcPath = "Voice.dat";
      RunResult& r = runs[jobs];
      r.result = ConvertThread(t.job, [&](const std::string&) {
        return std::make_unique<FailingSource>(bytes.ToSource(), failAt);
      });
      r.lines = t.Lines();
      for (const auto& f : t.dir.Files()) r.files[f] = ReadFileBytes(t.dir / f);
    }
    const RunResult& one = runs[1];
    EXPECT_EQ(one.result, JOB_FAILED);
    ASSERT_EQ(one.lines.size(), 32u);
    EXPECT_EQ(one.lines[30], FormatLine("%08xの出力に失敗しました", voice.Records()[30].offset));
    EXPECT_EQ(one.lines.back(), kMsgArchiveRead);
    EXPECT_EQ(one.files.size(), 30u);
    EXPECT_EQ(runs[8].result, one.result);
    EXPECT_EQ(runs[8].lines, one.lines);
    EXPECT_EQ(runs[8].files, one.files);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Counts the reads made of the entries of an archive (below the index).
class CountingSource final : public ArchiveSource {
 public:
  explicit CountingSource(MemorySource inner) : inner_(std::move(inner)) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
    if (pos < kIndexPosition2) ++entryReads;
    inner_.ReadAt(pos, out);
  }
  std::uint64_t Size() const override { return inner_.Size(); }
  std::atomic<int> entryReads{0};

 private:
  MemorySource inner_;
};

TEST(PipelineTest, PauseHoldsTheLoadersToo) {
  ImageArchiveBuilder builder;
  std::vector<ImageEntrySpec> specs;
  for (int i = 0; i < 100; ++i)
    specs.push_back(ImageEntrySpec::Compressed(Bytes("RAW" + std::to_string(i))));
  builder.AddGroup(std::move(specs));
  const SparseBytes bytes = builder.Build();
  TestJob t;
  t.job.jobs = 8;
  t.job.srcPath = "Arch.dat";
  t.job.pause.Hold();
  CountingSource* source = nullptr;
  std::uint32_t result = JOB_FAILED;
  std::thread worker([&] {
    result = ConvertThread(t.job, [&](const std::string&) {
      auto s = std::make_unique<CountingSource>(bytes.ToSource());
      source = s.get();
      return s;
    });
  });
  while (!t.job.pause.IsWaiting()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source->entryReads.load(), 0);  // no entry is loaded ahead while paused
  EXPECT_TRUE(t.Lines().empty());
  t.job.pause.Release();
  worker.join();
  EXPECT_EQ(result, JOB_DONE);
  EXPECT_EQ(t.Lines().size(), 100u);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// An archive whose clip at [from, to) reads its first bytes (the ones the
// name is made from) but whose body sleeps and then cannot be read: a slow
// I/O error, which lets later clips finish their writes first on a pool.
class SlowFailingSource final : public ArchiveSource {
 public:
  SlowFailingSource(MemorySource inner, std::uint64_t from, std::uint64_t to)
      : inner_(std::move(inner)), from_(from), to_(to) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
    if (pos < to_ && pos + out.size() > from_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ThrowJobError(kMsgArchiveRead);
    }
    inner_.ReadAt(pos, out);
  }
  std::uint64_t Size() const override { return inner_.Size(); }

 private:
  MemorySource inner_;
  std::uint64_t from_, to_;
};

TEST(PipelineTest, SlowFailingReadLeavesTheFilesOfOneThread) {
  // Record 30's body fails after 200 ms. The second case puts two records
  // of one name on either side of it: the one before is written, the one
  // after must not replace it, on any number of threads.
  for (bool sameName : {false, true}) {
    SCOPED_TRACE(sameName ? "two records of one name around it" : "distinct names");
    const std::size_t records = sameName ? 52 : 50;
    const std::uint32_t firstClip = 2 + 12 * static_cast<std::uint32_t>(records);
    const std::uint32_t shared = firstClip + 5 * 1000 + 100;  // inside clip 5
    VoiceArchiveBuilder voice;
    int clip = 0;
    auto addClip = [&] {
      voice.AddClip(std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(clip++)));
    };
    for (int i = 0; i < 29; ++i) addClip();
    if (sameName) {
      voice.AddRecord(shared, 500);
    } else {
      addClip();
    }
    addClip();  // record 30, the failing one
    if (sameName) voice.AddRecord(shared, 700);
    while (voice.Records().size() < records) addClip();
    const auto table = voice.Records();
    ASSERT_EQ(table[0].offset, firstClip);
    const SparseBytes bytes = voice.Build();
    const std::uint64_t from = table[30].offset + 4;
    const std::uint64_t to = std::uint64_t{table[30].offset} + table[30].size;

    std::map<unsigned, RunResult> runs;
    for (unsigned jobs : {1u, 2u, 8u}) {
      TestJob t;
      t.job.jobs = jobs;
      t.job.srcPath = "Voice.dat";
      RunResult& r = runs[jobs];
      r.result = ConvertThread(t.job, [&](const std::string&) {
        return std::make_unique<SlowFailingSource>(bytes.ToSource(), from, to);
      });
      r.lines = t.Lines();
      for (const auto& f : t.dir.Files()) r.files[f] = ReadFileBytes(t.dir / f);
    }
    const RunResult& one = runs[1];
    EXPECT_EQ(one.result, JOB_FAILED);
    ASSERT_EQ(one.lines.size(), 32u);
    EXPECT_EQ(one.lines[30], FormatLine("%08xの出力に失敗しました", table[30].offset));
    EXPECT_EQ(one.lines.back(), kMsgArchiveRead);
    EXPECT_EQ(one.files.size(), 30u);
    if (sameName) {
      const std::string name = FormatLine("%08x", shared);
      ASSERT_EQ(one.files.count(name), 1u);
      EXPECT_EQ(one.files.at(name), std::vector<std::uint8_t>(500, 5));
    }
    for (unsigned jobs : {2u, 8u}) {
      SCOPED_TRACE(jobs);
      EXPECT_EQ(runs[jobs].result, one.result);
      EXPECT_EQ(runs[jobs].lines, one.lines);
      EXPECT_EQ(runs[jobs].files, one.files);
    }
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The writers and loaders of one job run on threads the process keeps and
// lends to the next: jobs in a row, on any numbers of threads and after one
// that was aborted mid-way, give what a job of their own gives, and start
// no threads once there are enough.
TEST(PipelineTest, JobsInARowGiveWhatEachGivesAlone) {
  ImageArchiveBuilder builder;
  std::vector<ImageEntrySpec> specs;
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> data = Bytes("RAW" + std::to_string(i));
    data.resize(static_cast<std::size_t>(2000 + i * 13), static_cast<std::uint8_t>(i));
    specs.push_back(i % 2 ? ImageEntrySpec::Compressed(std::move(data))
                          : ImageEntrySpec::Stored(std::move(data)));
  }
  builder.AddGroup(std::move(specs));
  const SparseBytes archive = builder.Build();
  const RunResult alone = Convert(archive, "Arch.dat", 1);
  ASSERT_EQ(alone.result, JOB_DONE);
  ASSERT_EQ(alone.files.size(), 300u);

  const auto abortMidway = [&](unsigned jobs) {
    TestJob t;
    t.job.jobs = jobs;
    std::uint32_t result = JOB_FAILED;
    std::thread worker([&] { result = t.Run(archive, "Arch.dat"); });
    while (t.Lines().size() < 20) std::this_thread::yield();
    t.job.abort = true;
    worker.join();
    EXPECT_EQ(result, JOB_ABORTED);
    const auto lines = t.Lines();
    ASSERT_LT(lines.size(), alone.lines.size());
    EXPECT_EQ(lines,
              std::vector<std::string>(alone.lines.begin(),
                                       alone.lines.begin() + static_cast<long>(lines.size())));
  };
  const auto expectAlone = [&](unsigned jobs) {
    SCOPED_TRACE(jobs);
    const RunResult r = Convert(archive, "Arch.dat", jobs);
    EXPECT_EQ(r.result, alone.result);
    EXPECT_EQ(r.lines, alone.lines);
    EXPECT_EQ(r.files, alone.files);
  };
  expectAlone(8);
  expectAlone(2);
  {
    SCOPED_TRACE("after an aborted job on 8 threads");
    abortMidway(8);
    expectAlone(3);
    expectAlone(8);
  }
  {
    SCOPED_TRACE("after an aborted job on 2 threads");
    abortMidway(2);
    expectAlone(1);
    expectAlone(6);
  }
  // Every thread the jobs above needed is back, to be lent again.
  const std::size_t idle = PooledThreads::IdleCount();
  EXPECT_GT(idle, 0u);
  for (unsigned jobs : {8u, 4u, 8u}) expectAlone(jobs);
  EXPECT_EQ(PooledThreads::IdleCount(), idle);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(PipelineTest, FirstPictureIsWrittenOnThePoolWhenTheBudgetHoldsIt) {
  // The first entry is a CF picture: with room for it beside its entry it
  // goes to a pool thread like every later one, so the pool starts as soon
  // as it is decoded; under a budget smaller than the entry and its picture
  // together it is written on the decoder's thread, from what it holds.
  Image32 picture(64, 48);
  for (std::int32_t y = 0; y < picture.height(); ++y) {
    for (std::size_t i = 0; i < picture.rowBytes(); ++i) {
      picture.row(y)[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y));
    }
  }
  ImageArchiveBuilder builder;
  builder.AddGroup(
      {ImageEntrySpec::Stored(EncodeCF(picture)), ImageEntrySpec::Compressed(EncodeCF(picture))});
  const SparseBytes archive = builder.Build();
  const std::string first = ImageFileName(builder.Entries()[0].offset, ImageFileKind::Bmp);

  for (const bool roomy : {true, false}) {
    SCOPED_TRACE(roomy);
    TestJob t(OutputBmp);
    t.job.jobs = 4;
    if (!roomy) t.job.limits.maxHeldBytes = picture.byteSize();
    test::HookSink sink(t.dir.path());
    std::mutex mutex;
    std::map<std::string, std::thread::id> writers;
    sink.onCreate = [&](const std::string& name) {
      std::lock_guard lock(mutex);
      writers[name] = std::this_thread::get_id();
    };
    t.job.output = &sink;
    std::thread::id decoder;
    std::uint32_t result = JOB_FAILED;
    std::thread worker([&] {
      decoder = std::this_thread::get_id();
      result = t.Run(archive, "Arch.dat");
    });
    worker.join();
    ASSERT_EQ(result, JOB_DONE);
    EXPECT_EQ(t.Lines().size(), 2u);
    ASSERT_EQ(writers.count(first), 1u);
    EXPECT_EQ(writers[first] != decoder, roomy);
  }
}

}  // namespace
}  // namespace qm
