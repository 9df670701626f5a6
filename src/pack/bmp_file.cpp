#include "pack/bmp_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "base/convert_job.h"
#include "image/picture_size.h"
#include "pack/picture_messages.h"

namespace qm::bmp {
namespace {

// BMP layout (little-endian):
//   file header     0  2  "BM"          2  4  file size (not trusted)
//                   6  4  reserved     10  4  offset of the pixel data
//   info header    14  4  its size, which says its kind:
//     12 (core)    18  2  width        20  2  height (rows bottom-up)
//                  22  2  planes       24  2  bits a pixel; no compression
//     40 and up    18  4  width        22  4  height (negative: rows top-down)
//                  26  2  planes       28  2  bits a pixel
//                  30  4  compression  34  4  image size (not trusted)
//                  38  8  resolution   46  4  colours used (0: 2^bits)
//                  50  4  colours important
//     52, 56, 108, 124 (V2, V3, V4, V5) go on with the channel masks:
//                  54  4  red  58  4  green  62  4  blue  66  4  alpha (56 and up)
//   Under the 40-byte header, bit fields put the masks right after it:
//   red, green, blue, and alpha too with compression 6 (alpha bit fields).
//   The palette follows the headers, blue, green, red and one unused byte
//   an entry (three bytes under the core header). Rows are each padded to
//   4 bytes; RLE data is a stream of two-byte codes instead.
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kMaskBytes = 16;
constexpr std::size_t kHeadBytes = kFileHeader + 124 + kMaskBytes;
constexpr std::uint32_t kCoreInfo = 12;
constexpr std::uint32_t kInfo = 40;
constexpr std::uint32_t kV3Info = 56;  // the first with an alpha mask

// The file from a position on, read through a buffer; a read that the file
// cannot satisfy fails, it is never padded.
class Cursor {
 public:
  // The buffer takes at most 64 KiB, less for what little is left.
  Cursor(const platform::File& file, std::uint64_t pos, std::uint64_t end)
      : file_(file),
        buffer_(static_cast<std::size_t>(
            std::clamp<std::uint64_t>(end > pos ? end - pos : 0, 1, std::uint64_t{1} << 16))),
        next_(pos),
        end_(end) {}

  std::uint64_t position() const { return next_ - (len_ - at_); }
  int error() const { return error_; }

  bool Read(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (at_ == len_ && !Fill()) return false;
      const std::size_t k = std::min(n, len_ - at_);
      std::memcpy(out, buffer_.data() + at_, k);
      at_ += k;
      out += k;
      n -= k;
    }
    return true;
  }
  bool Byte(std::uint8_t& b) {
    if (at_ == len_ && !Fill()) return false;
    b = buffer_[at_++];
    return true;
  }

 private:
  bool Fill() {
    if (next_ >= end_) return false;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_));
    const platform::IoResult r = file_.ReadAt(next_, std::span(buffer_.data(), want));
    if (r.error != 0) error_ = r.error;
    if (r.bytes == 0) return false;
    next_ += r.bytes;
    at_ = 0;
    len_ = r.bytes;
    return true;
  }

  const platform::File& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0, len_ = 0;
  std::uint64_t next_;
  std::uint64_t end_;
  int error_ = 0;
};

// A channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // the channel's largest value; 0 for no mask

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = (std::uint64_t{1} << std::popcount(m)) - 1;
  }
  std::uint8_t Of(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

bool Contiguous(std::uint32_t m) {
  if (m == 0) return true;
  const std::uint64_t run = std::uint64_t{m} >> std::countr_zero(m);
  return (run & (run + 1)) == 0;
}

bool MasksUsable(const Layout& l) {
  const std::uint32_t masks[] = {l.red, l.green, l.blue, l.alpha};
  std::uint32_t seen = 0;
  for (const std::uint32_t m : masks) {
    if (!Contiguous(m) || (m & seen) != 0) return false;
    if (l.bits == 16 && m > 0xFFFF) return false;
    seen |= m;
  }
  return true;
}

std::string CheckDepth(Layout& l, std::uint32_t infoSize) {
  bool ok = false;
  switch (l.compression) {
    case kRgb:
      ok = l.bits == 1 || l.bits == 4 || l.bits == 8 || l.bits == 24 ||
           (infoSize != kCoreInfo && (l.bits == 16 || l.bits == 32));
      break;
    case kRle8:
      ok = l.bits == 8;
      break;
    case kRle4:
      ok = l.bits == 4;
      break;
    case kBitFields:
    case kAlphaBitFields:
      ok = l.bits == 16 || l.bits == 32;
      break;
    case kJpeg:
    case kPng:
      return FormatSourceLine(kBmpEmbedded, l.compression);
    default:
      return FormatSourceLine(kBmpCompression, l.compression);
  }
  if (!ok) return FormatSourceLine(kBmpDepth, unsigned{l.bits}, l.compression);
  return {};
}

}  // namespace

std::string AllocatePicture(std::uint32_t width, std::uint32_t height, std::size_t maxBytes,
                            Image32& image) {
  const auto bytes = PictureBytes(width, height, 4, maxBytes);
  if (!bytes || width > INT32_MAX || height > INT32_MAX) {
    // The product of two 32-bit sides fits in 64 bits; four times it may not.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const unsigned long long bytes = pixels <= UINT64_MAX / 4 ? pixels * 4 : UINT64_MAX;
    return FormatSourceLine(kPicTooLarge, width, height, bytes, maxBytes);
  }
  image = Image32(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), maxBytes);
  if (!image.valid()) return FormatSourceLine(kPicOutOfMemory, width, height);
  return {};
}

std::string ReadLayout(const platform::File& file, Layout& l) {
  l = Layout{};
  int error = 0;
  l.fileSize = file.Size(error);
  if (error != 0) return FormatSourceLine(kPicReadFailed, platform::ErrorText(error).c_str());
  std::array<std::uint8_t, kHeadBytes> head{};
  const platform::IoResult got = file.ReadAt(0, head);
  if (got.error != 0)
    return FormatSourceLine(kPicReadFailed, platform::ErrorText(got.error).c_str());
  if (got.bytes < kFileHeader + 4) return kBmpHeaderShort;
  const std::uint8_t* info = head.data() + kFileHeader;
  const std::uint32_t infoSize = LoadU32(info);
  if (infoSize != kCoreInfo && infoSize != kInfo && infoSize != 52 && infoSize != kV3Info &&
      infoSize != 108 && infoSize != 124) {
    return FormatSourceLine(kBmpInfoSize, infoSize);
  }
  if (got.bytes < kFileHeader + infoSize) return kBmpHeaderShort;
  l.pixelsAt = LoadU32(head.data() + 10);

  std::uint32_t coloursUsed = 0;
  std::uint64_t headersEnd = kFileHeader + infoSize;
  if (infoSize == kCoreInfo) {
    l.width = LoadU16(info + 4);
    l.height = LoadU16(info + 6);
    l.bits = LoadU16(info + 10);
    l.paletteEntryBytes = 3;
  } else {
    const auto width = static_cast<std::int32_t>(LoadU32(info + 4));
    const auto height = static_cast<std::int32_t>(LoadU32(info + 8));
    if (width < 0) return FormatSourceLine(kBmpNegativeWidth, width);
    if (height == INT32_MIN) return kBmpBadHeight;
    l.width = static_cast<std::uint32_t>(width);
    l.topDown = height < 0;
    l.height = static_cast<std::uint32_t>(l.topDown ? -height : height);
    l.bits = LoadU16(info + 14);
    l.compression = LoadU32(info + 16);
    coloursUsed = LoadU32(info + 32);
  }
  if (std::string e = CheckDepth(l, infoSize); !e.empty()) return e;

  if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
    // Three masks, or four where alpha has one (alpha bit fields, or a
    // header that holds an alpha mask); the 40-byte header has them after it.
    const std::size_t count = l.compression == kAlphaBitFields || infoSize >= kV3Info ? 4 : 3;
    headersEnd = std::max<std::uint64_t>(headersEnd, kFileHeader + kInfo + 4 * count);
    if (got.bytes < headersEnd) return kBmpHeaderShort;
    l.red = LoadU32(info + 40);
    l.green = LoadU32(info + 44);
    l.blue = LoadU32(info + 48);
    l.alpha = count == 4 ? LoadU32(info + 52) : 0;
  } else if (l.bits == 16) {
    l.red = 0x7C00;
    l.green = 0x03E0;
    l.blue = 0x001F;
  } else if (l.bits == 32) {
    l.red = 0x00FF0000;
    l.green = 0x0000FF00;
    l.blue = 0x000000FF;
    l.alpha = 0xFF000000;
    l.alphaUnlessAllZero = true;
  }
  if ((l.bits == 16 || l.bits == 32) && !MasksUsable(l)) {
    return FormatSourceLine(kBmpMasks, l.red, l.green, l.blue, l.alpha, unsigned{l.bits});
  }

  l.paletteAt = headersEnd;
  if (l.bits <= 8) {
    const std::uint32_t most = 1u << l.bits;
    if (coloursUsed > most)
      return FormatSourceLine(kBmpPaletteCount, coloursUsed, unsigned{l.bits}, most);
    l.paletteCount = coloursUsed != 0 ? coloursUsed : most;
    headersEnd += std::uint64_t{l.paletteCount} * l.paletteEntryBytes;
    if (headersEnd > l.pixelsAt) {
      return FormatSourceLine(kBmpPaletteOverlap, l.paletteCount,
                              static_cast<unsigned long long>(headersEnd), l.pixelsAt);
    }
  }
  if (l.pixelsAt < headersEnd) {
    return FormatSourceLine(kBmpOffsetInHeader, l.pixelsAt,
                            static_cast<unsigned long long>(headersEnd));
  }
  if (l.pixelsAt > l.fileSize) {
    return FormatSourceLine(kBmpOffsetPastEnd, l.pixelsAt,
                            static_cast<unsigned long long>(l.fileSize));
  }

  l.rowBytes = (std::uint64_t{l.width} * l.bits + 31) / 32 * 4;
  if (l.compression != kRle8 && l.compression != kRle4) {
    // Rows of at most 2^31 pixels of at most 32 bits: no product wraps.
    const std::uint64_t need = l.rowBytes * l.height;
    if (need > l.fileSize - l.pixelsAt) {
      return FormatSourceLine(kBmpPixelsShort, l.width, l.height, unsigned{l.bits},
                              static_cast<unsigned long long>(need), l.pixelsAt,
                              static_cast<unsigned long long>(l.fileSize));
    }
  }
  return {};
}

namespace {

using Palette = std::array<std::array<std::uint8_t, 4>, 256>;

std::string ReadPalette(const platform::File& file, const Layout& l, Palette& palette) {
  std::vector<std::uint8_t> raw(std::size_t{l.paletteCount} * l.paletteEntryBytes);
  Cursor c(file, l.paletteAt, l.fileSize);
  if (!c.Read(raw.data(), raw.size())) {
    return c.error() ? FormatSourceLine(kPicReadFailed, platform::ErrorText(c.error()).c_str())
                     : kBmpHeaderShort;
  }
  for (std::uint32_t i = 0; i < l.paletteCount; ++i) {
    const std::uint8_t* p = raw.data() + std::size_t{i} * l.paletteEntryBytes;
    palette[i] = {p[0], p[1], p[2], 255};
  }
  return {};
}

// Rows stored one after another, `stored` counting from the first in the file.
std::uint32_t PictureRow(const Layout& l, std::uint32_t stored) {
  return l.topDown ? stored : l.height - 1 - stored;
}

std::string DecodeRows(const platform::File& file, const Layout& l, const Palette& palette,
                       Image32& image, bool& fourthBytesPadding) {
  const Channel red(l.red), green(l.green), blue(l.blue), alpha(l.alpha);
  const bool plain32 = l.bits == 32 && l.red == 0x00FF0000 && l.green == 0x0000FF00 &&
                       l.blue == 0x000000FF && (l.alpha == 0xFF000000 || l.alpha == 0);
  std::uint8_t alphaSeen = 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(l.rowBytes));
  Cursor c(file, l.pixelsAt, l.fileSize);
  for (std::uint32_t r = 0; r < l.height; ++r) {
    if (!c.Read(row.data(), row.size())) {
      if (c.error())
        return FormatSourceLine(kPicReadFailed, platform::ErrorText(c.error()).c_str());
      return FormatSourceLine(kBmpPixelsShort, l.width, l.height, unsigned{l.bits},
                              static_cast<unsigned long long>(l.rowBytes * l.height), l.pixelsAt,
                              static_cast<unsigned long long>(c.position()));
    }
    const std::uint32_t y = PictureRow(l, r);
    std::uint8_t* out = image.row(static_cast<std::int32_t>(y));
    const std::uint8_t* in = row.data();
    if (l.bits <= 8) {
      const unsigned mask = (1u << l.bits) - 1;
      for (std::uint32_t x = 0; x < l.width; ++x, out += 4) {
        const std::uint64_t bit = std::uint64_t{x} * l.bits;
        const unsigned index = (in[bit / 8] >> (8 - l.bits - bit % 8)) & mask;
        if (index >= l.paletteCount)
          return FormatSourceLine(kBmpColourIndex, x, y, index, l.paletteCount);
        std::memcpy(out, palette[index].data(), 4);
      }
    } else if (l.bits == 24) {
      for (std::uint32_t x = 0; x < l.width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    } else if (plain32) {
      for (std::uint32_t x = 0; x < l.width; ++x, in += 4, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = l.alpha ? in[3] : 255;
        alphaSeen |= in[3];
      }
    } else {
      const std::size_t step = l.bits / 8;
      for (std::uint32_t x = 0; x < l.width; ++x, in += step, out += 4) {
        const std::uint32_t v = step == 2 ? LoadU16(in) : LoadU32(in);
        out[0] = blue.Of(v);
        out[1] = green.Of(v);
        out[2] = red.Of(v);
        out[3] = l.alpha ? alpha.Of(v) : 255;
      }
    }
  }
  // No header says what the fourth bytes are: all 0 is padding, as several
  // editors write it, and anything else is alpha, as the converter writes it.
  if (l.alphaUnlessAllZero && alphaSeen == 0) {
    fourthBytesPadding = true;
    for (std::size_t i = 3; i < image.byteSize(); i += 4) image.pixels()[i] = 255;
  }
  return {};
}

// RLE8 and RLE4: two-byte codes. A count n > 0 paints n pixels of one index
// (RLE4: of two alternating indices, high nibble first). 0 then 0 ends the
// row, 0 then 1 ends the picture, 0 then 2 moves right and up (towards
// later rows) by the next two bytes, and 0 then n >= 3 gives n indices
// literally, padded to an even number of bytes. Pixels no code paints are
// left fully transparent, as the system's own drawing leaves them unpainted.
// A code that paints past its row or below the last row, a move out of
// the picture, and data that end before the end-of-picture mark are errors:
// the picture is meant as an exact replacement, so nothing is guessed.
std::string DecodeRle(const platform::File& file, const Layout& l, const Palette& palette,
                      Image32& image) {
  std::memset(image.pixels(), 0, image.byteSize());
  const bool four = l.compression == kRle4;
  Cursor c(file, l.pixelsAt, l.fileSize);
  std::uint32_t x = 0, stored = 0;
  std::array<std::uint8_t, 256> literal{};  // 255 indices, padded
  for (;;) {
    const std::uint64_t at = c.position();
    std::uint8_t count = 0, value = 0;
    if (!c.Byte(count) || !c.Byte(value)) {
      if (c.error())
        return FormatSourceLine(kPicReadFailed, platform::ErrorText(c.error()).c_str());
      return FormatSourceLine(kBmpRleShort, static_cast<unsigned long long>(c.position()));
    }
    std::uint32_t n = count;
    const std::uint8_t* indices = nullptr;  // null: a run of `value`
    if (count == 0) {
      if (value == 0) {  // end of row
        x = 0;
        stored = std::min(stored + 1, l.height);
        continue;
      }
      if (value == 1) return {};
      if (value == 2) {
        std::uint8_t dx = 0, dy = 0;
        if (!c.Byte(dx) || !c.Byte(dy)) {
          return FormatSourceLine(kBmpRleShort, static_cast<unsigned long long>(c.position()));
        }
        if (dx > l.width - x || dy > l.height - stored) {
          return FormatSourceLine(kBmpRleDelta, static_cast<unsigned long long>(at), unsigned{dx},
                                  unsigned{dy}, x, stored, l.width, l.height);
        }
        x += dx;
        stored += dy;
        continue;
      }
      n = value;
      std::size_t bytes = four ? (n + 1) / 2 : n;
      bytes += bytes & 1;
      if (!c.Read(literal.data(), bytes)) {
        return FormatSourceLine(kBmpRleShort, static_cast<unsigned long long>(c.position()));
      }
      indices = literal.data();
    }
    if (stored >= l.height) {
      return FormatSourceLine(kBmpRlePastPicture, static_cast<unsigned long long>(at), l.height);
    }
    if (n > l.width - x) {
      return FormatSourceLine(kBmpRleRun, static_cast<unsigned long long>(at), n, x,
                              PictureRow(l, stored), l.width);
    }
    const std::uint32_t y = PictureRow(l, stored);
    std::uint8_t* out = image.row(static_cast<std::int32_t>(y)) + std::size_t{x} * 4;
    for (std::uint32_t i = 0; i < n; ++i, out += 4) {
      unsigned index = 0;
      if (four) {
        const std::uint8_t b = indices ? indices[i / 2] : value;
        index = i % 2 == 0 ? b >> 4 : b & 15;
      } else {
        index = indices ? indices[i] : value;
      }
      if (index >= l.paletteCount) {
        return FormatSourceLine(kBmpColourIndex, x + i, y, index, l.paletteCount);
      }
      std::memcpy(out, palette[index].data(), 4);
    }
    x += n;
  }
}

}  // namespace

ReplacementPicture Decode(const platform::File& file, const Layout& l, std::size_t maxBytes) {
  ReplacementPicture out;
  Image32 image;
  out.error = AllocatePicture(l.width, l.height, maxBytes, image);
  if (!out.error.empty()) return out;
  Palette palette{};
  if (l.bits <= 8) out.error = ReadPalette(file, l, palette);
  // A picture of no pixels has nothing to read, however many rows of no
  // pixels (or pixels of no rows) its header claims.
  if (out.error.empty() && image.byteSize() > 0) {
    out.error = l.compression == kRle8 || l.compression == kRle4
                    ? DecodeRle(file, l, palette, image)
                    : DecodeRows(file, l, palette, image, out.fourthBytesPadding);
  }
  if (out.error.empty()) out.image = std::move(image);
  return out;
}

}  // namespace qm::bmp
