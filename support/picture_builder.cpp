/*
 * Makes PNG and BMP files in memory. BuildPng hands ready rows to libpng, which appends its output
 * to a vector. BuildBmp writes the headers, masks and palette a BmpSpec describes, then pixel data
 * that BmpRows (packed) or BmpRle (run-length coded) has made from rows in stored order. BmpOf
 * joins these for a whole picture: it sets the spec for the kind asked, turns the pixels into
 * words or palette indices, encodes them and calls BuildBmp, so the spec and the encoder must
 * agree on the bits per pixel.
 */
#include "support/picture_builder.h"

#include <png.h>

#include <algorithm>

#include "base/bytes.h"

namespace qm {

namespace {
// libpng's write callback; the io pointer is the vector given to png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Needed because libpng, given a null flush function, falls back to one that treats the io pointer
// as a FILE*.
void FlushNothing(png_structp) {}

// Only trivially destructible objects live in the frame of the setjmp.
bool WritePngInto(std::vector<std::uint8_t>* out, const PngSpec& spec, png_bytepp rows,
                  const png_color* palette) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 at first; a libpng error further down jumps back here with a non-zero value.
  // The jump runs no destructors, which is why the vectors live in BuildPng's frame.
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
    // The bytes are alpha values for the first palette entries; the null pointer means no single
    // transparent colour is given.
    png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  }
  png_write_info(png, info);
  // libpng makes the Adam7 passes itself, so the rows are whole rows even when interlaced.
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
  // The row count is checked first, since libpng reads `height` row pointers. A failure midway may
  // leave part of a file in `out`, so it is emptied: an empty result means failure.
  if (pointers.size() != spec.height ||
      !WritePngInto(&out, spec, pointers.data(), palette.data())) {
    out.clear();
  }
  return out;
}

std::vector<std::uint8_t> BuildBmp(const BmpSpec& spec,
                                   const std::vector<std::uint8_t>& pixelData) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  const bool fields = spec.compression == 3 || spec.compression == 6;
  // Only a 40-byte header has its masks as a separate block after it, three for compression 3 and
  // four for 6; longer headers hold them inside.
  const std::size_t maskCount = spec.infoSize == 40 && fields ? (spec.compression == 6 ? 4 : 3) : 0;
  const std::size_t entry = spec.infoSize == 12 ? 3 : 4;
  const std::size_t paletteAt = 14 + spec.infoSize + 4 * maskCount;
  // By default the pixels follow the palette directly: a 40-byte header and 2 colours give 14 + 40
  // + 8 = 62. A position in the spec replaces this as it is.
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
    // In a 124-byte header the four masks end at 70 and zeros run to 138; a 40-byte header already
    // ends here, at 54.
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
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes.
    const std::size_t rowBytes = (row.size() * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> bytes(rowBytes, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::uint32_t v = row[x];
      if (bits < 8) {
        const std::size_t bit = x * bits;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        // Values must be below 2^bits, or they spill into a neighbour.
        bytes[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (std::size_t k = 0; k < bits / 8u; ++k) {
          // Lowest byte first; at 24 bits the top byte of the value is dropped.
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
      // The count must fit one byte, hence 255. In RLE4 any second index is accepted, so 1 2 1 2 5
      // gives a run of 4; in RLE8 7 7 7 8 gives 3.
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
      // Fewer than three pixels left must also go out as runs, because a literal group cannot be
      // that short: a final 5 6 in RLE8 becomes 01 05 01 06.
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
      // After a zero byte, 0, 1 and 2 are escape codes, so a literal count starts at 3. In RLE8, 1
      // 2 3 4 4 4 gives 00 03 01 02 03 and a padding 00, then the run 03 04.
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
    // Zero, zero ends each row, the last included; zero, one then ends the bitmap.
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

namespace {

// Up to `most` distinct colours of the picture, and each pixel's index.
std::vector<std::vector<std::uint8_t>> IndexRows(const Image32& picture, std::size_t most,
                                                 BmpSpec& spec) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::int32_t y = picture.height() - 1; y >= 0; --y) {
    std::vector<std::uint8_t>& row = rows.emplace_back();
    for (std::int32_t x = 0; x < picture.width(); ++x) {
      const std::uint8_t* p = picture.row(y) + 4 * x;
      const std::array<std::uint8_t, 3> c = {p[0], p[1], p[2]};
      // The palette grows in order of first sight, from the bottom row up, and alpha is ignored.
      // Once it holds `most` colours, any new colour gets index 0.
      auto it = std::find(spec.palette.begin(), spec.palette.end(), c);
      if (it == spec.palette.end() && spec.palette.size() < most) {
        spec.palette.push_back(c);
        it = spec.palette.end() - 1;
      }
      row.push_back(
          it == spec.palette.end() ? 0 : static_cast<std::uint8_t>(it - spec.palette.begin()));
    }
  }
  // Only a picture without pixels gets here with no colours; one black entry keeps the colour
  // count from being 0, which in a BMP means the full table.
  if (spec.palette.empty()) spec.palette.push_back({0, 0, 0});
  return rows;
}

}  // namespace

std::vector<std::uint8_t> BmpOf(const Image32& picture, BmpKind kind) {
  BmpSpec spec;
  spec.width = picture.width();
  spec.height = picture.height();
  // Rows bottom-up, one value a pixel, as `word` makes it from blue,
  // green, red and alpha.
  auto words = [&](auto word) {
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::int32_t y = picture.height() - 1; y >= 0; --y) {
      std::vector<std::uint32_t>& row = rows.emplace_back();
      for (std::int32_t x = 0; x < picture.width(); ++x) {
        const std::uint8_t* p = picture.row(y) + 4 * x;
        row.push_back(word(std::uint32_t{p[0]}, std::uint32_t{p[1]}, std::uint32_t{p[2]},
                           std::uint32_t{p[3]}));
      }
    }
    return rows;
  };
  // Written lowest byte first by BmpRows, this becomes blue, green, red, alpha in the file.
  auto argb = [](std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
    return a << 24 | r << 16 | g << 8 | b;
  };
  auto palettised = [&](std::uint16_t bits, std::uint32_t compression, std::uint32_t infoSize) {
    spec.bits = bits;
    spec.compression = compression;
    spec.infoSize = infoSize;
    // This also fills spec.palette, so it must come before the palette's size is used.
    const auto rows = IndexRows(picture, std::size_t{1} << bits, spec);
    // The 12-byte header has no colour count, so readers expect all 2^bits entries; the added ones
    // are black.
    if (infoSize == 12) spec.palette.resize(std::size_t{1} << bits);
    spec.coloursUsed = infoSize == 12 ? 0 : static_cast<std::uint32_t>(spec.palette.size());
    if (compression != 0) return BuildBmp(spec, BmpRle(bits == 4, rows));
    std::vector<std::vector<std::uint32_t>> wide;
    for (const auto& r : rows) wide.emplace_back(r.begin(), r.end());
    return BuildBmp(spec, BmpRows(bits, wide));
  };
  switch (kind) {
    case BmpKind::Plain32:
      // No bits are set here, so BmpSpec's default must match the 32 given to BmpRows.
      return BuildBmp(spec, BmpRows(32, words(argb)));
    case BmpKind::Plain32Padding:
      return BuildBmp(
          spec, BmpRows(32, words([&](auto b, auto g, auto r, auto) { return argb(b, g, r, 0); })));
    case BmpKind::Plain24:
    case BmpKind::TopDown24: {
      spec.bits = 24;
      auto rows = words([&](auto b, auto g, auto r, auto) { return argb(b, g, r, 0); });
      if (kind == BmpKind::TopDown24) {
        // A negative height marks rows stored top-down, so the bottom-up rows are turned round to
        // match.
        spec.height = -spec.height;
        std::reverse(rows.begin(), rows.end());
      }
      return BuildBmp(spec, BmpRows(24, rows));
    }
    case BmpKind::Plain16:
      spec.bits = 16;
      return BuildBmp(spec, BmpRows(16, words([](auto b, auto g, auto r, auto) {
                                      // Five bits a channel, the low three dropped: red 255, green
                                      // 128, blue 8 give 0x7C00 | 0x0200 | 1 = 0x7E01.
                                      return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                                    })));
    case BmpKind::BitFields565:
      spec.bits = 16;
      spec.compression = 3;
      // The masks must match the shifts below: green keeps six bits, so 128 becomes 32 << 5 =
      // 0x0400, inside 0x07E0.
      spec.masks = {0xF800, 0x07E0, 0x001F, 0};
      return BuildBmp(spec, BmpRows(16, words([](auto b, auto g, auto r, auto) {
                                      return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                                    })));
    case BmpKind::V5Alpha:
    case BmpKind::AlphaBitFields:
      // The same masks and pixels in two layouts: inside the 124-byte header, with pixels at 138,
      // or after the 40-byte one, with pixels at 70.
      spec.infoSize = kind == BmpKind::V5Alpha ? 124 : 40;
      spec.compression = kind == BmpKind::V5Alpha ? 3 : 6;
      spec.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
      return BuildBmp(spec, BmpRows(32, words(argb)));
    case BmpKind::Palette8:
      return palettised(8, 0, 40);
    case BmpKind::Palette4:
      return palettised(4, 0, 40);
    case BmpKind::Palette1:
      // Two colours at most; pixels of any further colour take the first one found.
      return palettised(1, 0, 40);
    case BmpKind::CorePalette8:
      return palettised(8, 0, 12);
    case BmpKind::Rle8:
      return palettised(8, 1, 40);
    case BmpKind::Rle4:
      return palettised(4, 2, 40);
  }
  // Reached only by a kind with no case above, since each case returns.
  return {};
}

}  // namespace qm
