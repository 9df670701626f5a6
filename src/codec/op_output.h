// The output side of the byte-oriented op codes (CF, CX, CB): a decode
// buffer, the output position o, and the operations that write at o.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qm {

// Decoding ends at the first op that finds o >= end. Ops may carry o past
// end; what they would write past the buffer is dropped, which leaves the
// picture unchanged because only the first `end` bytes are converted. So
// no op ever writes outside the buffer, whatever the code stream says.
class OpOutput {
 public:
  OpOutput(std::span<std::uint8_t> buffer, std::size_t end) : buf_(buffer), end_(end) {}

  bool done() const { return o_ >= end_; }
  std::size_t position() const { return o_; }

  void Literal(std::span<const std::uint8_t> bytes) {
    const std::size_t n = Room(bytes.size());
    if (n > 0) std::memcpy(buf_.data() + o_, bytes.data(), n);
    o_ += bytes.size();
  }

  void Fill(std::uint8_t value, std::size_t count) {
    const std::size_t n = Room(count);
    if (n > 0) std::memset(buf_.data() + o_, value, n);
    o_ += count;
  }

  // Writes `pattern` `times` times over.
  void Repeat(std::span<const std::uint8_t> pattern, std::size_t times) {
    const std::size_t total = pattern.size() * times;
    const std::size_t n = Room(total);
    if (n == 0 || pattern.empty()) {
      o_ += total;
      return;
    }
    std::uint8_t* out = buf_.data() + o_;
    // Lay the pattern once, then double what is written; the result is the
    // pattern repeated, byte for byte.
    std::size_t done = std::min(pattern.size(), n);
    std::memcpy(out, pattern.data(), done);
    while (done < n) {
      const std::size_t chunk = std::min(done, n - done);
      std::memcpy(out + done, out, chunk);
      done += chunk;
    }
    o_ += total;
  }

  // Copies `count` bytes from `distance` bytes before o, forward one byte at
  // a time in effect: where source and destination overlap, the copy repeats
  // what it has just written. False, with nothing written, when the source
  // would begin before the start of the buffer.
  bool CopyBack(std::size_t distance, std::size_t count) {
    if (distance == 0 || distance > o_) return false;
    const std::size_t n = Room(count);
    if (n > 0) {
      std::uint8_t* out = buf_.data() + o_;
      const std::uint8_t* src = out - distance;
      // The bytes written repeat with period `distance`. Each block copies
      // from src everything known so far (the `distance` source bytes and
      // what was already written), so it never overlaps its own destination
      // and the block size doubles.
      std::size_t done = 0;
      while (done < n) {
        const std::size_t chunk = std::min(done + distance, n - done);
        std::memcpy(out + done, src, chunk);
        done += chunk;
      }
    }
    o_ += count;
    return true;
  }

 private:
  // How much of `count` bytes at o still fits in the buffer.
  std::size_t Room(std::size_t count) const {
    return o_ >= buf_.size() ? 0 : std::min(count, buf_.size() - o_);
  }

  std::span<std::uint8_t> buf_;
  std::size_t end_;
  std::size_t o_ = 0;
};

}  // namespace qm
