#include "codec/cb_mc_encoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace qm {
namespace {

// Op limits of the code stream (counts include the lead byte in cost).
constexpr std::size_t kMaxLiteral = 64;
constexpr std::size_t kMaxShortFill = 65;
constexpr std::size_t kMaxFill = 4097;
constexpr std::size_t kMaxRowCopy = 4096;
constexpr std::size_t kMaxPatternTimes = 2049;
constexpr std::size_t kMaxDistance = 4096;
constexpr std::size_t kMaxBackLength = 256;
constexpr std::size_t kMinBackLength = 4;  // a back-reference costs 3 bytes

constexpr int kHashBits = 15;
constexpr int kChainDepth = 16;

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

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
        if (++literalLength_ == kMaxLiteral) FlushLiteral();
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
    const std::size_t fillCap = std::min(kMaxFill, left);
    const std::size_t fillRun = 1 + MatchLength(o, o + 1, fillCap - 1);
    if (fillRun >= 2) {
      Consider(best, {OpKind::Fill, fillRun, fillRun <= kMaxShortFill ? 2u : 3u, 0});
    }
    std::size_t explainedRun = fillRun < kMaxFill ? fillRun : 0;
    for (std::size_t bytes : {2, 4, 8, 16}) {
      if (explainedRun >= bytes) break;
      const std::size_t maxBytes = kMaxPatternTimes * bytes;
      const std::size_t cap = std::min(maxBytes, left);
      if (cap < 2 * bytes) break;
      const std::size_t run = bytes + MatchLength(o, o + bytes, cap - bytes);
      const std::size_t times = run / bytes;
      if (times >= 2) Consider(best, {OpKind::Pattern, times * bytes, 2 + bytes, bytes});
      if (run < maxBytes) explainedRun = std::max(explainedRun, run);
    }

    const std::size_t rowCap = std::min(kMaxRowCopy, left);
    for (std::size_t rows : {1, 2, 4}) {
      const std::size_t distance = rows * width_;
      if (distance == 0 || distance > o) break;
      Consider(best, {OpKind::RowCopy, MatchLength(o - distance, o, rowCap), 2, rows});
    }

    // A back-reference covers at most 256 bytes; skip the search when
    // something already covers more for less.
    const std::size_t backCap = std::min(kMaxBackLength, left);
    if (backCap >= kMinBackLength && best.saving() < kMaxBackLength - 3) {
      std::size_t found = 0;
      std::size_t foundDistance = 0;
      std::int32_t c = head_[Hash(o)];
      for (int depth = 0; c != kNone && depth < kChainDepth; ++depth) {
        const std::size_t candidate = static_cast<std::size_t>(c);
        const std::size_t distance = o - candidate;
        if (distance > kMaxDistance) break;
        const std::size_t len = MatchLength(candidate, o, backCap);
        if (len > found) {
          found = len;
          foundDistance = distance;
          if (len == backCap) break;
        }
        c = prev_[candidate];
      }
      if (found >= kMinBackLength) Consider(best, {OpKind::Back, found, 3, foundDistance});
    }
    return best;
  }

  void FlushLiteral() {
    if (literalLength_ == 0) return;
    out_.push_back(static_cast<std::uint8_t>(literalLength_ - 1));
    out_.insert(out_.end(), px_.begin() + static_cast<std::ptrdiff_t>(literalStart_),
                px_.begin() + static_cast<std::ptrdiff_t>(literalStart_ + literalLength_));
    literalLength_ = 0;
  }

  void Emit(const Choice& c, std::size_t o) {
    switch (c.kind) {
      case OpKind::Fill:
        if (c.length <= kMaxShortFill) {
          out_.push_back(static_cast<std::uint8_t>(0x40 | (c.length - 2)));
        } else {
          const std::size_t v = c.length - 2;
          out_.push_back(static_cast<std::uint8_t>(0x80 | (v >> 8)));
          out_.push_back(static_cast<std::uint8_t>(v));
        }
        out_.push_back(px_[o]);
        break;
      case OpKind::RowCopy: {
        const std::uint8_t base = c.param == 1 ? 0x90 : c.param == 2 ? 0xA0 : 0xB0;
        const std::size_t v = c.length - 1;
        out_.push_back(static_cast<std::uint8_t>(base | (v >> 8)));
        out_.push_back(static_cast<std::uint8_t>(v));
        break;
      }
      case OpKind::Pattern: {
        const std::uint8_t select = c.param == 2 ? 0 : c.param == 4 ? 1 : c.param == 8 ? 2 : 3;
        const std::size_t w = c.length / c.param - 2;
        out_.push_back(static_cast<std::uint8_t>(0xC0 | select << 3 | (w >> 8)));
        out_.push_back(static_cast<std::uint8_t>(w));
        out_.insert(out_.end(), px_.begin() + static_cast<std::ptrdiff_t>(o),
                    px_.begin() + static_cast<std::ptrdiff_t>(o + c.param));
        break;
      }
      case OpKind::Back: {
        const std::size_t v = c.param - 1;
        out_.push_back(static_cast<std::uint8_t>(0xE0 | (v >> 8)));
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(c.length - 1));
        break;
      }
    }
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
  block.reserve(16 + 3 * paletteRgb.size() + codeStream.size());
  block.push_back('C');
  block.push_back('B');
  PutU16(block, static_cast<std::uint32_t>(paletteRgb.size()));
  PutU32(block, 0);
  PutU16(block, width);
  PutU16(block, height);
  PutU32(block, 0);
  for (const CbRgb& c : paletteRgb) block.insert(block.end(), c.begin(), c.end());
  block.insert(block.end(), codeStream.begin(), codeStream.end());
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
  std::vector<std::uint8_t> mc = {'M', 'C', 0, 0};
  PutU32(mc, static_cast<std::uint32_t>(blocks.size()));
  PutU32(mc, 0);
  PutU32(mc, 0);
  for (const auto& block : blocks) {
    if (block.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::invalid_argument("MC block too long");
    }
    PutU32(mc, static_cast<std::uint32_t>(block.size()));
    mc.insert(mc.end(), block.begin(), block.end());
  }
  return mc;
}

}  // namespace qm
