// Replays every saved fuzz input, and every seed, through the same harness
// functions the fuzz targets run, so a fixed crash stays fixed under the
// normal test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// The harnesses are built into this test as they are into the fuzz
// programs; the fuzz folder has its own build.
#include "../fuzz/browse_harness.cpp"
#include "../fuzz/harness.cpp"
#include "../fuzz/pack_harness.cpp"
#include "../fuzz/picture_harness.cpp"
#include "../fuzz/seeds.cpp"
#include "../fuzz/thread_harness.cpp"
#include "../fuzz/writer_harness.cpp"

namespace qm::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

fs::path RegressionRoot() { return fs::path(QM_SOURCE_DIR) / "fuzz" / "regressions"; }

TEST(FuzzRegressionTest, EveryFolderNamesAHarness) {
  ASSERT_TRUE(fs::is_directory(RegressionRoot())) << RegressionRoot();
  for (const auto& entry : fs::directory_iterator(RegressionRoot())) {
    if (!entry.is_directory()) continue;
    EXPECT_NE(FindHarness(entry.path().filename().string()), nullptr)
        << "inputs under " << entry.path() << " would never be replayed";
  }
}

TEST(FuzzRegressionTest, SavedInputsReplayCleanly) {
  std::size_t replayed = 0;
  for (const HarnessInfo& harness : AllHarnesses()) {
    const fs::path dir = RegressionRoot() / harness.name;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::vector<std::uint8_t> bytes = ReadAll(file);
      EXPECT_EQ(harness.run(bytes), "") << file;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no saved inputs under " << RegressionRoot();
}

// Seeds are valid input: each must decode without a job error, and the
// ones that hold pictures or clips must hand them to the sink, or the
// fuzzer would start from inputs the readers refuse.
TEST(FuzzRegressionTest, SeedsDecodeWithoutErrors) {
  for (const HarnessInfo& harness : AllHarnesses()) {
    const std::vector<Seed> seeds = MakeSeeds(harness.name);
    EXPECT_FALSE(seeds.empty()) << harness.name;
    std::size_t outputs = 0;
    for (const Seed& seed : seeds) {
      const std::string where = std::string(harness.name) + "/" + seed.name;
      EXPECT_EQ(harness.run(seed.bytes), "") << where;
      EXPECT_FALSE(LastRun().jobError) << where;
      outputs += LastRun().images + LastRun().files;
    }
    EXPECT_GT(outputs, 0u) << harness.name;
  }
}

TEST(FuzzRegressionTest, ArchiveSeedReachesEveryKindOfEntry) {
  // The mixed archive holds a CF, a CX, a raw entry, an MC of two frames, a
  // CP of two pictures and a pixel block of two frames with its palette.
  for (const Seed& seed : MakeSeeds("arch")) {
    if (seed.name != "mixed-first" && seed.name != "mixed-second") continue;
    EXPECT_EQ(FindHarness("arch")(seed.bytes), "") << seed.name;
    EXPECT_EQ(LastRun().images, 8u) << seed.name;
    EXPECT_EQ(LastRun().files, 1u) << seed.name;
  }
}

TEST(FuzzRegressionTest, PictureSeedsAreEveryKindAndAllRead) {
  const std::vector<Seed> seeds = MakeSeeds("picture_file");
  // 15 PNG colour types and depths, and 5 of them interlaced.
  EXPECT_EQ(seeds.size(), 20u + kBmpKinds);
  for (const Seed& seed : seeds) {
    EXPECT_EQ(FindHarness("picture_file")(seed.bytes), "") << seed.name;
    EXPECT_EQ(LastRun().images, 1u) << seed.name;
  }
}

TEST(FuzzRegressionTest, LayoutSeedsPackAndCheckEveryFile) {
  // Each seed's pack is written, and every file of the original is
  // compared with the new archive's conversion: the 7 files of the archive
  // of every kind (CF, CX, raw, two CP pictures, a CB frame, a pixel block
  // coloured by its palette), the 2 of the other.
  const std::map<std::string, std::size_t> files = {{"edit-png", 7},
                                                    {"editor-bmps", 7},
                                                    {"second-position", 2},
                                                    {"cut-and-skip", 2},
                                                    {"resize", 2}};
  for (const Seed& seed : MakeSeeds("pack_layout")) {
    EXPECT_EQ(FindHarness("pack_layout")(seed.bytes), "") << seed.name;
    ASSERT_TRUE(files.count(seed.name)) << seed.name;
    EXPECT_EQ(LastRun().images, files.at(seed.name)) << seed.name;
  }
}

TEST(FuzzRegressionTest, EveryPlacementReadsTheIndexItWasGiven) {
  // The mixed archive's index lists the seven entries of its first three
  // groups at least; each placement must put it where ReadIndex looks.
  std::vector<std::uint8_t> input;
  for (const Seed& seed : MakeSeeds("arch")) {
    if (seed.name == "mixed-first") input = seed.bytes;
  }
  ASSERT_FALSE(input.empty());
  for (std::uint8_t placement : {0, 1, 2}) {
    input[0] = placement;
    MemorySource source;
    ASSERT_TRUE(ArchSourceOf(input, source));
    std::vector<ArchiveEntry> entries;
    ReadIndex(source, entries, nullptr);
    EXPECT_GE(entries.size(), 7u) << int{placement};
    EXPECT_EQ(FindHarness("arch")(input), "") << int{placement};
    EXPECT_EQ(LastRun().images, 8u) << int{placement};
  }
}

TEST(FuzzRegressionTest, ManyFilesEndWithTheHarnessAbortAtTheNextFrame) {
  // 3000 two-pixel frames and three palettes: the second palette passes
  // kFuzzArchFiles and stops at its next frame; the third is never reached.
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(PixelBlock(2, 1, 3000)),
                    ImageEntrySpec::Stored(Palette()), ImageEntrySpec::Stored(Palette()),
                    ImageEntrySpec::Stored(Palette())});
  const std::vector<std::uint8_t> input = ArchInput(builder, 1, false);
  static_assert(kFuzzArchFiles > 3000 && kFuzzArchFiles < 6000);
  EXPECT_EQ(FindHarness("arch")(input), "");
  EXPECT_EQ(LastRun().images, kFuzzArchFiles);
  // One thread is cut the same way; with no threaded run to compare, the
  // harness finds nothing.
  EXPECT_EQ(FindHarness("arch_threads")(input), "");
  EXPECT_EQ(LastRun().files, 0u);
}

TEST(FuzzRegressionTest, ThreadedRunsAreComparedUpToTheirFileCap) {
  // One palette over 100 and over 200 frames: the first input's threaded
  // run is made and compared (its files recorded), the second's is not.
  for (const auto& [frames, compared] : {std::pair{100, true}, std::pair{200, false}}) {
    ImageArchiveBuilder builder;
    builder.AddGroup(
        {ImageEntrySpec::Stored(PixelBlock(2, 1, frames)), ImageEntrySpec::Stored(Palette())});
    const std::vector<std::uint8_t> input = ArchInput(builder, 1, false);
    EXPECT_EQ(FindHarness("arch_threads")(input), "") << frames;
    EXPECT_EQ(LastRun().files, compared ? std::size_t(frames) : 0u) << frames;
  }
}

TEST(FuzzRegressionTest, ThreadedRunsAreComparedFileByFileAndLineByLine) {
  thread_harness::Outcome one;
  one.lines = {"a", "b"};
  one.files["00000010.png"] = {1, 2, 3};
  EXPECT_EQ(thread_harness::Compare(one, one, 3), "");
  struct Case {
    const char* what;
    void (*change)(thread_harness::Outcome&);
  };
  const Case cases[] = {
      {"a byte", [](thread_harness::Outcome& o) { o.files["00000010.png"][1] = 9; }},
      {"a file more", [](thread_harness::Outcome& o) { o.files["00000020.bmp"] = {}; }},
      {"a file less", [](thread_harness::Outcome& o) { o.files.clear(); }},
      {"a line", [](thread_harness::Outcome& o) { o.lines[1] = "c"; }},
      {"a line more", [](thread_harness::Outcome& o) { o.lines.push_back("d"); }},
      {"a count", [](thread_harness::Outcome& o) { o.failed = 1; }},
      {"the result", [](thread_harness::Outcome& o) { o.result = JOB_FAILED; }},
  };
  for (const Case& c : cases) {
    thread_harness::Outcome many = one;
    c.change(many);
    EXPECT_NE(thread_harness::Compare(one, many, 3), "") << c.what;
  }
}

TEST(FuzzRegressionTest, WriterChecksSeeEveryWrongByte) {
  Image32 image(3, 2);
  for (std::size_t i = 0; i < image.byteSize(); ++i) image.pixels()[i] = std::uint8_t(i * 13);
  struct Out final : OutputFile {
    std::vector<std::uint8_t> bytes;
    bool Write(std::span<const std::uint8_t> b) override {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return true;
    }
    bool Close() override { return true; }
  };
  Out bmp;
  ASSERT_TRUE(WriteBmp(image, bmp));
  EXPECT_EQ(writer_harness::CheckBmp(image, bmp.bytes), "");
  // Every header field and every pixel byte is checked.
  for (std::size_t at = 0; at < bmp.bytes.size(); ++at) {
    if (at >= 6 && at < 10) continue;   // reserved
    if (at >= 38 && at < 54) continue;  // resolution and colour counts
    std::vector<std::uint8_t> bad = bmp.bytes;
    bad[at] ^= 0x40;
    EXPECT_NE(writer_harness::CheckBmp(image, bad), "") << "byte " << at;
  }
  Out png;
  ASSERT_TRUE(WritePng(image, png, 0));
  EXPECT_EQ(writer_harness::CheckPng(image, png.bytes), "");
  Image32 other = image.Clone();
  other.pixels()[5] ^= 1;
  EXPECT_NE(writer_harness::CheckPng(other, png.bytes), "");
  EXPECT_NE(writer_harness::CheckPng(
                image, std::vector<std::uint8_t>(png.bytes.begin(), png.bytes.end() - 20)),
            "");
}

}  // namespace
}  // namespace qm::fuzz
