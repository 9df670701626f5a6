#include <png.h>

#include <csetjmp>
#include <vector>

#include "base/folder_output.h"
#include "image/image32.h"
#include "image/image_writers.h"

namespace qm {
namespace {

// libpng reports an error by calling this and never returning: the jump goes
// back to the setjmp in EncodePng, so the process keeps running.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// The library's output goes to the output file; a refused write is an error
// of the library's own, which ends the encoding. No exception may cross the
// library's C frames, so one from the write (no memory for a buffer) is
// settled here, before the error jump, as a failed write.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
  bool written = false;
  try {
    written = file->Write(std::span<const std::uint8_t>(data, length));
  } catch (...) {
    written = false;
  }
  if (!written) png_error(png, "write failed");
}
void OnPngFlush(png_structp) {}

// The write and info structures of one encoding, released together on every
// way out, the error jump included.
class PngWriteStructs {
 public:
  PngWriteStructs() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriteStructs() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  PngWriteStructs(const PngWriteStructs&) = delete;
  PngWriteStructs& operator=(const PngWriteStructs&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The jump of an error lands in this frame, which holds the guard: it is
// destroyed on the way out like any local. The frames jumped over (the
// library's and OnPngWrite's) hold no object with a destructor.
bool EncodePng(OutputFile& file, png_uint_32 width, png_uint_32 height, int level,
               png_bytepp rows) {
  PngWriteStructs structs;
  if (!structs.ok()) return false;
  png_structp png = structs.png();
  png_infop info = structs.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &file, OnPngWrite, OnPngFlush);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are handed over as blue, green, red, alpha; the library stores each
  // pixel as red, green, blue, alpha while it writes the row.
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool WritePng(const Image32& image, OutputFile& file, int level) {
  if (!image.valid()) return false;
  // libpng refuses larger dimensions in IHDR anyway; failing first keeps a
  // tall image from allocating its row-pointer array for nothing.
  if (image.width() > PNG_USER_WIDTH_MAX || image.height() > PNG_USER_HEIGHT_MAX) return false;
  // The pixels go to the library in place. libpng copies each row into its
  // own buffer before reordering it, so the image is never written to.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height()));
  for (std::int32_t y = 0; y < image.height(); ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.row(y));
  }
  return EncodePng(file, static_cast<png_uint_32>(image.width()),
                   static_cast<png_uint_32>(image.height()), level, rows.data());
}

bool Image32::SavePNG(const std::string& name, int level) const {
  if (!valid_) return false;
  return WriteFileAt(name, PictureContent(*this, ImageFileKind::Png, level));
}

}  // namespace qm
