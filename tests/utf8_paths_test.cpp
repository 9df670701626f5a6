// Archive and destination names beyond ASCII: spaces, Japanese, and
// characters outside the Basic Multilingual Plane (four bytes in UTF-8, a
// surrogate pair in UTF-16), through the worker and through the command
// line. On Windows every one of them crosses from UTF-8 to the wide API and
// back; a conversion through the ANSI code page loses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFileBytes;

struct NameCase {
  const char* what;
  const char* sourceFolder;  // holds the archive
  const char* archive;       // its file name, which decides its kind
  const char* destination;   // the folder its files go to
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

const NameCase kCases[] = {
    {"spaces", "source folder", "Voice clips.dat", "out folder"},
    {"Japanese", "日本語のフォルダ", "Voice日本語.dat", "変換先フォルダ"},
    {"outside the BMP", "\xF0\x9F\x8E\xB5 music", "Voice\xF0\xA0\x80\x8B.dat",  // U+1F3B5, U+2000B
     "出力 \xF0\x9F\x8E\xB5\xF0\xA0\x80\x8B"},
    {"image archive", "画像 \xF0\x9F\x96\xBC", "Arch画像.dat", "画像の出力"},
};

// Two clips, or one stored entry: few files, since the names are the point.
SparseBytes ArchiveFor(const NameCase& c) {
  if (std::string(c.archive).starts_with("Voice")) {
    VoiceArchiveBuilder voice;
    voice.AddClip(Bytes("RIFFclip"));
    voice.AddClip(Bytes("OggSclip"));
    return voice.Build();
  }
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT entry"))});
  return arch.Build();
}

// The files of a folder, by UTF-8 name, with their bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> FilesIn(const fs::path& folder) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    files.emplace_back(PathToUtf8(e.path().filename()), ReadFileBytes(e.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Utf8PathsTest : public ::testing::TestWithParam<NameCase> {};

// The worker and the command line, given the same names, both convert the
// archive: the same log lines, the same files, in the folder of that name.
TEST_P(Utf8PathsTest, WorkerAndCommandLineConvertUnderTheGivenNames) {
  const NameCase& c = GetParam();
  test::TestJob t;
  const fs::path sourceFolder = t.inputs.path() / PathFromUtf8(c.sourceFolder);
  fs::create_directories(sourceFolder);
  const fs::path source = sourceFolder / PathFromUtf8(c.archive);
  ASSERT_TRUE(ArchiveFor(c).WriteTo(PathToUtf8(source)));
  // The path as a user types it, and as the list shows it.
  const std::string sourceText =
      PathToUtf8(t.inputs.path()) + "/" + c.sourceFolder + "/" + c.archive;
  EXPECT_TRUE(fs::exists(PathFromUtf8(sourceText)));

  // The worker, with a destination folder made beforehand.
  const fs::path byWorker = t.dir.path() / PathFromUtf8(c.destination);
  fs::create_directory(byWorker);
  t.job.srcPath = sourceText;
  t.job.dstDir = PathToUtf8(t.dir.path()) + "/" + c.destination;
  ASSERT_EQ(ConvertThread(t.job), JOB_DONE) << testing::PrintToString(t.Lines());
  const auto files = FilesIn(byWorker);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.size(), t.Lines().size());

  // The command line, which makes the destination itself and takes both
  // names from its arguments.
  const std::string byCli = PathToUtf8(t.inputs.path()) + "/" + c.destination;
  const test::ProcessRun run =
      test::RunProcess(test::CliProgram(), {"convert", sourceText, "-o", byCli});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string lines;
  for (const std::string& line : t.Lines()) lines += line + "\n";
  // The index trace of an image archive comes first.
  EXPECT_TRUE(run.out.ends_with(lines)) << run.out;
  EXPECT_EQ(FilesIn(PathFromUtf8(byCli)), files);

  // The listing names the archive as it was given.
  const test::ProcessRun list =
      test::RunProcess(test::CliProgram(), {"list", "--json", sourceText});
  ASSERT_EQ(list.status, 0) << list.err;
  const nlohmann::json doc = nlohmann::json::parse(list.out);
  EXPECT_EQ(doc.at("archives").at(0).at("path").get<std::string>(), sourceText);
}

INSTANTIATE_TEST_SUITE_P(Names, Utf8PathsTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

}  // namespace
}  // namespace qm
