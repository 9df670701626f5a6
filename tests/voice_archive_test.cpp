// Voice archives: the clip table, names and signatures, clips past the end,
// write failures, abort and pause.
#include "archive/voice_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::HookSink;
using test::ReadFileBytes;
using test::TestJob;

// The extension comes from the clip's first four bytes, matched exactly: the case of letters
// matters, a signature cut short does not count, and one that starts a byte late ("xOggS") is not
// seen. Other clips are still written, with no extension, even one of zero bytes.
TEST(VoiceArchiveTest, SignaturesChooseTheExtension) {
  const struct {
    std::string head;
    const char* extension;
  } cases[] = {
      {"OggS and more", ".ogg"},
      {"RIFF....WAVE", ".wav"},
      {"riff....", ""},
      {"OggX", ""},
      {"Ogg", ""},
      {"RIF", ""},
      {"", ""},
      {"xOggS", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    TestJob t;
    VoiceArchiveBuilder voice;
    // One record makes a table of 2 + 12 = 14 bytes, so offset 0x2B (43) lies clear of it. The
    // offset is also the file name, as eight lowercase hex digits.
    voice.AddRecord(0x2B, static_cast<std::uint32_t>(c.head.size()));
    SparseBytes bytes = voice.Build();
    bytes.Put(0x2B, Bytes(c.head));
    ASSERT_EQ(t.Run(bytes, "Voice.dat"), JOB_DONE);
    const std::string name = std::string("0000002b") + c.extension;
    EXPECT_EQ(t.Lines(), std::vector<std::string>{name + "を出力しました"});
    EXPECT_EQ(ReadFileBytes(t.dir / name), Bytes(c.head));
  }
}

TEST(VoiceArchiveTest, WritesEveryClipInTableOrder) {
  TestJob t;
  VoiceArchiveBuilder voice;
  voice.SetFiller(0xDEADBEEF);  // the uninterpreted bytes change nothing
  voice.AddClip(Bytes("RIFF-first"));
  voice.AddClip(Bytes("OggS-second"));
  voice.AddClip(Bytes("third"));
  // The builder decides where each clip lies, so the expected names are worked out from its
  // records.
  const auto records = voice.Records();
  ASSERT_EQ(t.Run(voice.Build(), "Voice.dat"), JOB_DONE);
  char names[3][16];
  std::snprintf(names[0], 16, "%08x.wav", records[0].offset);
  std::snprintf(names[1], 16, "%08x.ogg", records[1].offset);
  std::snprintf(names[2], 16, "%08x", records[2].offset);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{std::string(names[0]) + "を出力しました",
                                                 std::string(names[1]) + "を出力しました",
                                                 std::string(names[2]) + "を出力しました"}));
  EXPECT_EQ(ReadFileBytes(t.dir / names[1]), Bytes("OggS-second"));
  EXPECT_EQ(t.job.total.load(), 3);
  EXPECT_EQ(t.job.current.load(), 3);
}

TEST(VoiceArchiveTest, ZeroClipsWriteNothing) {
  TestJob t;
  t.job.current = 7;  // left over from an earlier job
  t.job.total = 9;
  ASSERT_EQ(t.Run(VoiceArchiveBuilder().Build(), "Voice.dat"), JOB_DONE);
  EXPECT_TRUE(t.Lines().empty());
  EXPECT_TRUE(t.dir.Files().empty());
  // Both counters are set anew even when there is no clip to count; otherwise the 9 and 7 above
  // would still show.
  EXPECT_EQ(t.job.total.load(), 0);
  EXPECT_EQ(t.job.current.load(), 0);
}

// Files are named by offset, so two records at 100 (0x64) share one name. The later, longer one
// must replace the first: all 8 bytes are expected, not the 4 of the first record nor 12 from
// appending. Each record still gets its log line.
TEST(VoiceArchiveTest, DuplicateOffsetsReplaceTheFile) {
  TestJob t;
  VoiceArchiveBuilder voice;
  voice.AddRecord(100, 4);
  voice.AddRecord(100, 8);
  SparseBytes bytes = voice.Build();
  bytes.Put(100, Bytes("RIFFabcd"));
  ASSERT_EQ(t.Run(bytes, "Voice.dat"), JOB_DONE);
  EXPECT_EQ(t.Lines(),
            (std::vector<std::string>{"00000064.wavを出力しました", "00000064.wavを出力しました"}));
  EXPECT_EQ(ReadFileBytes(t.dir / "00000064.wav"), Bytes("RIFFabcd"));
}

TEST(VoiceArchiveTest, ClipPastTheEndIsPaddedWithZeros) {
  TestJob t;
  VoiceArchiveBuilder voice;
  // Four records: the one clip lies right after the 2 + 4 x 12 table bytes,
  // at the end of the file.
  const std::uint32_t at = 2 + 4 * 12;
  voice.AddClip(Bytes("RIFF"));
  // Same offset as the clip above, so its 10 bytes, 4 real and 6 zeros, replace the 4-byte file
  // 00000032.wav.
  voice.AddRecord(at, 10);         // reaches 6 bytes past the end
  voice.AddRecord(0x7FFFFFF0, 5);  // wholly past the end
  voice.AddRecord(0xFFFFFFF0, 3);  // an offset of 2^31 or more is supported
  // Guards the arithmetic above: if the builder placed the clip elsewhere, the second record would
  // no longer straddle the end of the file.
  ASSERT_EQ(voice.Records()[0].offset, at);
  ASSERT_EQ(t.Run(voice.Build(), "Voice.dat"), JOB_DONE);
  std::vector<std::uint8_t> padded = Bytes("RIFF");
  padded.resize(10, 0);
  char name[16];
  std::snprintf(name, sizeof name, "%08x.wav", at);
  EXPECT_EQ(ReadFileBytes(t.dir / name), padded);
  EXPECT_EQ(ReadFileBytes(t.dir / "7ffffff0"), std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(ReadFileBytes(t.dir / "fffffff0"), std::vector<std::uint8_t>(3, 0));
}

TEST(VoiceArchiveTest, ClipMadeMostlyOfMissingBytesEndsTheJob) {
  // Past the end, up to the memory limit of zeros is written; a table that
  // claims more than that past the end ends the job before its clip.
  TestJob t;
  t.job.limits.maxEntryBytes = 1000;
  VoiceArchiveBuilder voice;
  // The archive is only its table, 2 + 24 = 26 bytes. A clip of 1026 bytes from offset 0 therefore
  // has 1000 missing bytes, just what the limit allows, though the whole clip is larger than the
  // limit.
  voice.AddRecord(0, 1000 + 2 + 24);     // reaches exactly 1000 bytes past the end
  voice.AddRecord(0x10000, 0xFFFFFFFF);  // 4 GiB of nothing
  ASSERT_EQ(t.Run(voice.Build(), "Voice.dat"), JOB_FAILED);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"00000000を出力しました",
                                                 "データが大きすぎます（ExtractVoice）"}));
  EXPECT_EQ(std::filesystem::file_size(t.dir / "00000000"), 1026u);
  // Only the first clip counts as progress; the refused one does not, unlike a clip whose file
  // cannot be written.
  EXPECT_EQ(t.job.current.load(), 1);
}

TEST(VoiceArchiveTest, UnwritableClipIsLoggedAndTheJobGoesOn) {
  TestJob t;
  VoiceArchiveBuilder voice;
  voice.AddRecord(0x40, 4);
  voice.AddRecord(0x50, 4);
  SparseBytes bytes = voice.Build();
  bytes.Put(0x40, Bytes("RIFF"));
  bytes.Put(0x50, Bytes("OggS"));
  std::filesystem::create_directory(t.dir / "00000040.wav");  // the name is taken by a folder
  ASSERT_EQ(t.Run(bytes, "Voice.dat"), JOB_DONE);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"00000040.wavの出力に失敗しました",
                                                 "00000050.oggを出力しました"}));
  // The failed clip is counted too, so progress still reaches the total.
  EXPECT_EQ(t.job.current.load(), 2);
}

TEST(VoiceArchiveTest, FullDiskIsAFailureAndLeavesNoFile) {
  std::string why;
  if (!test::CanLimitFileSize(why)) GTEST_SKIP() << why;
  TestJob t;
  VoiceArchiveBuilder voice;
  voice.AddRecord(0x40, 4);
  SparseBytes bytes = voice.Build();
  bytes.Put(0x40, Bytes("RIFF"));
  // The archive has to be on disk before the limit below is set, since writing it would fail under
  // that limit as well.
  ASSERT_TRUE(bytes.WriteTo((t.inputs / "Voice.dat").string()));
  t.job.srcPath = (t.inputs / "Voice.dat").string();
  {
    test::FileSizeLimit fullDisk(0);  // every write fails, as on a full disk
    ASSERT_EQ(ConvertThread(t.job), JOB_DONE);
  }
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"00000040.wavの出力に失敗しました"});
  // symlink_status does not follow links, so even a dangling link left under this name would be
  // found. The next check covers leftovers under any other name.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.dir / "00000040.wav")));
  EXPECT_TRUE(t.dir.Files().empty());
}

TEST(VoiceArchiveTest, AbortDuringClipKFinishesThatClip) {
  for (int k : {0, 2, 9}) {  // 9: the last clip; every clip is written, still aborted
    SCOPED_TRACE(k);
    TestJob t;
    VoiceArchiveBuilder voice;
    for (int i = 0; i < 10; ++i) voice.AddClip(Bytes("clip" + std::to_string(i)));
    HookSink sink(t.dir.path());
    int created = 0;
    sink.onCreate = [&](const std::string&) {
      // Clips count from 0, and the flag is raised while clip k is being created. With k = 2,
      // clips 0, 1 and 2 are completed and logged, and the counter ends at 3.
      if (created++ == k) t.job.abort = true;
    };
    t.job.output = &sink;
    EXPECT_EQ(t.Run(voice.Build(), "Voice.dat"), JOB_ABORTED);
    EXPECT_EQ(t.job.current.load(), k + 1);
    EXPECT_EQ(t.Lines().size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(t.dir.Files().size(), static_cast<std::size_t>(k + 1));
  }
}

// Compares a paused run with an undisturbed run of the same bytes: log lines, file names and
// contents must all agree.
TEST(VoiceArchiveTest, PauseHoldsTheWorkerAndChangesNoOutput) {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 20; ++i) voice.AddClip(Bytes("RIFF clip " + std::to_string(i)));
  const SparseBytes bytes = voice.Build();

  TestJob plain;
  ASSERT_EQ(plain.Run(bytes, "Voice.dat"), JOB_DONE);

  TestJob paused;
  HookSink sink(paused.dir.path());
  sink.onCreate = [&](const std::string&) {
    // Runs on the worker's own thread, which makes the pause begin at a known point in the middle
    // of the job rather than at a moment that depends on timing.
    if (paused.job.current.load() == 5) paused.job.pause.Hold();
  };
  paused.job.output = &sink;
  // Starts as a failure so that only a finished run can satisfy the check below. The worker writes
  // it, so it may be read only after the join.
  std::uint32_t result = JOB_FAILED;
  std::thread worker([&] { result = paused.Run(bytes, "Voice.dat"); });
  while (!paused.job.pause.IsWaiting()) std::this_thread::yield();
  // Held: no progress however long we wait.
  const auto heldAt = paused.job.current.load();
  const auto linesAt = paused.Lines().size();
  // Gives a worker that ignored the pause time to move on. A slow machine cannot make the checks
  // fail wrongly, as a held worker stays put for any length of time.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(paused.job.current.load(), heldAt);
  EXPECT_EQ(paused.Lines().size(), linesAt);
  // Cleared while the worker is held and before the release: the worker calls this hook, and
  // changing it during a call would be a data race.
  sink.onCreate = nullptr;
  paused.job.pause.Release();
  worker.join();

  EXPECT_EQ(result, JOB_DONE);
  EXPECT_EQ(paused.Lines(), plain.Lines());
  ASSERT_EQ(paused.dir.Files(), plain.dir.Files());
  for (const auto& name : plain.dir.Files()) {
    EXPECT_EQ(ReadFileBytes(paused.dir / name), ReadFileBytes(plain.dir / name)) << name;
  }
}

}  // namespace
}  // namespace qm
