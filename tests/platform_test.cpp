// The platform services: positioned reads and writes with 64-bit offsets,
// gathered writes, files created, renamed and removed in a folder, what
// opening refuses, and the UTF-8 path helpers. The same tests run on every
// system the build supports.
#include "base/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/utf8_path.h"
#include "support/test_support.h"

namespace qm {
namespace {

using platform::File;
using platform::Folder;
using test::ReadFileBytes;
using test::TempDir;

std::string Utf8(const std::filesystem::path& path) { return PathToUtf8(path); }

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

File MustCreate(const std::string& path) {
  int error = -1;
  File file = platform::CreateOrTruncate(path, error);
  EXPECT_TRUE(file.is_open()) << path << ": " << error;
  EXPECT_EQ(error, 0);
  return file;
}

// An offset past 4 GiB reaches the byte it names, in both directions, and
// the size keeps all 64 bits: a 32-bit offset or size would wrap or cut it.
// The file is sparse where the file system allows, so it costs no room.
TEST(PlatformTest, OffsetsAndSizesPastFourGiB) {
  TempDir dir;
  const std::string path = Utf8(dir / "big.bin");
  constexpr std::uint64_t kFar = (std::uint64_t{5} << 30) + 7;
  {
    File file = MustCreate(path);
    ASSERT_EQ(file.Resize(kFar + 16), 0);
    const auto mark = Text("far bytes");
    const platform::IoResult wrote = file.WriteAt(kFar, mark);
    EXPECT_EQ(wrote.error, 0);
    EXPECT_EQ(wrote.bytes, mark.size());
    EXPECT_EQ(file.Close(), 0);
  }
  int error = -1;
  File file = platform::OpenForReading(path, error);
  ASSERT_TRUE(file.is_open()) << error;
  EXPECT_EQ(file.Size(error), kFar + 16);
  EXPECT_EQ(error, 0);

  std::vector<std::uint8_t> out(9);
  platform::IoResult got = file.ReadAt(kFar, out);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.bytes, 9u);
  EXPECT_EQ(out, Text("far bytes"));
  // The same offset less 4 GiB is in the hole: zeros.
  got = file.ReadAt(kFar - (std::uint64_t{1} << 32), out);
  EXPECT_EQ(got.bytes, 9u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(9, 0));
  // A read across the end stops there without an error; past it reads none.
  got = file.ReadAt(kFar + 12, out);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.bytes, 4u);
  got = file.ReadAt(kFar + 100, out);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.bytes, 0u);
}

// Every data range of `file` from the start, in order, as NextData() gives
// them one after another.
std::vector<platform::DataRange> DataRanges(const File& file) {
  std::vector<platform::DataRange> ranges;
  for (std::uint64_t at = 0; ranges.size() < 1000;) {
    int error = -1;
    const platform::DataRange r = file.NextData(at, error);
    EXPECT_EQ(error, 0);
    if (r.empty()) break;
    EXPECT_GE(r.begin, at);
    ranges.push_back(r);
    at = r.end;
  }
  return ranges;
}

bool Covered(const std::vector<platform::DataRange>& ranges, std::uint64_t pos, std::uint64_t n) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const platform::DataRange& r) {
    return r.begin <= pos && pos + n <= r.end;
  });
}

// A sparse file with data at two places: the ranges found lie within the
// file and cover both; where the file system reports holes, the one between
// the two is not data. A file of holes only has no data, or (where holes
// are not told apart) is data to its end.
TEST(PlatformTest, NextDataFindsTheDataOfASparseFile) {
  TempDir dir;
  const std::string path = Utf8(dir / "sparse.bin");
  const std::string empty = Utf8(dir / "holes.bin");
  constexpr std::uint64_t kSize = std::uint64_t{48} << 20;
  constexpr std::uint64_t kFirst = 100;
  constexpr std::uint64_t kSecond = (std::uint64_t{40} << 20) + 5;
  const auto mark = Text("data among the holes");
  {
    File file = MustCreate(path);
    ASSERT_EQ(file.Resize(kSize), 0);
    EXPECT_EQ(file.WriteAt(kFirst, mark).bytes, mark.size());
    EXPECT_EQ(file.WriteAt(kSecond, mark).bytes, mark.size());
    EXPECT_EQ(file.Close(), 0);
    File holes = MustCreate(empty);
    ASSERT_EQ(holes.Resize(kSize), 0);
    EXPECT_EQ(holes.Close(), 0);
  }
  int error = -1;
  File file = platform::OpenForReading(path, error);
  ASSERT_TRUE(file.is_open()) << error;
  const auto ranges = DataRanges(file);
  ASSERT_FALSE(ranges.empty());
  EXPECT_TRUE(Covered(ranges, kFirst, mark.size()));
  EXPECT_TRUE(Covered(ranges, kSecond, mark.size()));
  std::uint64_t data = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].end, kSize);
    data += ranges[i].end - ranges[i].begin;
  }
  // Past the end there is nothing.
  EXPECT_TRUE(file.NextData(kSize, error).empty());
  EXPECT_TRUE(file.NextData(kSize + 1, error).empty());

  File holes = platform::OpenForReading(empty, error);
  ASSERT_TRUE(holes.is_open()) << error;
  const auto holeRanges = DataRanges(holes);
  EXPECT_TRUE(holeRanges.empty() ||
              (holeRanges.size() == 1 && holeRanges[0].begin == 0 && holeRanges[0].end == kSize));

  if (data == kSize) GTEST_SKIP() << "the file system reports no holes";
  EXPECT_FALSE(Covered(ranges, std::uint64_t{20} << 20, 1));
  EXPECT_LT(data, std::uint64_t{8} << 20);
}

// More parts than one gathered call takes (1024 on Linux), of every size
// from empty to larger than the Windows gathering buffer, arrive in order.
TEST(PlatformTest, GatheredWriteKeepsEveryPartInOrder) {
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> storage;
  const std::size_t sizes[] = {0, 1, 54, 4096, 0, 7};
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::uint8_t> part(i % 700 == 350 ? 300000 : sizes[i % std::size(sizes)]);
    for (std::size_t j = 0; j < part.size(); ++j) {
      part[j] = static_cast<std::uint8_t>(i * 31 + j);
    }
    storage.push_back(std::move(part));
  }
  std::vector<std::span<const std::uint8_t>> parts(storage.begin(), storage.end());
  std::vector<std::uint8_t> expected;
  for (const auto& part : storage) expected.insert(expected.end(), part.begin(), part.end());

  const std::string path = Utf8(dir / "parts.bin");
  File file = MustCreate(path);
  ASSERT_EQ(file.WriteParts(parts), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "parts.bin"), expected);
}

TEST(PlatformTest, OpeningForReadingRefusesWhatIsNoRegularFile) {
  TempDir dir;
  int error = 0;
  EXPECT_FALSE(platform::OpenForReading(Utf8(dir / "missing"), error).is_open());
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform::OpenForReading(Utf8(dir.path()), error).is_open());
  EXPECT_EQ(error, EISDIR);
  EXPECT_FALSE(platform::OpenForReading("", error).is_open());
  EXPECT_NE(error, 0);
}

TEST(PlatformTest, FolderCreatesOnlyNewNamesAndRenamesWithinItself) {
  TempDir dir;
  int error = -1;
  const Folder folder = Folder::Open(Utf8(dir.path()), error);
  ASSERT_TRUE(folder.is_open()) << error;
  EXPECT_EQ(error, 0);

  {
    File a = folder.CreateNew("a.tmp", error);
    ASSERT_TRUE(a.is_open()) << error;
    const auto bytes = Text("new");
    const std::span<const std::uint8_t> one[] = {bytes};
    ASSERT_EQ(a.WriteParts(one), 0);
    ASSERT_EQ(a.Close(), 0);
  }
  EXPECT_FALSE(folder.CreateNew("a.tmp", error).is_open());
  EXPECT_EQ(error, EEXIST);
  EXPECT_TRUE(folder.Exists("a.tmp"));
  EXPECT_FALSE(folder.Exists("b.png"));

  { std::ofstream(dir / "b.png") << "old"; }
  // Without replace an existing name stays as it was.
  EXPECT_EQ(folder.Rename("a.tmp", "b.png", false), EEXIST);
  EXPECT_EQ(ReadFileBytes(dir / "b.png"), Text("old"));
  EXPECT_TRUE(folder.Exists("a.tmp"));
  // With replace it takes the new file, and the temporary name is gone.
  EXPECT_EQ(folder.Rename("a.tmp", "b.png", true), 0);
  EXPECT_EQ(ReadFileBytes(dir / "b.png"), Text("new"));
  EXPECT_FALSE(folder.Exists("a.tmp"));
  // A rename without replace to a free name works.
  EXPECT_EQ(folder.Rename("b.png", "c.png", false), 0);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"c.png"});

  EXPECT_EQ(folder.Remove("c.png"), 0);
  EXPECT_EQ(folder.Remove("c.png"), ENOENT);
  EXPECT_TRUE(dir.Files().empty());

  EXPECT_FALSE(Folder::Open(Utf8(dir / "missing"), error).is_open());
  EXPECT_EQ(error, ENOENT);
}

TEST(PlatformTest, WholePathFunctionsCreateRenameAndRemove) {
  TempDir dir;
  const std::string from = Utf8(dir / "from.bin");
  const std::string to = Utf8(dir / "to.bin");
  {
    File file = MustCreate(from);
    EXPECT_EQ(file.WriteAt(0, Text("abc")).bytes, 3u);
  }
  { std::ofstream(dir / "to.bin") << "old"; }
  EXPECT_EQ(platform::RenameFile(from, to, false), EEXIST);
  EXPECT_EQ(platform::RenameFile(from, to, true), 0);
  EXPECT_EQ(ReadFileBytes(dir / "to.bin"), Text("abc"));
  // Emptied by a second create.
  MustCreate(to);
  EXPECT_TRUE(ReadFileBytes(dir / "to.bin").empty());
  EXPECT_EQ(platform::RemoveFile(to), 0);
  EXPECT_EQ(platform::RemoveFile(to), ENOENT);
}

// The helpers keep every name as its UTF-8 bytes in both directions, and a
// path made from them names the same file that the platform layer opens.
TEST(PlatformTest, Utf8PathsRoundTripAndNameTheSameFile) {
  const std::string names[] = {
      "plain.dat", "with space.dat", "日本語のアーカイブ.dat",
      "\xF0\x9F\x8E\xB5 clip \xF0\xA0\x80\x8B.dat",  // U+1F3B5 and U+2000B, outside the BMP
  };
  TempDir dir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PathToUtf8(PathFromUtf8(name)), name);
    const std::filesystem::path path = dir.path() / PathFromUtf8(name);
    EXPECT_EQ(PathToUtf8(path.filename()), name);
    {
      File file = MustCreate(PathToUtf8(path));
      EXPECT_EQ(file.WriteAt(0, Text(name)).bytes, name.size());
    }
    EXPECT_EQ(ReadFileBytes(path), Text(name));
    int error = -1;
    File file = platform::OpenForReading(PathToUtf8(path), error);
    ASSERT_TRUE(file.is_open()) << error;
    std::vector<std::uint8_t> back(name.size());
    EXPECT_EQ(file.ReadAt(0, back).bytes, name.size());
    EXPECT_EQ(back, Text(name));
  }
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    listed.push_back(PathToUtf8(entry.path().filename()));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

// The log's formats mean the same on every system: the C99 sizes too,
// which the system's own C library on Windows does not know.
TEST(PlatformTest, LineFormatsReadTheC99Sizes) {
  EXPECT_EQ(FormatLine("%zu|%llu|%08x|%s", std::size_t{1} << 40, 1ull << 63, 0xabcu, "名前"),
            "1099511627776|9223372036854775808|00000abc|名前");
}

// A lock is held by one open of a file against every other open, in this
// process too, until it is closed; reads of the file are not hindered.
TEST(PlatformTest, LockHoldsAgainstEveryOtherOpenUntilItsLastHandleCloses) {
  TempDir dir;
  const std::string path = PathToUtf8(dir / "locked");
  File writer = MustCreate(path);
  ASSERT_EQ(writer.WriteAt(0, Text("data")).bytes, 4u);
  ASSERT_EQ(writer.TryLock(), 0);
  int error = 0;
  File other = platform::OpenForReading(path, error);
  ASSERT_TRUE(other.is_open()) << error;
  EXPECT_EQ(other.TryLock(), EWOULDBLOCK);
  std::vector<std::uint8_t> back(4);
  EXPECT_EQ(other.ReadAt(0, back).bytes, 4u);
  EXPECT_EQ(back, Text("data"));

  EXPECT_EQ(writer.Close(), 0);
  EXPECT_EQ(other.TryLock(), 0);
}

// Two spellings of one path, and a hard link, are one file; another file
// with the same bytes is not.
TEST(PlatformTest, IdentityTellsFilesApartWhateverNamesLeadThere) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  const std::string a = PathToUtf8(dir / "a");
  MustCreate(a).WriteAt(0, Text("same"));
  MustCreate(PathToUtf8(dir / "b")).WriteAt(0, Text("same"));
  platform::FileId id, other;
  ASSERT_EQ(platform::IdentityOf(a, id), 0);
  ASSERT_EQ(platform::IdentityOf(PathToUtf8(dir / "sub" / ".." / "a"), other), 0);
  EXPECT_EQ(id, other);
  int error = 0;
  File open = platform::OpenForReading(a, error);
  ASSERT_EQ(platform::IdentityOf(open, other), 0);
  EXPECT_EQ(id, other);
  ASSERT_EQ(platform::IdentityOf(PathToUtf8(dir / "b"), other), 0);
  EXPECT_FALSE(id == other);
  std::error_code ec;
  std::filesystem::create_hard_link(dir / "a", dir / "link", ec);
  if (!ec) {
    ASSERT_EQ(platform::IdentityOf(PathToUtf8(dir / "link"), other), 0);
    EXPECT_EQ(id, other);
  }
  EXPECT_EQ(platform::IdentityOf(PathToUtf8(dir / "none"), other), ENOENT);
}

}  // namespace
}  // namespace qm
