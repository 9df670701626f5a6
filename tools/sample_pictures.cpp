#include "sample_pictures.h"

#include <cmath>

#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"

namespace qm::samples {
namespace {

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v)))); }

void Put(Image32& img, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint8_t a = 255) {
  std::uint8_t* p = img.row(y) + 4 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = a;
}

// A landscape: a sky gradient, a sun, and a checkered field.
Image32 Landscape(int w, int h) {
  Image32 img(w, h);
  const double sunX = w * 0.72, sunY = h * 0.3, sunR = h * 0.12;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double t = double(y) / h;
      if (y > h * 0.62) {
        const bool light = ((x / 20) + (y / 12)) % 2 == 0;
        Put(img, x, y, light ? 70 : 40, light ? 160 : 120, light ? 60 : 40);
      } else if (std::hypot(x - sunX, y - sunY) < sunR) {
        Put(img, x, y, 255, 220, 60);
      } else {
        Put(img, x, y, Clamp(60 + 120 * t), Clamp(120 + 90 * t), 235);
      }
    }
  }
  return img;
}

// Eight vertical colour bars over a grey ramp.
Image32 ColourBars(int w, int h) {
  static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                          {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                          {0, 0, 255},     {0, 0, 0}};
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (y < h * 3 / 4) {
        const auto* c = bars[x * 8 / w];
        Put(img, x, y, c[0], c[1], c[2]);
      } else {
        const std::uint8_t v = Clamp(255.0 * x / (w - 1));
        Put(img, x, y, v, v, v);
      }
    }
  }
  return img;
}

// A glossy disc with a soft edge on a fully transparent border.
Image32 Badge(int size) {
  Image32 img(size, size);
  const double c = (size - 1) / 2.0, r = size * 0.42;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - c, y - c);
      const double alpha = std::fmin(1, std::fmax(0, r - d));
      const double shine = std::fmax(0, 1 - std::hypot(x - c * 0.7, y - c * 0.6) / r);
      if (alpha <= 0) {
        Put(img, x, y, 0, 0, 0, 0);
      } else {
        Put(img, x, y, Clamp(200 + 55 * shine), Clamp(40 + 200 * shine), Clamp(60 + 150 * shine),
            Clamp(255 * alpha));
      }
    }
  }
  return img;
}

// An icon: a rounded square of one colour whose alpha fades to the right.
Image32 Icon(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image32 img(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool inside = std::hypot(std::fmax(0, std::abs(x - size / 2.0) - size / 4.0),
                                     std::fmax(0, std::abs(y - size / 2.0) - size / 4.0)) < size / 6.0;
      Put(img, x, y, r, g, b, inside ? Clamp(255.0 * (size - x / 2.0) / size) : 0);
    }
  }
  return img;
}

// An animation over the persistent canvas: frame 0 paints a sky and a
// ground; each later frame moves a ball, repainting only where it was and
// where it is, and leaves every other pixel (index 255) as it was.
std::vector<std::uint8_t> BouncingBall() {
  constexpr int kW = 200, kH = 150, kFrames = 6;
  std::vector<CbRgb> palette;
  for (int i = 0; i < 64; ++i) palette.push_back({Clamp(90 + i), Clamp(150 + i), 240});  // sky
  palette.push_back({80, 60, 40});                                                      // ground: 64
  palette.push_back({230, 40, 40});                                                     // ball: 65
  auto background = [&](int x, int y) -> std::uint8_t {
    (void)x;
    return y > kH * 0.8 ? 64 : static_cast<std::uint8_t>(y * 63 / kH);
  };
  auto inBall = [&](int frame, int x, int y) {
    const double bx = 30 + frame * 28, by = 40 + 60 * std::fabs(std::sin(frame * 0.9));
    return std::hypot(x - bx, y - by) < 14;
  };
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<std::uint8_t> indices(kW * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        std::uint8_t& i = indices[std::size_t(y * kW + x)];
        if (inBall(f, x, y)) {
          i = 65;
        } else if (f == 0 || inBall(f - 1, x, y)) {
          i = background(x, y);
        } else {
          i = 255;  // keep what earlier frames painted
        }
      }
    }
    blocks.push_back(EncodeCB(kW, kH, palette, indices));
  }
  return EncodeMC(blocks);
}

// A pixel block of four frames of a bar sweeping across, and a rainbow
// palette for it.
std::vector<std::uint8_t> SweepBlock() {
  constexpr int kW = 160, kH = 120;
  std::vector<std::vector<std::uint8_t>> frames;
  for (int f = 0; f < 4; ++f) {
    std::vector<std::uint8_t> frame(kW * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool bar = x >= f * 40 && x < f * 40 + 40;
        frame[std::size_t(y * kW + x)] = bar ? 255 : static_cast<std::uint8_t>((x + y) % 200);
      }
    }
    frames.push_back(std::move(frame));
  }
  return MakePixelBlock(kW, kH, frames);
}

std::vector<std::uint8_t> RainbowPalette() {
  std::vector<std::array<std::uint8_t, 3>> bgr(256);
  for (int i = 0; i < 256; ++i) {
    const double h = i / 200.0 * 6.0;
    const double r = std::fmax(0, std::fmin(1, std::fabs(std::fmod(h + 0, 6) - 3) - 1));
    const double g = std::fmax(0, std::fmin(1, 2 - std::fabs(std::fmod(h + 4, 6) - 2) ));
    const double b = std::fmax(0, std::fmin(1, 2 - std::fabs(std::fmod(h + 2, 6) - 2)));
    bgr[std::size_t(i)] = {Clamp(255 * b), Clamp(255 * g), Clamp(255 * r)};
  }
  bgr[255] = {255, 255, 255};  // the bar
  // Bytes 3 and 7 of a palette are zero by construction (the unused fourth
  // byte of entries 0 and 1).
  return MakePalette(bgr);
}

}  // namespace

std::vector<ImageEntrySpec> PictureEntries() {
  std::vector<Image32> icons;
  icons.push_back(Icon(64, 220, 40, 40));
  icons.push_back(Icon(64, 40, 180, 60));
  icons.push_back(Icon(64, 40, 80, 220));
  std::vector<ImageEntrySpec> entries;
  entries.push_back(ImageEntrySpec::Stored(EncodeCF(Landscape(320, 240))));
  entries.push_back(ImageEntrySpec::Compressed(EncodeCF(ColourBars(256, 144))));
  entries.push_back(ImageEntrySpec::Compressed(EncodeCX(Badge(128))));
  entries.push_back(ImageEntrySpec::Stored(EncodeCX(Badge(48))));
  entries.push_back(ImageEntrySpec::Compressed(MakeCP(64, 64, icons)));
  entries.push_back(ImageEntrySpec::Compressed(BouncingBall()));
  entries.push_back(ImageEntrySpec::Compressed(SweepBlock()));
  entries.push_back(ImageEntrySpec::Stored(RainbowPalette()));
  return entries;
}

}  // namespace qm::samples
