// State that decoders carry from one entry to the next, for the whole run of
// the program: across entries, archives and jobs. Only the conversion worker
// touches it, and one conversion runs at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/convert_job.h"

namespace qm {

// The true-colour canvas that CB frames paint onto: 800 x 600 pixels of
// red, green, blue, row 0 at the top. Black at start, never cleared.
// Frames paint from the top left, so only the rows painted so far are
// held: the rows below them are black. A state that never meets a frame
// (most entries a pack decodes on their own) costs nothing.
struct CbCanvas {
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;
  static constexpr std::size_t kRowBytes = kWidth * 3;
  std::vector<std::uint8_t> rgb;  // the first rgb.size() / kRowBytes rows
  // The canvas with at least `rows` rows (at most kHeight) held.
  std::uint8_t* Rows(std::size_t rows) {
    const std::size_t bytes = std::min<std::size_t>(rows, kHeight) * kRowBytes;
    if (rgb.size() < bytes) rgb.resize(bytes, 0);
    return rgb.data();
  }
};

// The pixel block kept until a palette colours it. Empty at start; every
// later pixel block replaces it whole; a palette leaves it as it is.
struct PendingBlock {
  bool present = false;
  std::uint32_t number = 0;         // the block entry's offset: frame 0's image number
  std::vector<std::uint8_t> bytes;  // a copy of the block's entry data; length = bytes.size()
};

struct DecoderState {
  CbCanvas canvas;
  PendingBlock pending;
};

// The one state of this process.
DecoderState& ProcessDecoderState();

// The job's own state when it has one, the process's otherwise.
inline DecoderState& StateOf(const ConvertJob& job) {
  return job.decoderState ? *job.decoderState : ProcessDecoderState();
}

}  // namespace qm
