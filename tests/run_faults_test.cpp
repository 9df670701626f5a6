// Faults of the run: the destination folder vanishing or refusing writes
// part way through. The job goes on, logs each file it could not write, and
// nothing already written is lost.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::ReadFileBytes;
using test::TestJob;

// Runs `act` just before the k-th file is created in `folder`.
test::HookSink ActAtFile(const std::filesystem::path& folder, int k, std::function<void()> act) {
  test::HookSink sink(folder);
  sink.onCreate = [k, act = std::move(act), created = 0](const std::string&) mutable {
    if (created++ == k) act();
  };
  return sink;
}

SparseBytes FourClips() {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 4; ++i) voice.AddClip(Bytes("RIFF clip " + std::to_string(i)));
  return voice.Build();
}

TEST(RunFaultsTest, DestinationMovedMidConversion) {
  TestJob t;
  const auto moved = t.inputs / "moved";
  // After two clips the folder is renamed: the job keeps writing into it,
  // since it holds the folder open, and the earlier clips stay whole. On
  // Windows the folder held open cannot be renamed: every clip stays where
  // it was.
  std::error_code refused;
  auto sink =
      ActAtFile(t.dir.path(), 2, [&] { std::filesystem::rename(t.dir.path(), moved, refused); });
  t.job.output = &sink;
  EXPECT_EQ(t.Run(FourClips(), "Voice.dat"), JOB_DONE);
  const auto lines = t.Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_NE(line.find("を出力しました"), std::string::npos);
#if defined(_WIN32)
  EXPECT_TRUE(refused);
  const auto folder = t.dir.path();
#else
  EXPECT_FALSE(refused) << refused.message();
  const auto folder = moved;
#endif
  std::size_t kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (test::IsRunLock(e.path().filename().string())) continue;
    EXPECT_EQ(ReadFileBytes(e.path()).size(), 11u);
    ++kept;
  }
  EXPECT_EQ(kept, 4u);
  if (!refused) std::filesystem::rename(moved, t.dir.path());
}

TEST(RunFaultsTest, DestinationRemovedMidConversion) {
  TestJob t;
  std::error_code refused;
  auto sink =
      ActAtFile(t.dir.path(), 2, [&] { std::filesystem::remove_all(t.dir.path(), refused); });
  t.job.output = &sink;
  EXPECT_EQ(t.Run(FourClips(), "Voice.dat"), JOB_DONE);
  const auto lines = t.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("を出力しました"), std::string::npos);
#if defined(_WIN32)
  // The files in it go, but the folder held open stays, and takes the rest.
  EXPECT_TRUE(refused);
  EXPECT_NE(lines[2].find("を出力しました"), std::string::npos);
  EXPECT_NE(lines[3].find("を出力しました"), std::string::npos);
  EXPECT_EQ(t.dir.Files().size(), 2u);
#else
  EXPECT_FALSE(refused) << refused.message();
  EXPECT_NE(lines[2].find("の出力に失敗しました"), std::string::npos);
  EXPECT_NE(lines[3].find("の出力に失敗しました"), std::string::npos);
#endif
  std::filesystem::create_directory(t.dir.path());
}

TEST(RunFaultsTest, ReadOnlyDestinationLogsEveryFileAsFailed) {
  std::string why;
  if (!test::PermissionsBind(why)) GTEST_SKIP() << why;
  TestJob t;
  std::filesystem::permissions(
      t.dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(t.Run(FourClips(), "Voice.dat"), JOB_DONE);
  for (const auto& line : t.Lines())
    EXPECT_NE(line.find("の出力に失敗しました"), std::string::npos);
}

}  // namespace
}  // namespace qm
