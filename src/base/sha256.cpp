#include "base/sha256.h"

#include <cerrno>
#include <vector>

#include "base/platform.h"

namespace qm {

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string DigestHex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const std::uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

bool HashFile(const std::string& path, Sha256Digest& digest, std::uint64_t& size, int& error) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  error = 0;
  const platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) return false;
  size = file.Size(error);
  if (error) return false;
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kChunk);
  for (std::uint64_t done = 0; done < size;) {
    const platform::IoResult read = file.ReadAt(done, buffer);
    if (read.error || read.bytes == 0) {
      error = read.error ? read.error : EIO;
      return false;
    }
    hash.Update(std::span(buffer.data(), read.bytes));
    done += read.bytes;
  }
  digest = hash.Finish();
  return true;
}

}  // namespace qm
