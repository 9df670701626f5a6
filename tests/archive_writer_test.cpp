// The archive writer: groups at chosen places, refusals, and sparse files.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "base/utf8_path.h"
#include "support/archive_builder.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

TEST(ArchiveWriterTest, GroupsGoWhereTheyAreAskedAndNoFurther) {
  ImageArchiveBuilder builder;
  builder.AddGroupAt(0x1000, {ImageEntrySpec::Stored({1, 2, 3})});
  builder.AddGroup({ImageEntrySpec::Stored({4})});  // continues after the first group
  EXPECT_EQ(builder.Entries(), (std::vector<ArchiveEntry>{{0x1007, 1}, {0x1000, 3}}));
  EXPECT_THROW(builder.AddGroupAt(0x1004, {ImageEntrySpec::Stored({5})}), std::length_error);
  const std::uint32_t nearIndex = static_cast<std::uint32_t>(kIndexPosition2) - 8;
  EXPECT_THROW(builder.AddGroupAt(nearIndex, {ImageEntrySpec::Stored({1, 2, 3, 4})}),
               std::length_error);
  // A refused call adds nothing.
  EXPECT_EQ(builder.Entries().size(), 2u);
}

TEST(ArchiveWriterTest, ImageArchiveIsWrittenSparse) {
  test::TempDir dir;
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Compressed(std::vector<std::uint8_t>(5000, 7))});
  const auto path = dir / "Arch.dat";
  ASSERT_TRUE(builder.Build().WriteTo(PathToUtf8(path)));
  EXPECT_GT(std::filesystem::file_size(path), std::uint64_t{kIndexPosition1});
  // The 262 MiB before the index are a hole, not blocks on disk.
  EXPECT_LT(test::AllocatedBytes(path), std::uint64_t{1} << 20);
}

}  // namespace
}  // namespace qm
