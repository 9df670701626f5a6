// Replays every saved fuzz input, and every seed, through the same harness
// functions the fuzz targets run, so a fixed crash stays fixed under the
// normal test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The harnesses are built into this test as they are into the fuzz
// programs; the fuzz folder has its own build.
#include "../fuzz/harness.cpp"
#include "../fuzz/pack_harness.cpp"
#include "../fuzz/seeds.cpp"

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

}  // namespace
}  // namespace qm::fuzz
