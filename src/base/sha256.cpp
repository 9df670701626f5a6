#include "base/sha256.h"

#include <algorithm>
#include <array>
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
  std::vector<std::uint8_t> buffer;
  // A hole is hashed from zeros of our own, not read: reading one makes the
  // system fill (and cache) a page of zeros for every page of it, which is
  // most of the time an image archive's gap before its index takes.
  static constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};
  for (std::uint64_t done = 0; done < size;) {
    // Where the system cannot tell, the rest is read as data.
    int unknown = 0;
    const platform::DataRange data = file.NextData(done, unknown);
    const std::uint64_t holeEnd = data.empty() ? size : std::min(data.begin, size);
    while (done < holeEnd) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(holeEnd - done, kZeros.size()));
      hash.Update(std::span(kZeros.data(), n));
      done += n;
    }
    const std::uint64_t dataEnd = data.empty() ? size : std::min(data.end, size);
    while (done < dataEnd) {
      // No larger than the file: most files hashed are pictures of a few KiB,
      // for which a chunk's allocation would cost more than their hash.
      if (buffer.empty())
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(dataEnd - done, buffer.size()));
      const platform::IoResult read = file.ReadAt(done, std::span(buffer.data(), want));
      if (read.error || read.bytes == 0) {
        error = read.error ? read.error : EIO;
        return false;
      }
      hash.Update(std::span(buffer.data(), read.bytes));
      done += read.bytes;
    }
  }
  digest = hash.Finish();
  return true;
}

}  // namespace qm
