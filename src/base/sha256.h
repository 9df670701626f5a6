// SHA-256 from the system's own cryptographic library (nettle on POSIX
// systems, CNG on Windows), behind one small interface: the manifest of a
// conversion records each file's digest as it is written, and `pack`
// compares a folder's files and archives against those digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qm {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One running hash. Update() as the bytes come, then Finish() once.
class Sha256 {
 public:
  // Throws std::bad_alloc when the system's library has no room for a hash.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  Sha256Digest Finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The digest of `bytes` in one call.
Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);

// 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);

// The digest of the whole file at `path`, read in chunks of a few MiB;
// false with `error` (an errno value) when it cannot be opened or read.
bool HashFile(const std::string& path, Sha256Digest& digest, std::uint64_t& size, int& error);

}  // namespace qm
