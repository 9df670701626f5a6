// Seed inputs for every harness, made with the project's own encoders and
// archive writer, in the input layout that harness expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::fuzz {

struct Seed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The seeds of one harness by its name; empty for an unknown name.
std::vector<Seed> MakeSeeds(std::string_view harness);

// A zlib stream of `bytes` zero bytes, made in pieces so that a stream of
// gigabytes costs only its compressed size.
std::vector<std::uint8_t> ZeroStream(std::uint64_t bytes);

// The input of the image-archive harness for an archive of one compressed
// entry that inflates to `inflated` zero bytes.
std::vector<std::uint8_t> ArchBombInput(std::uint64_t inflated);

// The same archive as a whole file, written sparse (its index near
// 262 MiB); true when it was written.
bool WriteArchBomb(std::uint64_t inflated, const std::string& path);

// A whole archive file of stored entries, one group, written sparse.
bool WriteArchive(const std::vector<std::vector<std::uint8_t>>& entries, const std::string& path);

// Headers that claim the largest pictures or counts each format can state,
// followed by a little data.
std::vector<std::uint8_t> HugeCF();                    // 65535 x 65535
std::vector<std::uint8_t> HugeCP();                    // 2^31-1 x 2^31-1, 2^31-1 pictures
std::vector<std::uint8_t> HugeMC(std::size_t blocks);  // 2^31-1 frames, `blocks` of them present

}  // namespace qm::fuzz
