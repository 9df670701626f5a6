#include "codec/cf_cx_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qm {
namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::int32_t kMaxDimension = 65535;

// Lead bytes and the limits of their counts.
constexpr std::uint8_t kShortFill = 0x40;
constexpr std::uint8_t kLongFill = 0x80;
constexpr std::uint8_t kRowCopy1 = 0x90;
constexpr std::uint8_t kRowCopy2 = 0xA0;
constexpr std::uint8_t kRowCopy4 = 0xB0;
constexpr std::uint8_t kPixelRepeat = 0xC0;
constexpr std::uint8_t kPixelPairRepeat = 0xC8;
constexpr std::uint8_t kPixelBackRef = 0xD0;

constexpr std::size_t kMaxLiteralBytes = 64;
constexpr std::size_t kMaxShortFillBytes = 65;
constexpr std::size_t kMaxLongFillBytes = 4097;
constexpr std::size_t kMaxRowCopyBytes = 4096;
constexpr std::size_t kMaxRepeats = 2049;
constexpr std::size_t kMaxBackRefDistance = 4096;
constexpr std::size_t kMaxBackRefPixels = 256;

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
      Consider(best, Op::Fill, P_, pixels, pixels * P_ <= kMaxShortFillBytes ? 2 : 3);
    }
    if (run >= 2) {
      Consider(best, Op::PixelRepeat, P_, std::min(run, kMaxRepeats), 2 + P_);
    }

    // Two different pixels in turn.
    if (p + 3 < n && pixels_[p + 1] != here) {
      std::size_t alike = 2;
      while (alike < 2 * kMaxRepeats && p + alike < n &&
             pixels_[p + alike] == pixels_[p + alike - 2]) {
        ++alike;
      }
      if (alike >= 4) Consider(best, Op::PairRepeat, P_, alike & ~std::size_t{1}, 2 + 2 * P_);
    }

    for (std::size_t rows : {1u, 2u, 4u}) {
      const std::size_t d = rows * width_;
      if (d == 0 || d > p) continue;
      Consider(best, Op::RowCopy, P_, MatchLength(p, d, kMaxRowCopyBytes / P_), 2, d);
    }
    for (std::size_t d : distances_) {
      if (d > p) continue;
      Consider(best, Op::BackRef, P_, MatchLength(p, d, kMaxBackRefPixels), 3, d);
    }
    return best;
  }

  void Emit(std::size_t p, const Choice& c) {
    const std::uint8_t* pixel = stored_.data() + p * P_;
    switch (c.op) {
      case Op::Fill: {
        const std::size_t bytes = c.pixels * P_;
        if (bytes <= kMaxShortFillBytes) {
          Put(kShortFill | (bytes - 2), pixel[0]);
        } else {
          const std::size_t v = bytes - 2;
          Put(kLongFill | (v >> 8), v & 0xFF, pixel[0]);
        }
        break;
      }
      case Op::PixelRepeat:
      case Op::PairRepeat: {
        const bool pair = c.op == Op::PairRepeat;
        const std::size_t w = (pair ? c.pixels / 2 : c.pixels) - 2;
        Put((pair ? kPixelPairRepeat : kPixelRepeat) | (w >> 8), w & 0xFF);
        out_.insert(out_.end(), pixel, pixel + (pair ? 2 : 1) * P_);
        break;
      }
      case Op::RowCopy: {
        const std::uint8_t base = c.distance == width_       ? kRowCopy1
                                  : c.distance == 2 * width_ ? kRowCopy2
                                                             : kRowCopy4;
        const std::size_t v = c.pixels * P_ - 1;
        Put(base | (v >> 8), v & 0xFF);
        break;
      }
      case Op::BackRef: {
        const std::size_t v = c.distance - 1;
        Put(kPixelBackRef | (v >> 8), v & 0xFF, c.pixels - 1);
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
      out_.push_back(static_cast<std::uint8_t>(n - 1));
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

  std::vector<std::uint8_t> out(kHeaderBytes, 0);
  out[0] = 'C';
  out[1] = static_cast<std::uint8_t>(tag);
  out[8] = static_cast<std::uint8_t>(width);
  out[9] = static_cast<std::uint8_t>(width >> 8);
  out[10] = static_cast<std::uint8_t>(height);
  out[11] = static_cast<std::uint8_t>(height >> 8);
  out.reserve(kHeaderBytes + stored.size() / 4);
  OpEncoder(stored, pixelBytes, width, out).Run();
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeCF(const Image32& image) { return Encode(image, 'F', 3); }
std::vector<std::uint8_t> EncodeCX(const Image32& image) { return Encode(image, 'X', 4); }

}  // namespace qm
