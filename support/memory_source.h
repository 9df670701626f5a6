// An archive source in memory, for tests, benchmarks and fuzz targets.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "archive/archive_source.h"

namespace qm {

// An archive held in memory as pieces at arbitrary positions, so that a test
// can place an index near 262 MiB without a file of that size. Gaps between
// pieces read as zero.
class MemorySource final : public ArchiveSource {
 public:
  MemorySource() = default;
  explicit MemorySource(std::vector<std::uint8_t> bytes) { Place(0, std::move(bytes)); }
  // Later pieces win where they overlap earlier ones.
  void Place(std::uint64_t pos, std::vector<std::uint8_t> bytes);
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
  std::uint64_t Size() const override { return size_; }
  // The pieces, joined where they touch or overlap; the gaps are holes.
  platform::DataRange NextData(std::uint64_t pos) override;
  // Size() is the end of the last piece unless set larger (a tail of zeros).
  void SetSize(std::uint64_t size) { size_ = size; }

 private:
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace qm
