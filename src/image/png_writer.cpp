#include <png.h>

#include <csetjmp>
#include <vector>

#include "image/file_util.h"
#include "image/image32.h"

namespace qm {
namespace {

// libpng reports an error by calling this and never returning: the jump goes
// back to the setjmp in EncodePng, so the process keeps running.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Only trivially destructible objects live in this frame, so the longjmp of
// an error skips no destructor.
bool EncodePng(std::FILE* file, png_uint_32 width, png_uint_32 height, int level, png_bytepp rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are handed over as blue, green, red, alpha; the library stores each
  // pixel as red, green, blue, alpha while it writes the row.
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool Image32::SavePNG(const std::string& name, int level) const {
  if (!valid_) return false;
  // libpng refuses larger dimensions in IHDR anyway; failing first keeps a
  // tall image from allocating its row-pointer array for nothing.
  if (width_ > PNG_USER_WIDTH_MAX || height_ > PNG_USER_HEIGHT_MAX) return false;
  WrittenFile file(name);
  if (!file.open()) return false;
  // The pixels go to the library in place. libpng copies each row into its
  // own buffer before reordering it, so the image is never written to.
  std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
  for (std::int32_t y = 0; y < height_; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(row(y));
  }
  const bool ok = EncodePng(file.get(), static_cast<png_uint_32>(width_),
                            static_cast<png_uint_32>(height_), level, rows.data());
  return file.Finish(ok);
}

}  // namespace qm
