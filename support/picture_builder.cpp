#include "support/picture_builder.h"

#include <png.h>

#include <algorithm>

#include "base/bytes.h"

namespace qm {

namespace {
void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void FlushNothing(png_structp) {}

// Only trivially destructible objects live in the frame of the setjmp.
bool WritePngInto(std::vector<std::uint8_t>* out, const PngSpec& spec, png_bytepp rows,
                  const png_color* palette) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, palette, static_cast<int>(spec.palette.size()));
  }
  if (!spec.trns.empty()) {
    png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

std::vector<std::uint8_t> BuildPng(const PngSpec& spec,
                                   const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out;
  std::vector<png_color> palette;
  for (const auto& c : spec.palette) palette.push_back({c[0], c[1], c[2]});
  std::vector<png_bytep> pointers;
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  if (pointers.size() != spec.height || !WritePngInto(&out, spec, pointers.data(), palette.data())) {
    out.clear();
  }
  return out;
}

std::vector<std::uint8_t> BuildBmp(const BmpSpec& spec,
                                   const std::vector<std::uint8_t>& pixelData) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  const bool fields = spec.compression == 3 || spec.compression == 6;
  const std::size_t maskCount = spec.infoSize == 40 && fields ? (spec.compression == 6 ? 4 : 3) : 0;
  const std::size_t entry = spec.infoSize == 12 ? 3 : 4;
  const std::size_t paletteAt = 14 + spec.infoSize + 4 * maskCount;
  const std::uint32_t pixelsAt =
      spec.pixelsAt.value_or(static_cast<std::uint32_t>(paletteAt + entry * spec.palette.size()));

  w.U8('B');
  w.U8('M');
  w.U32(static_cast<std::uint32_t>(std::max<std::size_t>(pixelsAt, paletteAt) + pixelData.size()));
  w.U32(0);
  w.U32(pixelsAt);
  w.U32(spec.infoSize);
  if (spec.infoSize == 12) {
    w.U16(static_cast<std::uint16_t>(spec.width));
    w.U16(static_cast<std::uint16_t>(spec.height));
    w.U16(1);
    w.U16(spec.bits);
  } else {
    w.I32(spec.width);
    w.I32(spec.height);
    w.U16(1);
    w.U16(spec.bits);
    w.U32(spec.compression);
    w.U32(static_cast<std::uint32_t>(pixelData.size()));
    w.U32(2835);  // 72 dpi
    w.U32(2835);
    w.U32(spec.coloursUsed);
    w.U32(0);
    // The masks of the longer headers, and after them colour space fields
    // this reader does not interpret.
    for (std::size_t i = 0; i < 4 && 40 + 4 * i < spec.infoSize; ++i) w.U32(spec.masks[i]);
    w.ZerosTo(14 + spec.infoSize);
    for (std::size_t i = 0; i < maskCount; ++i) w.U32(spec.masks[i]);
  }
  for (const auto& c : spec.palette) {
    w.Bytes(c);
    if (entry == 4) w.U8(0);
  }
  w.ZerosTo(pixelsAt);
  w.Bytes(pixelData);
  return out;
}

std::vector<std::uint8_t> BmpRows(std::uint16_t bits,
                                  const std::vector<std::vector<std::uint32_t>>& storedRows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : storedRows) {
    const std::size_t rowBytes = (row.size() * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> bytes(rowBytes, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::uint32_t v = row[x];
      if (bits < 8) {
        const std::size_t bit = x * bits;
        bytes[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (std::size_t k = 0; k < bits / 8u; ++k) {
          bytes[x * bits / 8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint8_t> BmpRle(bool four,
                                 const std::vector<std::vector<std::uint8_t>>& storedRows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : storedRows) {
    // The pixels from x that one run code paints: equal indices (RLE4: the
    // first two alternating).
    auto runFrom = [&](std::size_t x) {
      std::size_t n = 1;
      while (x + n < row.size() && n < 255 &&
             (four ? n < 2 || row[x + n] == row[x + n - 2] : row[x + n] == row[x])) {
        ++n;
      }
      return n;
    };
    std::size_t x = 0;
    while (x < row.size()) {
      const std::size_t run = runFrom(x);
      if (run >= 3 || row.size() - x < 3) {
        const std::uint8_t second = four && run > 1 ? row[x + 1] : row[x];
        out.push_back(static_cast<std::uint8_t>(run));
        out.push_back(four ? static_cast<std::uint8_t>(row[x] << 4 | second) : row[x]);
        x += run;
        continue;
      }
      // A literal group of 3 to 255 indices, padded to an even byte count.
      std::size_t n = 0;
      while (x + n < row.size() && n < 255 && (n < 3 || runFrom(x + n) < 3)) ++n;
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(n));
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i < n; ++i) {
        if (!four) {
          bytes.push_back(row[x + i]);
        } else if (i % 2 == 0) {
          bytes.push_back(static_cast<std::uint8_t>(row[x + i] << 4));
        } else {
          bytes.back() |= row[x + i];
        }
      }
      if (bytes.size() % 2) bytes.push_back(0);
      out.insert(out.end(), bytes.begin(), bytes.end());
      x += n;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

}  // namespace qm
