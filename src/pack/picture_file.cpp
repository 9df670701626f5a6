#include "pack/picture_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/platform.h"
#include "pack/bmp_file.h"
#include "pack/picture_messages.h"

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
  if (reader->Read(out, n) != n) png_error(png, kPngCutShort);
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
    std::snprintf(slot.message, sizeof slot.message, "%s", kPngRowLayout);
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
  bool headerOnly;     // stop at the size: what ReadPictureHeader takes
  bool sized = false;  // the header was read: width and height are set
  png_uint_32 width = 0, height = 0;
  Image32 image;
  std::vector<png_bytep> rows;
  PngErrorSlot* slot;
};

png_bytepp AllocatePng(void* context, png_uint_32 width, png_uint_32 height) {
  auto& t = *static_cast<PngTarget*>(context);
  t.sized = true;
  t.width = width;
  t.height = height;
  if (t.headerOnly) return nullptr;
  const std::string error = bmp::AllocatePicture(width, height, t.maxBytes, t.image);
  if (!error.empty()) {
    std::snprintf(t.slot->message, sizeof t.slot->message, "%s", error.c_str());
    return nullptr;
  }
  try {
    t.rows.resize(height ? height : 1);
  } catch (const std::bad_alloc&) {
    std::snprintf(t.slot->message, sizeof t.slot->message, kPicOutOfMemory,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    return nullptr;
  }
  for (png_uint_32 y = 0; y < height; ++y) t.rows[y] = t.image.row(static_cast<std::int32_t>(y));
  return t.rows.data();
}

// Runs libpng over the file up to the size (headerOnly) or to the end.
bool ReadPng(const platform::File& file, PngTarget& target, std::string& error) {
  Reader reader{&file};
  if (DecodePng(&reader, *target.slot, AllocatePng, &target)) return true;
  if (target.headerOnly && target.sized) return true;
  error = target.slot->message[0] ? target.slot->message : kPngUnreadable;
  return false;
}

enum class Kind { Png, Bmp, Neither };

Kind KindOf(const platform::File& file) {
  std::uint8_t sig[8] = {};
  const std::size_t n = Reader{&file}.Read(sig, sizeof sig);
  if (n == 8 && png_sig_cmp(sig, 0, 8) == 0) return Kind::Png;
  if (n >= 2 && sig[0] == 'B' && sig[1] == 'M') return Kind::Bmp;
  return Kind::Neither;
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
  switch (KindOf(file)) {
    case Kind::Png: {
      PngErrorSlot slot;
      PngTarget target{0, true, false, 0, 0, {}, {}, &slot};
      if (ReadPng(file, target, out.error)) {
        out.width = target.width;
        out.height = target.height;
      }
      break;
    }
    case Kind::Bmp: {
      bmp::Layout layout;
      out.error = bmp::ReadLayout(file, layout);
      if (out.error.empty()) {
        out.width = layout.width;
        out.height = layout.height;
      }
      break;
    }
    case Kind::Neither:
      out.error = kPicNeither;
  }
  return out;
}

ReplacementPicture ReadPictureFile(const std::string& path, std::size_t maxBytes) {
  ReplacementPicture out;
  int error = 0;
  const platform::File file = platform::OpenForReading(path, error);
  if (!file.is_open()) {
    out.error = platform::ErrorText(error);
    return out;
  }
  switch (KindOf(file)) {
    case Kind::Png: {
      PngErrorSlot slot;
      PngTarget target{maxBytes, false, false, 0, 0, {}, {}, &slot};
      if (ReadPng(file, target, out.error)) out.image = std::move(target.image);
      break;
    }
    case Kind::Bmp: {
      bmp::Layout layout;
      out.error = bmp::ReadLayout(file, layout);
      if (out.error.empty()) out = bmp::Decode(file, layout, maxBytes);
      break;
    }
    case Kind::Neither:
      out.error = kPicNeither;
  }
  return out;
}

}  // namespace qm
