// HashFile over files with holes: the holes it does not read hash as the
// zeros they read as.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/platform.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i + i / 251);
  return bytes;
}

TEST(Sha256FileTest, HolesHashAsTheZerosTheyReadAs) {
  TempDir tmp;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  struct Piece {
    std::uint64_t at;
    std::size_t bytes;
  };
  // Holes before, between and after the data (none at either end in some),
  // at offsets that are no multiple of a block or of the hashing's chunks.
  const struct {
    const char* name;
    std::uint64_t size;
    std::vector<Piece> pieces;
  } cases[] = {
      {"empty", 0, {}},
      {"only a hole", 9 * kMiB + 3, {}},
      {"dense", 5 * kMiB + 11, {{0, 5 * kMiB + 11}}},
      {"hole, data, hole", 12 * kMiB + 5, {{3 * kMiB + 17, 70001}}},
      {"data, hole, data, hole",
       20 * kMiB + 1,
       {{0, 4 * kMiB + 9}, {13 * kMiB + 4095, 9 * 4096 + 1}}},
      {"data to the end", 8 * kMiB + 77, {{100, 1000}, {6 * kMiB, 2 * kMiB + 77}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathToUtf8(tmp / "file");
    {
      int error = 0;
      platform::File file = platform::CreateOrTruncate(path, error);
      ASSERT_TRUE(file.is_open()) << error;
      ASSERT_EQ(file.Resize(c.size), 0);
      std::uint8_t seed = 1;
      for (const Piece& p : c.pieces) {
        const std::vector<std::uint8_t> bytes = Pattern(p.bytes, seed++);
        ASSERT_EQ(file.WriteAt(p.at, bytes).bytes, bytes.size());
      }
      ASSERT_EQ(file.Close(), 0);
    }
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(tmp / "file");
    ASSERT_EQ(bytes.size(), c.size);
    Sha256Digest digest{};
    std::uint64_t size = 1;
    int error = -1;
    ASSERT_TRUE(HashFile(path, digest, size, error)) << error;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(DigestHex(digest), DigestHex(Sha256Of(bytes)));
  }

  Sha256Digest digest{};
  std::uint64_t size = 0;
  int error = 0;
  EXPECT_FALSE(HashFile(PathToUtf8(tmp / "missing"), digest, size, error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace qm
