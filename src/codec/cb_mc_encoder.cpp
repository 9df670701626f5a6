#include "codec/cb_mc_encoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/bytes.h"
#include "codec/cb_format.h"

namespace qm {
namespace {

using namespace cb;

constexpr std::size_t kMinBackLength = 4;  // a back-reference takes 3 bytes

// Bytes an op takes in the stream, lead byte included; a pattern repeat
// adds its pattern.
constexpr std::size_t kShortFillOpBytes = 2;
constexpr std::size_t kLongFillOpBytes = 3;
constexpr std::size_t kRowCopyOpBytes = 2;
constexpr std::size_t kPatternOpBytes = 2;
constexpr std::size_t kBackRefOpBytes = 3;

constexpr int kHashBits = 15;
constexpr int kChainDepth = 16;

enum class OpKind { Fill, RowCopy, Pattern, Back };

struct Choice {
  OpKind kind = OpKind::Fill;
  std::size_t length = 0;  // output bytes covered
  std::size_t cost = 0;    // code stream bytes
  std::size_t param = 0;   // rows up, pattern bytes or distance
  std::size_t saving() const { return length > cost ? length - cost : 0; }
};

class CodeStreamWriter {
 public:
  CodeStreamWriter(std::span<const std::uint8_t> px, std::size_t width)
      : px_(px),
        width_(width),
        head_(std::size_t{1} << kHashBits, kNone),
        prev_(px.size(), kNone) {}

  std::vector<std::uint8_t> Run() {
    const std::size_t n = px_.size();
    std::size_t o = 0;
    while (o < n) {
      InsertUpTo(o);
      const Choice best = Best(o);
      if (best.saving() == 0) {
        if (literalLength_ == 0) literalStart_ = o;
        if (++literalLength_ == kMaxLiteralBytes) FlushLiteral();
        ++o;
        continue;
      }
      FlushLiteral();
      Emit(best, o);
      o += best.length;
    }
    FlushLiteral();
    return std::move(out_);
  }

 private:
  static constexpr std::int32_t kNone = -1;

  // Bytes from `at` that equal those from `from` (< at), at most `limit`.
  std::size_t MatchLength(std::size_t from, std::size_t at, std::size_t limit) const {
    std::size_t j = 0;
    while (j < limit && px_[from + j] == px_[at + j]) ++j;
    return j;
  }

  std::uint32_t Hash(std::size_t pos) const {
    const std::uint32_t key = static_cast<std::uint32_t>(px_[pos]) << 16 |
                              static_cast<std::uint32_t>(px_[pos + 1]) << 8 | px_[pos + 2];
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  void InsertUpTo(std::size_t o) {
    for (; inserted_ < o; ++inserted_) {
      if (inserted_ + 3 > px_.size()) continue;
      const std::uint32_t h = Hash(inserted_);
      prev_[inserted_] = head_[h];
      head_[h] = static_cast<std::int32_t>(inserted_);
    }
  }

  static void Consider(Choice& best, const Choice& c) {
    if (c.saving() > best.saving()) best = c;
  }

  Choice Best(std::size_t o) const {
    const std::size_t left = px_.size() - o;
    Choice best;

    // Fills, then patterns: a pattern whose bytes a shorter period (a fill
    // is period 1) already explains ends where that period's run ended, at a
    // higher cost, so it is skipped unless that run stopped at its count
    // limit.
    const std::size_t fillCap = std::min(kMaxLongFillBytes, left);
    const std::size_t fillRun = 1 + MatchLength(o, o + 1, fillCap - 1);
    if (fillRun >= kShortFillBase) {
      Consider(best, {OpKind::Fill, fillRun,
                      fillRun <= kMaxShortFillBytes ? kShortFillOpBytes : kLongFillOpBytes, 0});
    }
    std::size_t explainedRun = fillRun < kMaxLongFillBytes ? fillRun : 0;
    for (std::size_t bytes : kPatternBytes) {
      if (explainedRun >= bytes) break;
      const std::size_t maxBytes = kMaxRepeats * bytes;
      const std::size_t cap = std::min(maxBytes, left);
      if (cap < 2 * bytes) break;
      const std::size_t run = bytes + MatchLength(o, o + bytes, cap - bytes);
      const std::size_t times = run / bytes;
      if (times >= kRepeatBase) {
        Consider(best, {OpKind::Pattern, times * bytes, kPatternOpBytes + bytes, bytes});
      }
      if (run < maxBytes) explainedRun = std::max(explainedRun, run);
    }

    const std::size_t rowCap = std::min(kMaxRowCopyBytes, left);
    for (std::size_t rows : {1, 2, 4}) {
      const std::size_t distance = rows * width_;
      if (distance == 0 || distance > o) break;
      Consider(best,
               {OpKind::RowCopy, MatchLength(o - distance, o, rowCap), kRowCopyOpBytes, rows});
    }

    // A back-reference covers at most 256 bytes; skip the search when
    // something already covers more for less.
    const std::size_t backCap = std::min(kMaxBackRefLength, left);
    if (backCap >= kMinBackLength && best.saving() < kMaxBackRefLength - kBackRefOpBytes) {
      std::size_t found = 0;
      std::size_t foundDistance = 0;
      std::int32_t c = head_[Hash(o)];
      for (int depth = 0; c != kNone && depth < kChainDepth; ++depth) {
        const std::size_t candidate = static_cast<std::size_t>(c);
        const std::size_t distance = o - candidate;
        if (distance > kMaxBackRefDistance) break;
        const std::size_t len = MatchLength(candidate, o, backCap);
        if (len > found) {
          found = len;
          foundDistance = distance;
          if (len == backCap) break;
        }
        c = prev_[candidate];
      }
      if (found >= kMinBackLength) {
        Consider(best, {OpKind::Back, found, kBackRefOpBytes, foundDistance});
      }
    }
    return best;
  }

  void FlushLiteral() {
    if (literalLength_ == 0) return;
    out_.push_back(static_cast<std::uint8_t>(kLiteral | (literalLength_ - kLiteralBase)));
    out_.insert(out_.end(), px_.begin() + static_cast<std::ptrdiff_t>(literalStart_),
                px_.begin() + static_cast<std::ptrdiff_t>(literalStart_ + literalLength_));
    literalLength_ = 0;
  }

  void Emit(const Choice& c, std::size_t o) {
    switch (c.kind) {
      case OpKind::Fill:
        if (c.length <= kMaxShortFillBytes) {
          Put(kShortFill | (c.length - kShortFillBase));
        } else {
          const std::size_t v = c.length - kLongFillBase;
          Put(kLongFill | (v >> 8), v);
        }
        Put(px_[o]);
        break;
      case OpKind::RowCopy: {
        const std::uint8_t base = c.param == 1 ? kRowCopy1 : c.param == 2 ? kRowCopy2 : kRowCopy4;
        const std::size_t v = c.length - kRowCopyBase;
        Put(base | (v >> 8), v);
        break;
      }
      case OpKind::Pattern: {
        const std::uint8_t base = c.param == 2   ? kPattern2
                                  : c.param == 4 ? kPattern4
                                  : c.param == 8 ? kPattern8
                                                 : kPattern16;
        const std::size_t w = c.length / c.param - kRepeatBase;
        Put(base | (w >> 8), w);
        out_.insert(out_.end(), px_.begin() + static_cast<std::ptrdiff_t>(o),
                    px_.begin() + static_cast<std::ptrdiff_t>(o + c.param));
        break;
      }
      case OpKind::Back: {
        const std::size_t v = c.param - kBackRefBase;
        Put(kBackRef | (v >> 8), v, c.length - kBackRefBase);
        break;
      }
    }
  }

  // Each value's low byte.
  template <typename... T>
  void Put(T... bytes) {
    (out_.push_back(static_cast<std::uint8_t>(bytes)), ...);
  }

  std::span<const std::uint8_t> px_;
  std::size_t width_;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> prev_;
  std::size_t inserted_ = 0;
  std::size_t literalStart_ = 0;
  std::size_t literalLength_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> MakeCB(std::uint16_t width, std::uint16_t height,
                                 std::span<const CbRgb> paletteRgb,
                                 std::span<const std::uint8_t> codeStream) {
  if (paletteRgb.size() > 0xFFFF) throw std::invalid_argument("CB palette too long");
  std::vector<std::uint8_t> block;
  block.reserve(kPaletteAt + kPaletteEntryBytes * paletteRgb.size() + codeStream.size());
  ByteWriter out(block);
  out.U8('C');
  out.U8('B');
  out.U16(static_cast<std::uint16_t>(paletteRgb.size()));
  out.ZerosTo(kWidthAt);
  out.U16(width);
  out.U16(height);
  out.ZerosTo(kPaletteAt);
  for (const CbRgb& c : paletteRgb) out.Bytes(c);
  out.Bytes(codeStream);
  return block;
}

std::vector<std::uint8_t> EncodeCBCodeStream(int width, int height,
                                             std::span<const std::uint8_t> indices) {
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) {
    throw std::invalid_argument("CB dimensions out of range");
  }
  if (indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("CB index count does not match the dimensions");
  }
  if (indices.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::invalid_argument("CB picture too large to encode");
  }
  return CodeStreamWriter(indices, static_cast<std::size_t>(width)).Run();
}

std::vector<std::uint8_t> EncodeCB(int width, int height, std::span<const CbRgb> paletteRgb,
                                   std::span<const std::uint8_t> indices) {
  const std::vector<std::uint8_t> code = EncodeCBCodeStream(width, height, indices);
  return MakeCB(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), paletteRgb,
                code);
}

std::vector<std::uint8_t> EncodeMC(const std::vector<std::vector<std::uint8_t>>& blocks) {
  if (blocks.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::invalid_argument("too many MC frames");
  }
  std::vector<std::uint8_t> container;
  ByteWriter out(container);
  out.U8('M');
  out.U8('C');
  out.ZerosTo(mc::kFrameCountAt);
  out.U32(static_cast<std::uint32_t>(blocks.size()));
  out.ZerosTo(mc::kFirstRecordAt);
  for (const auto& block : blocks) {
    if (block.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::invalid_argument("MC block too long");
    }
    out.U32(static_cast<std::uint32_t>(block.size()));
    out.Bytes(block);
  }
  return container;
}

}  // namespace qm
