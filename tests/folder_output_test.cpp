// Files commit at release: written under a temporary name in the destination
// folder, renamed to their own name in log order. A failed write keeps the
// earlier file, a killed run leaves no part-written file under an output
// name, a symlink under an output name is replaced, not written through; and
// a job can skip names that stand already and hear of every file.
#include "base/folder_output.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "archive/archive_writer.h"
#include "base/messages.h"
#include "base/utf8_path.h"
#include "codec/cf_cx_encoder.h"
#include "run/convert_thread.h"
#include "support/process.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using test::TestJob;

using Files = std::map<std::string, std::vector<std::uint8_t>>;

Files FilesIn(const fs::path& dir, const std::string& leaveOut = "") {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != leaveOut) files[name] = ReadFileBytes(e.path());
  }
  return files;
}

// A voice archive of four clips, with and without extension.
SparseBytes FourClips(char fill) {
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes(std::string("RIFF") + std::string(3000, fill)));
  voice.AddClip(Bytes(std::string("OggS") + std::string(100, fill)));
  voice.AddClip(Bytes(std::string("clip") + std::string(10, fill)));
  voice.AddClip(Bytes(std::string(70000, fill)));  // more than one buffer
  return voice.Build();
}

// An image archive of a CF and a CX picture (a BMP and a PNG under
// OutputPngForAlpha) and a raw entry.
SparseBytes PicturesAndRaw(std::uint8_t shade) {
  Image32 image(40, 30);
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    image.pixels()[i] = static_cast<std::uint8_t>(i * 13 + shade);
  }
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(image)),
                    ImageEntrySpec::Compressed(EncodeCX(image)),
                    ImageEntrySpec::Stored(Bytes("RAW" + std::string(50, char(shade))))});
  return builder.Build();
}

std::uint32_t RunInto(TestJob& t, const SparseBytes& archive, const std::string& name,
                      unsigned jobs) {
  t.job.jobs = jobs;
  return t.Run(archive, name);
}

// A rewrite in which every write fails leaves the files of the earlier run
// exactly as they were: the failed file never took their name.
TEST(FolderOutputTest, FailedRewriteKeepsTheEarlierFile) {
  std::string why;
  if (!test::CanLimitFileSize(why)) GTEST_SKIP() << why;
  for (unsigned jobs : {1u, 8u}) {
    for (const char* archiveName : {"Voice.dat", "Arch.dat"}) {
      SCOPED_TRACE(testing::Message() << archiveName << ", " << jobs << " threads");
      const bool voice = archiveName[0] == 'V';
      TestJob t(OutputPngForAlpha);
      ASSERT_EQ(RunInto(t, voice ? FourClips('a') : PicturesAndRaw(1), archiveName, jobs),
                JOB_DONE);
      const Files before = FilesIn(t.dir.path());
      ASSERT_EQ(before.size(), voice ? 4u : 3u);

      TestJob again(OutputPngForAlpha);
      again.job.dstDir = t.job.dstDir;
      const SparseBytes changed = voice ? FourClips('b') : PicturesAndRaw(2);
      ASSERT_TRUE(changed.WriteTo((again.inputs / archiveName).string()));
      again.job.srcPath = (again.inputs / archiveName).string();
      again.job.jobs = jobs;
      {
        test::FileSizeLimit fullDisk(0);
        ASSERT_EQ(ConvertThread(again.job), JOB_DONE);
      }
      ASSERT_EQ(again.Lines().size(), before.size());
      for (const auto& line : again.Lines()) {
        EXPECT_NE(line.find("の出力に失敗しました"), std::string::npos) << line;
      }
      EXPECT_EQ(FilesIn(t.dir.path()), before);
    }
  }
}

// The same on a real full disk: a small tmpfs as the destination, filled up
// after the first run.
TEST(FolderOutputTest, FailedRewriteOnAFullTmpfsKeepsTheEarlierFile) {
  std::string why;
  test::SmallFileSystem disk(256 << 10, why);
  if (!disk.valid()) GTEST_SKIP() << why;
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    TestJob t;
    t.job.dstDir = disk.path().string();
    ASSERT_EQ(RunInto(t, FourClips('a'), "Voice.dat", jobs), JOB_DONE);
    const Files before = FilesIn(disk.path());
    disk.Fill();
    TestJob again;
    again.job.dstDir = disk.path().string();
    ASSERT_EQ(RunInto(again, FourClips('b'), "Voice.dat", jobs), JOB_DONE);
    // Names in hexadecimal offset order, which is the order of the table.
    std::vector<std::string> failed;
    for (const auto& [name, bytes] : before)
      failed.push_back(FormatLine(kLogWriteFailed, name.c_str()));
    EXPECT_EQ(again.Lines(), failed);
    EXPECT_EQ(FilesIn(disk.path(), "filler"), before);
    fs::remove(disk.path() / "filler");
  }
}

// Symlinks standing under output names: one to a file outside the folder,
// one dangling, one to the archive being read. Each is replaced by the
// output file, and nothing it pointed at is touched or created.
TEST(FolderOutputTest, SymlinkUnderAnOutputNameIsReplaced) {
  std::string why;
  if (!test::CanCreateSymlinks(why)) GTEST_SKIP() << why;
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    TestJob t;
    TempDir outside;
    const SparseBytes archive = FourClips('s');
    const fs::path source = t.inputs / "Voice.dat";
    ASSERT_TRUE(archive.WriteTo(source.string()));
    const auto archiveBytes = ReadFileBytes(source);
    std::ofstream(outside / "keep.txt", std::ios::binary) << "outside";
    // The clips lie after the table of 4 records (50 bytes): 3004, 104, 14
    // and 70000 bytes.
    const std::string names[] = {"00000032.wav", "00000bee.ogg", "00000c56"};
    fs::create_symlink(outside / "keep.txt", t.dir / names[0]);
    fs::create_symlink(outside / "new.txt", t.dir / names[1]);
    fs::create_symlink(source, t.dir / names[2]);

    t.job.srcPath = source.string();
    t.job.jobs = jobs;
    ASSERT_EQ(ConvertThread(t.job), JOB_DONE);
    EXPECT_EQ(t.Lines().size(), 4u);
    for (const auto& name : names) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.dir / name))) << name;
    }
    EXPECT_EQ(ReadFileBytes(t.dir / names[0]).size(), 3004u);
    EXPECT_EQ(ReadFileBytes(t.dir / names[2]), Bytes(std::string("clip") + std::string(10, 's')));
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), Bytes("outside"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(ReadFileBytes(source), archiveBytes);
  }
}

// Skip existing: a regular file that stands already is left as it is with
// its own line; of two files of one name in one run the first is written and
// the second skipped. Anything else under a name (a folder, a dangling
// symlink) is a file not written, with EEXIST. Every file is reported in log
// order, a failed one with the system's reason, and counted.
TEST(FolderOutputTest, SkipExistingAndTheFileReports) {
  std::string why;
  if (!test::CanCreateSymlinks(why)) GTEST_SKIP() << why;  // one of the names is a link
  // The clips lie after the table of 5 records (62 bytes).
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFfirst"));   // 0000003e.wav: stands already
  voice.AddClip(Bytes("OggSsecond"));  // 00000047.ogg: written
  voice.AddRecord(0x47, 6);            // the same name again: skipped
  voice.AddClip(Bytes("third"));       // 00000051: a folder there
  voice.AddClip(Bytes("fourth"));      // 00000056: a dangling link
  const SparseBytes archive = voice.Build();
  ASSERT_EQ(voice.Records()[1].offset, 0x47u);
  ASSERT_EQ(voice.Records()[4].offset, 0x56u);
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    TestJob t;
    std::ofstream(t.dir / "0000003e.wav", std::ios::binary) << "earlier";
    fs::create_directory(t.dir / "00000051");
    fs::create_symlink(t.dir / "nowhere", t.dir / "00000056");
    struct Seen {
      std::string name;
      FileOutcome outcome;
      int error;
      std::string reason;
      std::size_t linesBefore;
    };
    std::vector<Seen> seen;
    t.job.onFile = [&](const FileReport& r) {
      seen.push_back({r.name, r.outcome, r.error, r.reason, t.Lines().size()});
    };
    t.job.overwrite = Overwrite::SkipExisting;
    ASSERT_EQ(RunInto(t, archive, "Voice.dat", jobs), JOB_DONE);
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{
                             FormatLine(kLogSkipped, "0000003e.wav"),
                             "00000047.oggを出力しました",
                             FormatLine(kLogSkipped, "00000047.ogg"),
                             "00000051の出力に失敗しました",
                             "00000056の出力に失敗しました",
                         }));
    EXPECT_EQ(ReadFileBytes(t.dir / "0000003e.wav"), Bytes("earlier"));
    EXPECT_EQ(ReadFileBytes(t.dir / "00000047.ogg"), Bytes("OggSsecond"));
    EXPECT_TRUE(fs::is_symlink(t.dir / "00000056"));
    EXPECT_FALSE(fs::exists(t.dir / "nowhere"));
    ASSERT_EQ(seen.size(), 5u);
    const FileOutcome expected[] = {FileOutcome::Skipped, FileOutcome::Written,
                                    FileOutcome::Skipped, FileOutcome::Failed, FileOutcome::Failed};
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].outcome, expected[i]) << seen[i].name;
      if (expected[i] == FileOutcome::Failed) {
        EXPECT_EQ(seen[i].error, EEXIST) << seen[i].name;
      }
      EXPECT_EQ(seen[i].linesBefore, i) << "reported as its line is released";
    }
    EXPECT_EQ(t.job.files.written.load(), 1u);
    EXPECT_EQ(t.job.files.skipped.load(), 2u);
    EXPECT_EQ(t.job.files.failed.load(), 2u);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.dir / "00000051")));

    // Replacing (the default): the folder under a name fails with the
    // system's reason, the dangling link is replaced.
    TestJob replace;
    replace.job.dstDir = t.job.dstDir;
    seen.clear();
    replace.job.onFile = [&](const FileReport& r) {
      seen.push_back({r.name, r.outcome, r.error, r.reason, replace.Lines().size()});
    };
    ASSERT_EQ(RunInto(replace, archive, "Voice.dat", jobs), JOB_DONE);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3].name, "00000051");
    EXPECT_EQ(seen[3].outcome, FileOutcome::Failed);
    EXPECT_NE(seen[3].error, 0);
    EXPECT_EQ(seen[3].reason, std::strerror(seen[3].error));
    EXPECT_EQ(replace.Lines()[3], "00000051の出力に失敗しました");
    EXPECT_EQ(ReadFileBytes(t.dir / "00000047.ogg").size(), 6u);  // the later one wins
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.dir / "00000056")));
    EXPECT_EQ(replace.job.files.written.load(), 4u);
    EXPECT_EQ(replace.job.files.failed.load(), 1u);
    EXPECT_TRUE(test::TempFilesIn(t.dir.path()).empty());
  }
}

// Reads a PNG through libpng to its end; false when it is not whole.
bool PngReadsBack(const fs::path& path, std::uint32_t width,
                                   std::uint32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  const std::vector<std::uint8_t> file = ReadFileBytes(path);
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  if (!ok) png_image_free(&image);
  return ok && image.width == width && image.height == height;
}

// The real command line, killed at once (SIGKILL, TerminateProcess) part
// way through a run of PNG and BMP pictures on several threads: every file
// under an output name is whole, and whatever else is left is a temporary
// file named as such.
TEST(FolderOutputTest, KilledRunLeavesOnlyWholeFilesUnderOutputNames) {
  constexpr std::int32_t kSide = 160;
  constexpr int kPictures = 240;
  std::mt19937 rng(3);
  std::vector<ImageEntrySpec> specs;
  for (int i = 0; i < kPictures; ++i) {
    Image32 image(kSide, kSide);
    for (std::size_t p = 0; p < image.byteSize(); ++p) {
      image.pixels()[p] = static_cast<std::uint8_t>(rng());
    }
    // CX pictures become PNGs and CF pictures BMPs under png-alpha.
    specs.push_back(ImageEntrySpec::Stored(i % 2 ? EncodeCX(image) : EncodeCF(image)));
  }
  ImageArchiveBuilder builder;
  builder.AddGroup(std::move(specs));
  TempDir inputs;
  TempDir out;
  const fs::path archive = inputs / "Arch.dat";
  ASSERT_TRUE(builder.Build().WriteTo(PathToUtf8(archive)));

  test::BackgroundProcess run(test::CliProgram(),
                              {"convert", PathToUtf8(archive), "-o", PathToUtf8(out.path()),
                               "--format", "png-alpha", "--level", "9", "--jobs", "3", "-q"});
  ASSERT_TRUE(run.started());
  // Killed once a few files stand under their names, well before the end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t named = 0;
  while (named < 20 && std::chrono::steady_clock::now() < deadline) {
    named = 0;
    for (const auto& e : fs::directory_iterator(out.path())) {
      if (!e.path().filename().string().starts_with(".")) ++named;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(run.Kill()) << "the run ended before it was killed";

  std::size_t pngs = 0, bmps = 0;
  for (const auto& e : fs::directory_iterator(out.path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(kTempPrefix)) {
      EXPECT_TRUE(name.ends_with(kTempSuffix) || name.ends_with(kLockSuffix)) << name;
      continue;
    }
    ASSERT_EQ(name.size(), 12u) << name;
    if (name.ends_with(".png")) {
      ++pngs;
      EXPECT_TRUE(PngReadsBack(e.path(), kSide, kSide)) << name;
    } else {
      ASSERT_TRUE(name.ends_with(".bmp")) << name;
      ++bmps;
      EXPECT_EQ(fs::file_size(e.path()), 54u + 4u * kSide * kSide) << name;
    }
  }
  EXPECT_GT(pngs + bmps, 0u);
  EXPECT_LT(pngs + bmps, static_cast<std::size_t>(kPictures));
}

}  // namespace
}  // namespace qm
