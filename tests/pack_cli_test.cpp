// `quillmoor pack` through the real binary: edits land under the names the
// report gives, even where clips of no bytes or a clip table past the end
// of the file are in the way; pictures no writer can give back and
// mistaken folders are refused before anything is written; the memory a
// pack holds does not grow with its threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/utf8_path.h"
#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

test::ProcessRun Quillmoor(const std::vector<std::string>& args) {
  return test::RunProcess(test::CliProgram(), args);
}

Files ReadDir(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[PathToUtf8(e.path().filename())] = ReadFileBytes(e.path());
  }
  return files;
}

// Converts `archive` with the binary into `dir`.
Files ConvertWithCli(const fs::path& archive, const fs::path& dir) {
  const test::ProcessRun run =
      Quillmoor({"convert", PathToUtf8(archive), "-o", PathToUtf8(dir), "--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadDir(dir);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(std::uint32_t number, const char* ext = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08x%s", number, ext);
  return buf;
}

// The name the JSON report gives a replaced file in the new archive.
std::string ReportedName(const nlohmann::json& report, const std::string& file) {
  for (const auto& e : report["entries"]) {
    for (const auto& f : e["files"]) {
      if (f["file"] != file) continue;
      EXPECT_EQ(f["status"], "replaced") << file;
      for (const auto& r : e["renamed"]) {
        if (r["from"] == file) return r["to"];
      }
      return file;
    }
  }
  ADD_FAILURE() << file << " is not in the report";
  return file;
}

struct VoiceCase {
  const char* name;
  SparseBytes archive;
  std::uint32_t replaced;      // the clip's offset
  std::size_t filesConverted;  // distinct names the original converts to
};

// A clip that moves (it grows) goes where no clip's name is: not onto a
// clip of no bytes at the end of the file, not into a clip table that runs
// past the end of the file. The new archive converts to as many files as
// the original did, the edit under the name the report gives it.
TEST(PackCliTest, MovedClipKeepsANameOfItsOwn) {
  std::vector<VoiceCase> cases;
  {
    // Two clips and one of no bytes at the very end of the file.
    VoiceArchiveBuilder v;
    const auto ogg = Bytes("OggS first clip");
    const auto other = Bytes("RIFF second clip....");
    const std::uint32_t end = 2 + 3 * 12 + static_cast<std::uint32_t>(ogg.size() + other.size());
    v.AddClip(ogg);
    v.AddClip(other);
    v.AddRecord(end, 0);
    cases.push_back({"empty clip at the end", v.Build(), 2 + 3 * 12, 3});
  }
  {
    // A table of three records in a file of 30 bytes: the first two point
    // at the 4 bytes that hold the third's filler; its offset and size lie
    // past the end and read as zero.
    SparseBytes s;
    std::vector<std::uint8_t> head(30, 0);
    StoreU16(head.data(), 3);
    StoreU32(head.data() + 6, 26);
    StoreU32(head.data() + 10, 4);
    StoreU32(head.data() + 18, 26);
    StoreU32(head.data() + 22, 4);
    std::copy_n("OggS", 4, head.begin() + 26);
    s.Put(0, head);
    cases.push_back({"table past the end", std::move(s), 26, 2});
  }
  for (const VoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path original = tmp / "Voice_a.dat";
    ASSERT_TRUE(c.archive.WriteTo(PathToUtf8(original)));
    const Files before = ConvertWithCli(original, tmp / "edit");
    ASSERT_EQ(before.size(), c.filesConverted);
    const std::string file = Hex(c.replaced, ".ogg");
    ASSERT_TRUE(before.count(file));
    const auto edit = Bytes("OggS a longer clip that cannot stay where it was");
    WriteFile(tmp / "edit" / file, edit);

    const fs::path packed = tmp / "Voice_b.dat";
    const test::ProcessRun run =
        Quillmoor({"pack", PathToUtf8(original), PathToUtf8(tmp / "edit"), "-o", PathToUtf8(packed),
                   "--report", PathToUtf8(tmp / "report.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(std::ifstream(tmp / "report.json"));
    const Files after = ConvertWithCli(packed, tmp / "after");
    EXPECT_EQ(after.size(), c.filesConverted);
    const std::string now = ReportedName(report, file);
    ASSERT_TRUE(after.count(now)) << now;
    EXPECT_EQ(after.at(now), edit);
  }
}

// A picture of no pixels can be neither written back nor converted: with
// --allow-resize it is refused with the reason, and nothing is written.
TEST(PackCliTest, PictureOfNoPixelsIsRefusedEvenWithResize) {
  TempDir tmp;
  ImageArchiveBuilder b;
  Image32 red(3, 2);
  for (std::size_t i = 0; i < red.byteSize(); ++i)
    red.pixels()[i] = i % 4 == 2 || i % 4 == 3 ? 255 : 0;
  b.AddGroup({ImageEntrySpec::Stored(EncodeCF(red))});
  const fs::path original = tmp / "Arch_a.dat";
  ASSERT_TRUE(b.Build().WriteTo(PathToUtf8(original)));
  ConvertWithCli(original, tmp / "edit");
  // A BMP of 0x0, 32 bits a pixel: the 14-byte file header and a 40-byte
  // info header.
  std::vector<std::uint8_t> bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  StoreU32(bmp.data() + 2, 54);
  StoreU32(bmp.data() + 10, 54);
  StoreU32(bmp.data() + 14, 40);
  StoreU16(bmp.data() + 26, 1);
  StoreU16(bmp.data() + 28, 32);
  const std::string name = Hex(b.Entries()[0].offset, ".png");
  fs::remove(tmp / "edit" / name);
  WriteFile(tmp / "edit" / Hex(b.Entries()[0].offset, ".bmp"), bmp);
  const fs::path packed = tmp / "Arch_b.dat";
  const test::ProcessRun run = Quillmoor({"pack", PathToUtf8(original), PathToUtf8(tmp / "edit"),
                                          "-o", PathToUtf8(packed), "--allow-resize"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("is 0x0"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(packed));
}

// A folder in which no file has a name the archive's conversion gives is
// refused before anything is written, with a hint for the names that miss
// narrowly; the folder of the whole untouched conversion is not a mistake.
TEST(PackCliTest, MistakenFolderIsRefusedWithHints) {
  TempDir tmp;
  ImageArchiveBuilder b;
  Image32 grey(4, 4);
  for (std::size_t i = 0; i < grey.byteSize(); ++i) grey.pixels()[i] = 128;
  b.AddGroup({ImageEntrySpec::Stored(EncodeCF(grey)), ImageEntrySpec::Stored(Bytes("RAW data"))});
  const fs::path original = tmp / "Arch_a.dat";
  ASSERT_TRUE(b.Build().WriteTo(PathToUtf8(original)));
  const std::uint32_t cf = b.Entries()[0].offset;
  const Files conversion = ConvertWithCli(original, tmp / "conversion");
  const auto png = conversion.at(Hex(cf, ".png"));

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    std::string inError;
  };
  std::string upper = Hex(cf, ".PNG");
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<Case> cases = {
      {"empty", {}, "empty"},
      {"unrelated", {{"notes.txt", Bytes("hello")}}, "1 ignored"},
      {"voice clips", {{Hex(cf, ".ogg"), Bytes("OggS")}}, "voice archive"},
      {"upper case", {{upper, png}}, upper + ": names are lower-case, as " + Hex(cf, ".png")},
      {"jpeg", {{Hex(cf, ".jpg"), png}}, "not jpg), named as " + Hex(cf, ".png")},
      {"copy", {{Hex(cf, " copy.png"), png}}, "alone, as " + Hex(cf, ".png")},
      {"no such entry", {{Hex(cf + 1, ".png"), png}}, "1 ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / c.name;
    fs::create_directories(dir);
    for (const auto& [name, bytes] : c.files) WriteFile(dir / name, bytes);
    const fs::path packed = tmp / "Arch_b.dat";
    const test::ProcessRun run =
        Quillmoor({"pack", PathToUtf8(original), PathToUtf8(dir), "-o", PathToUtf8(packed)});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("nothing would change"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.inError), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(packed));
  }
  const test::ProcessRun whole =
      Quillmoor({"pack", PathToUtf8(original), PathToUtf8(tmp / "conversion"), "-o",
                 PathToUtf8(tmp / "Arch_c.dat")});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(test::SameFileBytes(tmp / "Arch_c.dat", original));
}

#ifndef _WIN32
// What a pack holds does not grow with its threads: each entry here
// inflates to more than half of the default budget (512 MiB), so one thread or many
// hold one at a time; and replacements too large for their entry are
// refused from their headers, not decoded side by side. The baseline is the
// same pack on one thread.
TEST(PackCliTest, MemoryDoesNotGrowWithThreads) {
  TempDir tmp;
  Image32 dot(1, 1);
  dot.pixels()[3] = 255;
  std::vector<std::uint8_t> big = EncodeCF(dot);
  big.resize(std::size_t{260} << 20, 0);  // read by no op: the picture ends first
  ImageArchiveBuilder inflating;
  inflating.AddGroup({{big, 1, 1}, {std::move(big), 1, 1}});
  ImageArchiveBuilder small;
  std::vector<ImageEntrySpec> dots;
  for (int i = 0; i < 8; ++i) dots.push_back(ImageEntrySpec::Stored(EncodeCF(dot)));
  small.AddGroup(dots);

  struct Shape {
    const char* name;
    const ImageArchiveBuilder& archive;
    int side;  // of the replacement pictures
    int status;
  };
  for (const Shape& s : {Shape{"entries of 280 MiB", inflating, 1, 0},
                         Shape{"replacements of 2048x2048", small, 2048, 1}}) {
    SCOPED_TRACE(s.name);
    const fs::path original = tmp / "Arch_a.dat";
    ASSERT_TRUE(s.archive.Build().WriteTo(PathToUtf8(original)));
    const fs::path edit = tmp / "edit";
    fs::remove_all(edit);
    fs::create_directories(edit);
    Image32 picture(s.side, s.side);
    for (std::size_t i = 0; i < picture.byteSize(); ++i) picture.pixels()[i] = i % 4 == 3 ? 255 : 9;
    for (const ArchiveEntry& e : s.archive.Entries()) {
      ASSERT_TRUE(picture.SavePNG(PathToUtf8(edit / Hex(e.offset, ".png")), 1));
    }
    std::vector<long> peaks;
    for (const bool oneThread : {true, false}) {
      const fs::path packed = tmp / "Arch_b.dat";
      fs::remove(packed);
      std::vector<std::string> args = {"pack", PathToUtf8(original), PathToUtf8(edit), "-o",
                                       PathToUtf8(packed)};
      if (oneThread) args.insert(args.end(), {"--jobs", "1"});
      const test::ProcessRun run = Quillmoor(args);
      EXPECT_EQ(run.status, s.status) << run.err;
      peaks.push_back(run.peakRssKiB);
    }
    EXPECT_LE(peaks[1], peaks[0] + peaks[0] / 4) << "one thread: " << peaks[0] << " KiB";
  }
}
#endif

}  // namespace
}  // namespace qm
