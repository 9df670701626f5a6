#include "pack/picture_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/platform.h"
#include "image/picture_size.h"

namespace qm {
namespace {

// The file through positioned reads; libpng pulls it through ReadPng.
struct Reader {
  const platform::File* file;
  std::uint64_t pos = 0;
  std::size_t Read(std::uint8_t* out, std::size_t n) {
    const platform::IoResult r = file->ReadAt(pos, std::span(out, n));
    pos += r.bytes;
    return r.bytes;
  }
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->Read(out, n) != n) png_error(png, "the PNG file is cut short");
}

// libpng reports an error through this and never returns: the jump goes
// back to the setjmp in DecodePng with the message kept.
struct PngErrorSlot {
  char message[160] = {};
};
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* slot = static_cast<PngErrorSlot*>(png_get_error_ptr(png));
  std::snprintf(slot->message, sizeof slot->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

// Only trivially destructible objects live in this frame, so the longjmp of
// an error skips no destructor. `allocate` is called once the size is known
// and returns the row pointers to fill (or null to refuse).
using Allocate = png_bytepp (*)(void* context, png_uint_32 width, png_uint_32 height);
bool DecodePng(Reader* file, PngErrorSlot& slot, Allocate allocate, void* context) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &slot, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, file, ReadPngBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  // Every colour type and depth becomes 8-bit blue, green, red, alpha.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no effect where alpha exists
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    std::snprintf(slot.message, sizeof slot.message, "unexpected row layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_bytepp rows = allocate(context, width, height);
  if (!rows) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct PngTarget {
  std::size_t maxBytes;
  Image32 image;
  std::vector<png_bytep> rows;
  PngErrorSlot* slot;
};

png_bytepp AllocatePng(void* context, png_uint_32 width, png_uint_32 height) {
  auto& t = *static_cast<PngTarget*>(context);
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || !PictureBytes(width, height, 4, t.maxBytes)) {
    std::snprintf(t.slot->message, sizeof t.slot->message, "a picture of %ux%u is too large",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    return nullptr;
  }
  try {
    t.image =
        Image32(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), t.maxBytes);
    if (!t.image.valid()) return nullptr;
    t.rows.resize(height ? height : 1);
    for (png_uint_32 y = 0; y < height; ++y) t.rows[y] = t.image.row(static_cast<std::int32_t>(y));
  } catch (const std::bad_alloc&) {
    std::snprintf(t.slot->message, sizeof t.slot->message, "out of memory");
    return nullptr;
  }
  return t.rows.data();
}

ReplacementPicture ReadPng(const platform::File& file, std::size_t maxBytes) {
  PngErrorSlot slot;
  PngTarget target{maxBytes, {}, {}, &slot};
  ReplacementPicture out;
  Reader reader{&file};
  if (!DecodePng(&reader, slot, AllocatePng, &target)) {
    out.error = slot.message[0] ? slot.message : "not a PNG file libpng can read";
    return out;
  }
  out.image = std::move(target.image);
  return out;
}

// BMP: the 14-byte file header, a BITMAPINFOHEADER or a later, longer one,
// then rows bottom-up (top-down when the height is negative), each padded
// to 4 bytes. Only uncompressed 24- and 32-bit pictures are taken; with 32
// bits the fourth byte is alpha (as the converter writes it), also under
// bit fields in the usual blue, green, red, alpha masks.
constexpr std::size_t kBmpFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

ReplacementPicture ReadBmp(const platform::File& file, std::size_t maxBytes) {
  ReplacementPicture out;
  Reader reader{&file};
  std::uint8_t head[kBmpFileHeader + 56] = {};
  const std::size_t got = reader.Read(head, sizeof head);
  if (got < kBmpFileHeader + 40) {
    out.error = "the BMP header is cut short";
    return out;
  }
  const std::uint8_t* info = head + kBmpFileHeader;
  const std::uint32_t pixelsAt = LoadU32(head + 10);
  const std::uint32_t infoSize = LoadU32(info);
  const auto width = static_cast<std::int32_t>(LoadU32(info + 4));
  const auto rawHeight = static_cast<std::int32_t>(LoadU32(info + 8));
  const std::uint16_t bits = LoadU16(info + 14);
  const std::uint32_t compression = LoadU32(info + 16);
  bool fieldsOk = compression == kBiRgb;
  if (compression == kBiBitfields && bits == 32 && got >= kBmpFileHeader + 52) {
    fieldsOk = LoadU32(info + 40) == 0x00FF0000 && LoadU32(info + 44) == 0x0000FF00 &&
               LoadU32(info + 48) == 0x000000FF;
  }
  if (infoSize < 40 || (bits != 24 && bits != 32) || !fieldsOk) {
    out.error = "only uncompressed 24- and 32-bit BMP files are read";
    return out;
  }
  if (width < 0 || rawHeight == INT32_MIN) {
    out.error = "the BMP header gives no valid size";
    return out;
  }
  const bool topDown = rawHeight < 0;
  const std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (!PictureBytes(width, height, 4, maxBytes)) {
    out.error = "the picture is too large";
    return out;
  }
  const std::size_t bytesPerPixel = bits / 8;
  const std::size_t rowBytes = (std::size_t(width) * bytesPerPixel + 3) & ~std::size_t{3};
  Image32 image(width, height, maxBytes);
  if (!image.valid()) {
    out.error = "out of memory";
    return out;
  }
  reader.pos = pixelsAt;
  std::vector<std::uint8_t> row(rowBytes);
  for (std::int32_t r = 0; r < height; ++r) {
    if (reader.Read(row.data(), rowBytes) != rowBytes) {
      out.error = "the BMP pixel data is cut short";
      return out;
    }
    std::uint8_t* dst = image.row(topDown ? r : height - 1 - r);
    const std::uint8_t* src = row.data();
    for (std::int32_t x = 0; x < width; ++x, src += bytesPerPixel, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = bytesPerPixel == 4 ? src[3] : 255;
    }
  }
  out.image = std::move(image);
  return out;
}

}  // namespace

PictureFileHeader ReadPictureHeader(const std::string& path) {
  PictureFileHeader out;
  int error = 0;
  const platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) {
    out.error = platform::ErrorText(error);
    return out;
  }
  // PNG: the signature, then IHDR's length, type, width and height
  // (big-endian). BMP: the file header, then the info header's size, width
  // and height (little-endian; a negative height means rows top-down).
  std::uint8_t head[kBmpFileHeader + 12] = {};
  const std::size_t n = Reader{&file}.Read(head, sizeof head);
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  if (n >= 24 && png_sig_cmp(head, 0, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    out.width = be32(16);
    out.height = be32(20);
  } else if (n == sizeof head && head[0] == 'B' && head[1] == 'M') {
    const auto height = static_cast<std::int32_t>(LoadU32(head + kBmpFileHeader + 8));
    out.width = LoadU32(head + kBmpFileHeader + 4);
    out.height =
        height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
  } else {
    out.error = "neither a PNG nor a BMP file";
  }
  return out;
}

ReplacementPicture ReadPictureFile(const std::string& path, std::size_t maxBytes) {
  ReplacementPicture out;
  int error = 0;
  const platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) {
    out.error = std::strerror(error);
    return out;
  }
  std::uint8_t sig[8] = {};
  const std::size_t n = Reader{&file}.Read(sig, sizeof sig);
  if (n == 8 && png_sig_cmp(sig, 0, 8) == 0) return ReadPng(file, maxBytes);
  if (n >= 2 && sig[0] == 'B' && sig[1] == 'M') return ReadBmp(file, maxBytes);
  out.error = "neither a PNG nor a BMP file";
  return out;
}

}  // namespace qm
