// How the workbench's preview draws a picture: where it stands in the pane
// (fitted, never enlarged, or 1:1 and scrolled), the picture made smaller
// for the fit, and its pixels over a checkerboard, blended by their alpha
// into a bitmap of the pane.
#pragma once

#include <cstdint>

#include "image/image32.h"

struct HDC__;
typedef HDC__* HDC;

namespace qm::win {

// The checkerboard's squares, in pixels at 96 dots per inch, counted from
// the picture's top-left corner: that square is light (255 grey), its
// neighbours dark (204 grey).
inline constexpr int kCheckerSquare = 8;
inline constexpr std::uint8_t kCheckerLight = 255;
inline constexpr std::uint8_t kCheckerDark = 204;

// Where a picture is drawn in the pane, in the pane's pixels; `scaled`
// when it is drawn smaller than it is.
struct PictureFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool scaled = false;
};

// Fitted into `paneWidth` x `paneHeight` keeping its proportions, never
// enlarged, centred.
PictureFrame FitFrame(int width, int height, int paneWidth, int paneHeight);
// At 1:1: centred on a side where it is smaller than the pane, else moved
// by the scroll position on that side.
PictureFrame ActualFrame(int width, int height, int paneWidth, int paneHeight, int scrollX,
                         int scrollY);

// `picture` made `width` x `height` (no larger than it is), each pixel the
// average of the pixels it covers, weighted by their alpha.
Image32 ScaleDown(const Image32& picture, int width, int height);

// The grey of the checkerboard at (x, y) of a picture, and a channel `value`
// of alpha `alpha` over it: value * alpha + grey * (255 - alpha), / 255,
// rounded.
std::uint8_t CheckerAt(int x, int y, int square);
inline std::uint8_t OverGrey(std::uint8_t value, std::uint8_t alpha, std::uint8_t grey) {
  return static_cast<std::uint8_t>((value * alpha + grey * (255 - alpha) + 127) / 255);
}

// A 32-bit bitmap the pane is drawn into, then copied to the screen (also
// what a picture of the screen is read through).
class PaneBitmap {
 public:
  PaneBitmap(HDC like, int width, int height);
  ~PaneBitmap();
  PaneBitmap(const PaneBitmap&) = delete;
  PaneBitmap& operator=(const PaneBitmap&) = delete;

  bool valid() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  // Top-down rows of blue, green, red and a fourth byte; call GdiFlush()
  // after drawing into dc() before reading them.
  const std::uint8_t* bits() const { return bits_; }
  // `colour` as a COLORREF (0x00BBGGRR).
  void Fill(std::uint32_t colour);
  // `picture` (as drawn: already scaled to `frame`'s size) at `frame`,
  // over the checkerboard, clipped to the bitmap.
  void DrawOverChecker(const Image32& picture, const PictureFrame& frame, int square);
  void CopyTo(HDC target) const;

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  void* bitmap_ = nullptr;  // HBITMAP
  void* old_ = nullptr;     // the bitmap it replaced in dc_
  std::uint8_t* bits_ = nullptr;
};

}  // namespace qm::win
