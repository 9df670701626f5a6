#include "codec/cf_cx_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/bytes.h"
#include "codec/cf_cx_format.h"

namespace qm {
namespace {

using namespace cfcx;

// A pixel back-reference counts its length in pixels.
constexpr std::size_t kMaxBackRefPixels = kMaxBackRefLength;

// Bytes an op takes in the stream, lead byte included; a repeat adds its
// one or two pixels.
constexpr std::size_t kShortFillOpBytes = 2;
constexpr std::size_t kLongFillOpBytes = 3;
constexpr std::size_t kRowCopyOpBytes = 2;
constexpr std::size_t kRepeatOpBytes = 2;
constexpr std::size_t kBackRefOpBytes = 3;

// An op is taken over literal bytes when it saves at least this many bytes;
// a smaller gain is eaten by the literal run it splits.
constexpr std::size_t kMinGain = 2;

enum class Op { None, Fill, PixelRepeat, PairRepeat, RowCopy, BackRef };

struct Choice {
  Op op = Op::None;
  std::size_t pixels = 0;    // pixels the op covers
  std::size_t distance = 0;  // in pixels, for copies
  std::size_t gain = 0;      // bytes saved against literals
};

// Encodes packed pixels of P bytes, stored rows in the order the decoder
// produces them. Every op starts and ends on a pixel boundary.
class OpEncoder {
 public:
  OpEncoder(const std::vector<std::uint8_t>& stored, std::size_t pixelBytes, std::size_t width,
            std::vector<std::uint8_t>& out)
      : stored_(stored), P_(pixelBytes), width_(width), out_(out) {
    const std::size_t n = stored.size() / P_;
    pixels_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = 0;
      for (std::size_t b = 0; b < P_; ++b) v |= std::uint32_t{stored[i * P_ + b]} << (8 * b);
      pixels_[i] = v;
    }
    // Short back-references at fixed distances: neighbours along the row,
    // and diagonals one row up (straight up is a cheaper row copy).
    for (std::size_t d :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, width - 1, width + 1}) {
      if (d == 0 || d > kMaxBackRefDistance || d == width) continue;
      if (std::find(distances_.begin(), distances_.end(), d) != distances_.end()) continue;
      distances_.push_back(d);
    }
  }

  void Run() {
    const std::size_t n = pixels_.size();
    std::size_t literalStart = 0;
    std::size_t p = 0;
    while (p < n) {
      const Choice c = Best(p);
      if (c.op == Op::None) {
        ++p;
        continue;
      }
      FlushLiterals(literalStart, p);
      Emit(p, c);
      p += c.pixels;
      literalStart = p;
    }
    FlushLiterals(literalStart, n);
  }

 private:
  static void Consider(Choice& best, Op op, std::size_t pixelBytes, std::size_t pixels,
                       std::size_t cost, std::size_t distance = 0) {
    const std::size_t covered = pixels * pixelBytes;
    if (covered < cost + kMinGain) return;
    const std::size_t gain = covered - cost;
    if (gain > best.gain) best = {op, pixels, distance, gain};
  }

  // How many pixels from p equal the pixels `distance` before them, up to
  // `cap`; with forward copying that is what a copy reproduces.
  std::size_t MatchLength(std::size_t p, std::size_t distance, std::size_t cap) const {
    const std::size_t limit = std::min(cap, pixels_.size() - p);
    std::size_t k = 0;
    while (k < limit && pixels_[p + k] == pixels_[p + k - distance]) ++k;
    return k;
  }

  bool UniformBytes(std::uint32_t pixel) const {
    const std::uint8_t b = pixel & 0xFF;
    for (std::size_t i = 1; i < P_; ++i) {
      if (((pixel >> (8 * i)) & 0xFF) != b) return false;
    }
    return true;
  }

  Choice Best(std::size_t p) const {
    const std::size_t n = pixels_.size();
    Choice best;
    const std::uint32_t here = pixels_[p];

    // A run of one pixel; a fill when its bytes are all alike.
    std::size_t run = 1;
    const std::size_t runCap = std::max(kMaxRepeats, kMaxLongFillBytes / P_);
    while (run < runCap && p + run < n && pixels_[p + run] == here) ++run;
    if (UniformBytes(here)) {
      const std::size_t pixels = std::min(run, kMaxLongFillBytes / P_);
      Consider(best, Op::Fill, P_, pixels,
               pixels * P_ <= kMaxShortFillBytes ? kShortFillOpBytes : kLongFillOpBytes);
    }
    if (run >= 2) {
      Consider(best, Op::PixelRepeat, P_, std::min(run, kMaxRepeats), kRepeatOpBytes + P_);
    }

    // Two different pixels in turn.
    if (p + 3 < n && pixels_[p + 1] != here) {
      std::size_t alike = 2;
      while (alike < 2 * kMaxRepeats && p + alike < n &&
             pixels_[p + alike] == pixels_[p + alike - 2]) {
        ++alike;
      }
      if (alike >= 4)
        Consider(best, Op::PairRepeat, P_, alike & ~std::size_t{1}, kRepeatOpBytes + 2 * P_);
    }

    for (std::size_t rows : {1u, 2u, 4u}) {
      const std::size_t d = rows * width_;
      if (d == 0 || d > p) continue;
      Consider(best, Op::RowCopy, P_, MatchLength(p, d, kMaxRowCopyBytes / P_), kRowCopyOpBytes, d);
    }
    for (std::size_t d : distances_) {
      if (d > p) continue;
      Consider(best, Op::BackRef, P_, MatchLength(p, d, kMaxBackRefPixels), kBackRefOpBytes, d);
    }
    return best;
  }

  void Emit(std::size_t p, const Choice& c) {
    const std::uint8_t* pixel = stored_.data() + p * P_;
    switch (c.op) {
      case Op::Fill: {
        const std::size_t bytes = c.pixels * P_;
        if (bytes <= kMaxShortFillBytes) {
          Put(kShortFill | (bytes - kShortFillBase), pixel[0]);
        } else {
          const std::size_t v = bytes - kLongFillBase;
          Put(kLongFill | (v >> 8), v & 0xFF, pixel[0]);
        }
        break;
      }
      case Op::PixelRepeat:
      case Op::PairRepeat: {
        const bool pair = c.op == Op::PairRepeat;
        const std::size_t w = (pair ? c.pixels / 2 : c.pixels) - kRepeatBase;
        Put((pair ? kPixelPairRepeat : kPixelRepeat) | (w >> 8), w & 0xFF);
        out_.insert(out_.end(), pixel, pixel + (pair ? 2 : 1) * P_);
        break;
      }
      case Op::RowCopy: {
        const std::uint8_t base = c.distance == width_       ? kRowCopy1
                                  : c.distance == 2 * width_ ? kRowCopy2
                                                             : kRowCopy4;
        const std::size_t v = c.pixels * P_ - kRowCopyBase;
        Put(base | (v >> 8), v & 0xFF);
        break;
      }
      case Op::BackRef: {
        const std::size_t v = c.distance - kBackRefBase;
        Put(kPixelBackRef | (v >> 8), v & 0xFF, c.pixels - kBackRefBase);
        break;
      }
      case Op::None:
        break;
    }
  }

  // Literal runs carry up to 64 bytes each and may split a pixel.
  void FlushLiterals(std::size_t from, std::size_t to) {
    const std::uint8_t* bytes = stored_.data() + from * P_;
    std::size_t left = (to - from) * P_;
    while (left > 0) {
      const std::size_t n = std::min(left, kMaxLiteralBytes);
      out_.push_back(static_cast<std::uint8_t>(kLiteral | (n - kLiteralBase)));
      out_.insert(out_.end(), bytes, bytes + n);
      bytes += n;
      left -= n;
    }
  }

  template <typename... T>
  void Put(T... bytes) {
    (out_.push_back(static_cast<std::uint8_t>(bytes)), ...);
  }

  const std::vector<std::uint8_t>& stored_;
  std::size_t P_;
  std::size_t width_;
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::size_t> distances_;
};

std::vector<std::uint8_t> Encode(const Image32& image, char tag, std::size_t pixelBytes) {
  if (!image.valid() || image.width() > kMaxDimension || image.height() > kMaxDimension) {
    throw std::invalid_argument("picture cannot be stored as CF or CX");
  }
  const auto width = static_cast<std::size_t>(image.width());
  const auto height = static_cast<std::size_t>(image.height());

  // The rows as the decoder produces them: bottom row first, packed.
  std::vector<std::uint8_t> stored(width * height * pixelBytes);
  for (std::size_t r = 0; r < height && width > 0; ++r) {
    const std::uint8_t* src = image.row(static_cast<std::int32_t>(height - 1 - r));
    std::uint8_t* dst = stored.data() + r * width * pixelBytes;
    if (pixelBytes == 4) {
      std::memcpy(dst, src, width * 4);
    } else {
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(kHeaderBytes + stored.size() / 4);
  ByteWriter header(out);
  header.U8('C');
  header.U8(static_cast<std::uint8_t>(tag));
  header.ZerosTo(kWidthAt);
  header.U16(static_cast<std::uint16_t>(width));
  header.U16(static_cast<std::uint16_t>(height));
  header.ZerosTo(kCodeStreamAt);
  OpEncoder(stored, pixelBytes, width, out).Run();
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeCF(const Image32& image) {
  return Encode(image, 'F', kCFPixelBytes);
}
std::vector<std::uint8_t> EncodeCX(const Image32& image) {
  return Encode(image, 'X', kCXPixelBytes);
}

}  // namespace qm
