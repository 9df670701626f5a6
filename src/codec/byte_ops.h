// What the byte-oriented op codes of CF, CX and CB have in common: the
// lead bytes 00..BF, the bases of their counts, and the engine that runs a
// code stream through them. C0..EF mean something else in each format (see
// cf_cx_format.h and cb_format.h); F0..FF is a format error in all three.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_reader.h"
#include "codec/op_output.h"

namespace qm {
namespace byte_ops {

// Lead bytes: the first of each op's range.
inline constexpr std::uint8_t kLiteral = 0x00;    // 00..3F
inline constexpr std::uint8_t kShortFill = 0x40;  // 40..7F
inline constexpr std::uint8_t kLongFill = 0x80;
inline constexpr std::uint8_t kRowCopy1 = 0x90;
inline constexpr std::uint8_t kRowCopy2 = 0xA0;
inline constexpr std::uint8_t kRowCopy4 = 0xB0;
inline constexpr std::uint8_t kFirstInvalid = 0xF0;
inline constexpr std::uint8_t kOpMask = 0xF0;

// Counts: what each op's field encodes is the count minus its base.
inline constexpr std::size_t kLiteralBase = 1;
inline constexpr std::size_t kMaxLiteralBytes = 64;
inline constexpr std::size_t kShortFillBase = 2;
inline constexpr std::size_t kMaxShortFillBytes = 65;
inline constexpr std::size_t kLongFillBase = 2;
inline constexpr std::size_t kMaxLongFillBytes = 4097;
inline constexpr std::size_t kRowCopyBase = 1;
inline constexpr std::size_t kMaxRowCopyBytes = 4096;
inline constexpr std::size_t kRepeatBase = 2;
inline constexpr std::size_t kMaxRepeats = 2049;
inline constexpr std::size_t kBackRefBase = 1;  // distance and length alike
inline constexpr std::size_t kMaxBackRefDistance = 4096;
inline constexpr std::size_t kMaxBackRefLength = 256;

// The engine, one function per op. A format derives from it and gives
// HighOp(lead) for its own ops, C0..EF; the rest are here.
template <class Format>
class Engine {
 public:
  // rowBytes: what one row of the picture takes in the decode buffer.
  Engine(ByteReader& in, OpOutput& out, std::size_t rowBytes)
      : in_(in), out_(out), rowBytes_(rowBytes) {}

  void Run() {
    while (!out_.done()) Step(in_.U8());
  }

 protected:
  std::size_t V(std::uint8_t lead) { return (lead & 0x0Fu) * 256u + in_.U8(); }
  std::size_t W(std::uint8_t lead) { return (lead & 0x07u) * 256u + in_.U8(); }

  // A source before the start of the buffer would be bytes the picture
  // never had.
  void Copy(std::size_t distance, std::size_t count) {
    if (!out_.CopyBack(distance, count)) in_.Fail();
  }

  ByteReader& in_;
  OpOutput& out_;

 private:
  void Step(std::uint8_t lead) {
    if (lead < kShortFill) return Literal(lead);
    if (lead < kLongFill) return ShortFill(lead);
    switch (lead & kOpMask) {
      case kLongFill:
        return LongFill(lead);
      case kRowCopy1:
        return RowCopy(lead, 1);
      case kRowCopy2:
        return RowCopy(lead, 2);
      case kRowCopy4:
        return RowCopy(lead, 4);
      default:
        if (lead < kFirstInvalid) return static_cast<Format&>(*this).HighOp(lead);
        in_.Fail();
    }
  }

  void Literal(std::uint8_t lead) { out_.Literal(in_.Bytes(std::size_t{lead} + kLiteralBase)); }

  void ShortFill(std::uint8_t lead) { out_.Fill(in_.U8(), (lead & 0x3Fu) + kShortFillBase); }

  void LongFill(std::uint8_t lead) {
    const std::size_t count = V(lead) + kLongFillBase;
    out_.Fill(in_.U8(), count);
  }

  // The rows above the first one do not exist.
  void RowCopy(std::uint8_t lead, std::size_t rows) {
    Copy(rows * rowBytes_, V(lead) + kRowCopyBase);
  }

  std::size_t rowBytes_;
};

}  // namespace byte_ops
}  // namespace qm
