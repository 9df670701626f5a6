// The worker procedure: which reader a file name reaches, the order of its
// own job errors, and how a job error ends a job.
#include "run/convert_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/archive_kind.h"
#include "base/messages.h"
#include "support/archive_builder.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::TestJob;

// Two bytes holding a clip count of 1: the voice reader writes one empty
// clip "00000000" (its record reads as zeros past the end), while the image
// reader finds an empty index and writes nothing. So the log tells which
// reader ran.
const std::vector<std::uint8_t> kProbe = {1, 0};

enum class Reached { Image, Voice, Unsupported };

Reached RunProbe(const std::string& srcPathInside, const std::string& fileName) {
  TestJob t;
  const auto folder = t.inputs / srcPathInside;
  std::filesystem::create_directories(folder);
  {
    std::ofstream(folder / fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(kProbe.data()), kProbe.size());
  }
  t.job.srcPath = (folder / fileName).string();
  const std::uint32_t result = ConvertThread(t.job);
  const auto lines = t.Lines();
  if (result == JOB_FAILED) {
    EXPECT_EQ(lines, std::vector<std::string>{kMsgUnsupportedFile});
    return Reached::Unsupported;
  }
  EXPECT_EQ(result, JOB_DONE);
  if (lines.empty()) return Reached::Image;
  EXPECT_EQ(lines, std::vector<std::string>{"00000000を出力しました"});
  return Reached::Voice;
}

TEST(ConvertThreadTest, FileNamePrefixChoosesTheReader) {
  const struct {
    const char* folder;
    const char* name;
    Reached reached;
  } cases[] = {
      {"", "Arch0.dat", Reached::Image},       {"", "arch0.dat", Reached::Image},
      {"", "ARCHIVE.DAT", Reached::Image},     {"", "archive", Reached::Image},
      {"", "Voice.dat", Reached::Voice},       {"", "VOICE01.DAT", Reached::Voice},
      {"", "voices", Reached::Voice},          {"", "Arc.dat", Reached::Unsupported},
      {"", "Voic.dat", Reached::Unsupported},  {"", "bgm.dat", Reached::Unsupported},
      {"", "xArch.dat", Reached::Unsupported}, {"Voice/Arch", "bgm.dat", Reached::Unsupported},
      {"Arch", "Voice1.dat", Reached::Voice},  {"Voice", "Arch", Reached::Image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    EXPECT_EQ(RunProbe(c.folder, c.name), c.reached);
  }
}

TEST(ConvertThreadTest, FileNameIsTheLastPathComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"Arch.dat", "Arch.dat"},
      {"a/b/Voice.dat", "Voice.dat"},
      {"C:\\game\\Arch1.dat", "Arch1.dat"},
      {"C:Arch.dat", "Arch.dat"},
      {"dir/", "dir/"},
      {"a/dir\\/", "dir\\/"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
  EXPECT_FALSE(HasPrefixIgnoringCase("Arc", "Arch"));
  EXPECT_TRUE(HasPrefixIgnoringCase("vOiCe", "Voice"));
}

TEST(ConvertThreadTest, JobErrorsComeInTheirOrder) {
  // The folder is tried first, then the file, then its name.
  {
    TestJob t;
    t.job.dstDir = "";
    t.job.srcPath = "missing/bgm.dat";
    EXPECT_EQ(ConvertThread(t.job), JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgDestinationFolder});
  }
  {
    TestJob t;
    const auto before = std::filesystem::current_path();
    t.job.dstDir = (t.dir / "no-such-folder").string();
    t.job.srcPath = "missing/bgm.dat";
    EXPECT_EQ(ConvertThread(t.job), JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgDestinationFolder});
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  {
    TestJob t;
    const auto before = std::filesystem::current_path();
    t.job.srcPath = (t.inputs / "bgm.dat").string();
    EXPECT_EQ(ConvertThread(t.job), JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgSourceFile});
    // The working directory is never changed, after a failure neither.
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  {
    TestJob t;  // a folder named like an archive cannot be opened
    std::filesystem::create_directory(t.inputs / "Arch.dat");
    t.job.srcPath = (t.inputs / "Arch.dat").string();
    EXPECT_EQ(ConvertThread(t.job), JOB_FAILED);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kMsgSourceFile});
  }
}

TEST(ConvertThreadTest, RelativeSourceIsFoundInTheDestinationFolder) {
  TestJob t;
  VoiceArchiveBuilder voice;
  voice.AddClip(test::Bytes("RIFF...."));
  ASSERT_TRUE(voice.Build().WriteTo((t.dir / "Voice.dat").string()));
  t.job.srcPath = "Voice.dat";
  EXPECT_EQ(ConvertThread(t.job), JOB_DONE);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"0000000e.wavを出力しました"});
}

TEST(ConvertThreadTest, AddLogKeepsLongLinesWhole) {
  TestJob t;
  const std::string longText(5000, 'x');
  AddLog(t.job, "%s|%d", longText.c_str(), 42);
  AddLog(t.job, "%s", "");
  ASSERT_EQ(t.Lines().size(), 2u);
  EXPECT_EQ(t.Lines()[0], longText + "|42");
  EXPECT_EQ(t.Lines()[1], "");
}

}  // namespace
}  // namespace qm
