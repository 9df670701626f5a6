// Reading a packed set back: each picture of a CP set with one picture
// replaced is compared as the decoder writes it, the replaced one with its
// file and the others with the original's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "codec/cp_format.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "pack/pack.h"
#include "pack/picture_file.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kW = 9, kH = 7;

Image32 Gradient(std::uint8_t seed) {
  Image32 img(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 9 + seed);
      p[1] = static_cast<std::uint8_t>(y * 13 + seed * 5);
      p[2] = seed;
      p[3] = 255;
    }
  }
  return img;
}

// The verification runs after the plan, from the original on disk: a byte
// of the original changed in between makes the new archive disagree with it
// where the plan saw them agree.
TEST(PackVerifyTest, EveryPictureOfAReplacedSetIsCheckedAgainstItsSource) {
  TempDir tmp;
  std::vector<Image32> set;
  for (std::uint8_t k = 0; k < 3; ++k) set.push_back(Gradient(static_cast<std::uint8_t>(40 * k)));
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Stored(MakeCP(kW, kH, set))});
  const fs::path original = tmp / "Arch_set.dat";
  const SparseBytes archive = b.Build();
  ASSERT_TRUE(archive.WriteTo(PathToUtf8(original)));
  const std::uint32_t at = b.Entries()[0].offset;
  const auto convert = test::RunCli({"convert", original.string(), "-o", "edit", "-q"}, tmp.path());
  ASSERT_EQ(convert.status, 0) << convert.err;
  // Picture 0 redrawn; 1 and 2 stay.
  const fs::path first = tmp / "edit" / (FormatLine("%08x", static_cast<unsigned>(at)) + ".png");
  ReplacementPicture file = ReadPictureFile(PathToUtf8(first), std::size_t{1} << 20);
  ASSERT_TRUE(file.image.valid()) << file.error;
  file.image.pixels()[5] ^= 0x55;
  ASSERT_TRUE(file.image.SavePNG(PathToUtf8(first), 6));

  // Bytes of the stored set: the compression word, the header, then the
  // pictures' storage one after another.
  const std::uint64_t pictureBytes = std::uint64_t{kW} * kH * 4;
  const std::uint64_t pictureAt = at + 4 + cp::kHeaderBytes;
  struct Case {
    const char* name;
    std::uint64_t damaged;  // a byte of the original changed before verification; 0: none
  };
  const std::vector<Case> cases = {
      {"nothing changed", 0},
      {"the picture that stays last", pictureAt + 2 * pictureBytes + 3},
      {"a picture that stays in the middle", pictureAt + pictureBytes},
      {"the replaced picture", pictureAt + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tmp / "Arch_new.dat");
    // A copy of the original, written again with its hole (a file copy
    // would fill it).
    const fs::path copy = tmp / "Arch_copy.dat";
    ASSERT_TRUE(archive.WriteTo(PathToUtf8(copy)));
    PackOptions o;
    o.original = PathToUtf8(copy);
    o.replacements = PathToUtf8(tmp / "edit");
    o.output = PathToUtf8(tmp / "Arch_new.dat");
    o.beforeVerify = [&](const std::string&) {
      if (c.damaged == 0) return;
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(static_cast<std::streamoff>(c.damaged));
      const char byte = static_cast<char>(f.get() ^ 0x5A);
      f.seekp(static_cast<std::streamoff>(c.damaged));
      f.put(byte);
    };
    const PackReport report = Pack(o);
    // The replaced picture is compared with its file, not the original's.
    const bool fails = c.damaged != 0 && c.damaged >= pictureAt + pictureBytes;
    EXPECT_EQ(report.status, fails ? PackStatus::Failed : PackStatus::Done) << report.error;
    EXPECT_EQ(report.written, !fails);
    EXPECT_EQ(fs::exists(tmp / "Arch_new.dat"), !fails);
    if (fails) {
      EXPECT_NE(report.error.find("verification failed"), std::string::npos) << report.error;
      EXPECT_NE(report.error.find(FormatLine("%08x", static_cast<unsigned>(at))), std::string::npos)
          << report.error;
    }
  }
}

}  // namespace
}  // namespace qm
