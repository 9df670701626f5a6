// Little-endian fields: every multi-byte field of the archives and pictures
// is stored this way. Loads and stores at a fixed position of data known to
// be long enough, and an appending writer for building entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Appends fields to a byte vector it does not own.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  std::size_t size() const { return out_.size(); }
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    const std::size_t at = Grow(2);
    StoreU16(out_.data() + at, v);
  }
  void U32(std::uint32_t v) {
    const std::size_t at = Grow(4);
    StoreU32(out_.data() + at, v);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  // n bytes of zero: fields that the readers do not interpret.
  void Zeros(std::size_t n) { out_.resize(out_.size() + n, 0); }
  // Pads with zeros up to `position`, which must not lie behind the end.
  void ZerosTo(std::size_t position) {
    if (position > out_.size()) out_.resize(position, 0);
  }

 private:
  std::size_t Grow(std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    return at;
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace qm
