/*
 * Computes where a picture stands in the preview pane and composes its pixels over a checkerboard
 * in an off-screen bitmap. For a fitted picture, FitFrame gives the frame and, if that is marked
 * scaled, ScaleDown must first make a picture of the frame's size for DrawOverChecker; at 1:1,
 * ActualFrame only centres or shifts the original. PaneBitmap owns a device context and a bitmap
 * that both GDI and direct memory writes change, so GDI's pending drawing is flushed before the
 * pixels are touched.
 */
#include "win/workbench_paint.h"

#include <windows.h>

#include <algorithm>

namespace qm::win {

PictureFrame FitFrame(int width, int height, int paneWidth, int paneHeight) {
  PictureFrame frame;
  frame.width = width;
  frame.height = height;
  if (width > paneWidth || height > paneHeight) {
    frame.scaled = true;
    // The products below can exceed 32 bits. A pane side of 0 counts as 1, so the frame keeps at
    // least one pixel.
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    const auto pw = static_cast<std::int64_t>(std::max(paneWidth, 1));
    const auto ph = static_cast<std::int64_t>(std::max(paneHeight, 1));
    // The side that meets the pane first sets the scale.
    if (w * ph >= h * pw) {
      // A 400 x 200 picture in a 100 x 100 pane gets width 100 and height 200 * 100 / 400 = 50,
      // then y = 25. A very flat picture would round to height 0, hence the minimum of 1.
      frame.width = static_cast<int>(pw);
      frame.height = static_cast<int>(std::max<std::int64_t>(1, h * pw / w));
    } else {
      frame.height = static_cast<int>(ph);
      frame.width = static_cast<int>(std::max<std::int64_t>(1, w * ph / h));
    }
  }
  frame.x = (paneWidth - frame.width) / 2;
  frame.y = (paneHeight - frame.height) / 2;
  return frame;
}

PictureFrame ActualFrame(int width, int height, int paneWidth, int paneHeight, int scrollX,
                         int scrollY) {
  PictureFrame frame;
  frame.width = width;
  frame.height = height;
  // Each side is decided alone: 300 pixels in a pane of 200, scrolled by 40, start at -40, while a
  // side that fits ignores its scroll position.
  frame.x = width <= paneWidth ? (paneWidth - width) / 2 : -scrollX;
  frame.y = height <= paneHeight ? (paneHeight - height) / 2 : -scrollY;
  return frame;
}

Image32 ScaleDown(const Image32& picture, int width, int height) {
  Image32 out(width, height);
  if (!out.valid() || !picture.valid()) return out;
  const std::int64_t sw = picture.width();
  const std::int64_t sh = picture.height();
  for (int y = 0; y < height; ++y) {
    // Neighbouring blocks share their bounds, so no source row is skipped or counted twice: 10
    // rows made 4 give 0-2, 2-5, 5-7 and 7-10, the end excluded. The minimum of one row keeps a
    // block from being empty.
    const auto y0 = static_cast<int>(y * sh / height);
    const auto y1 = std::max(y0 + 1, static_cast<int>((y + 1) * sh / height));
    std::uint8_t* dst = out.row(y);
    for (int x = 0; x < width; ++x) {
      const auto x0 = static_cast<int>(x * sw / width);
      const auto x1 = std::max(x0 + 1, static_cast<int>((x + 1) * sw / width));
      std::uint64_t sum[3] = {0, 0, 0};
      std::uint64_t alpha = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* src = picture.row(sy) + static_cast<std::size_t>(x0) * 4;
        for (int sx = x0; sx < x1; ++sx, src += 4) {
          sum[0] += static_cast<std::uint64_t>(src[0]) * src[3];
          sum[1] += static_cast<std::uint64_t>(src[1]) * src[3];
          sum[2] += static_cast<std::uint64_t>(src[2]) * src[3];
          alpha += src[3];
        }
      }
      const std::uint64_t count = static_cast<std::uint64_t>(x1 - x0) * (y1 - y0);
      for (int c = 0; c < 3; ++c) {
        // Weighting by alpha keeps the hidden colour of transparent pixels out of the result: an
        // opaque 200 beside a transparent 0 stays 200, with alpha (255 + 1) / 2 = 128. A wholly
        // transparent block has no weight to divide by and becomes 0.
        dst[x * 4 + c] = alpha ? static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
      }
      dst[x * 4 + 3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return out;
}

// Needs `square` above 0 and coordinates not below 0, since division rounds towards zero and would
// merge the squares on both sides of it.
std::uint8_t CheckerAt(int x, int y, int square) {
  return ((x / square + y / square) & 1) ? kCheckerDark : kCheckerLight;
}

PaneBitmap::PaneBitmap(HDC like, int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(like);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure bits_ stays null, which makes valid() false and drawing do nothing; a context that
  // was created is left to the destructor.
  if (!dc_ || !bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  bitmap_ = bitmap;
  old_ = SelectObject(dc_, bitmap);
  bits_ = static_cast<std::uint8_t*>(bits);
}

PaneBitmap::~PaneBitmap() {
  if (bitmap_) {
    // A bitmap cannot be deleted while it is selected into a context, so the earlier one goes back
    // first.
    SelectObject(dc_, static_cast<HGDIOBJ>(old_));
    DeleteObject(static_cast<HBITMAP>(bitmap_));
  }
  if (dc_) DeleteDC(dc_);
}

void PaneBitmap::Fill(std::uint32_t colour) {
  if (!bits_) return;
  GdiFlush();
  // A COLORREF has red in its lowest byte, while the bitmap's pixels begin with blue.
  const std::uint8_t blue = GetBValue(colour);
  const std::uint8_t green = GetGValue(colour);
  const std::uint8_t red = GetRValue(colour);
  const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
  for (std::size_t i = 0; i < pixels; ++i) {
    bits_[i * 4 + 0] = blue;
    bits_[i * 4 + 1] = green;
    bits_[i * 4 + 2] = red;
    bits_[i * 4 + 3] = 0;
  }
}

void PaneBitmap::DrawOverChecker(const Image32& picture, const PictureFrame& frame, int square) {
  if (!bits_ || !picture.valid()) return;
  GdiFlush();
  const int left = std::max(frame.x, 0);
  const int top = std::max(frame.y, 0);
  // Clipped to the frame, the picture and the bitmap, so neither buffer is overrun. With frame.x =
  // -40, drawing starts at column 0 with the picture's column 40.
  const int right = std::min(frame.x + std::min(frame.width, picture.width()), width_);
  const int bottom = std::min(frame.y + std::min(frame.height, picture.height()), height_);
  for (int y = top; y < bottom; ++y) {
    const int py = y - frame.y;
    const std::uint8_t* src = picture.row(py);
    std::uint8_t* dst = bits_ + (static_cast<std::size_t>(y) * width_) * 4;
    for (int x = left; x < right; ++x) {
      const int px = x - frame.x;
      const std::uint8_t* pixel = src + static_cast<std::size_t>(px) * 4;
      // Taken at the picture's coordinates, so the squares move with the picture when it is
      // scrolled.
      const std::uint8_t grey = CheckerAt(px, py, square);
      dst[x * 4 + 0] = OverGrey(pixel[0], pixel[3], grey);
      dst[x * 4 + 1] = OverGrey(pixel[1], pixel[3], grey);
      dst[x * 4 + 2] = OverGrey(pixel[2], pixel[3], grey);
      dst[x * 4 + 3] = 0;
    }
  }
}

void PaneBitmap::CopyTo(HDC target) const {
  if (bits_) BitBlt(target, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
}

}  // namespace qm::win
