// `quillmoor list`: what an archive holds, without writing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

struct ListedEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool empty = false;        // image archive: skipped by the entry loop
  bool compressed = false;
  std::uint64_t dataLength = 0;
  std::string kind;          // MC, CF, CP, CX, pixel block, palette, raw, empty; or a clip signature
  std::optional<std::int64_t> width, height, count;
};

struct Listing {
  bool voice = false;
  std::vector<ListedEntry> entries;
};

// Reads the archive at `path` as a conversion would and describes every
// entry in the order of conversion. Job errors pass through.
Listing ListArchive(const std::string& path);

void PrintListing(const Listing& listing, bool json);

}  // namespace qm::cli
