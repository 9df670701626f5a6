/*
 * Draws synthetic pictures whose every pixel follows from the size and the seed, so repeated runs
 * work on identical data. Both functions seed a small generator, draw the positions of their
 * shapes from it and then fill the picture row by row. The colour scene goes on drawing from the
 * same generator for its noise, so adding or reordering a draw changes everything that comes after
 * it.
 */
#include "bench_pictures.h"

#include <algorithm>
#include <cmath>

namespace qm::bench {
namespace {

// Xorshift generator: a zero state would stay zero for good, so callers add a constant after
// multiplying, which gives seed 0 a usable start.
struct Rng {
  std::uint32_t s;
  std::uint32_t operator()() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

}  // namespace

Image32 Scene(int width, int height, std::uint32_t seed, bool alpha) {
  Image32 img(width, height);
  Rng rng{seed * 2654435761u + 1};
  const double cx = rng() % width, cy = rng() % height, r = 60 + rng() % 140;
  const int boxX = static_cast<int>(rng() % width), boxY = static_cast<int>(rng() % height);
  // The halved bounds start the noise patch in the top left quarter; width and height must be at
  // least 2, or the remainder divides by zero.
  const int texX = static_cast<int>(rng() % (width / 2)), texY = static_cast<int>(rng() % (height / 2));
  const std::uint8_t tint = static_cast<std::uint8_t>(rng());
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = img.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      // Banded gradients, as painted backgrounds often are.
      std::uint8_t b = static_cast<std::uint8_t>(120 + 100 * (y / 6 * 6) / height);
      std::uint8_t g = static_cast<std::uint8_t>(60 + 120 * (x / 10 * 10) / width);
      std::uint8_t red = tint;
      // The first match wins, so the disc covers the box and the box covers the noise patch.
      if (std::hypot(x - cx, y - cy) < r) {
        b = 30, g = 200, red = 240;
      } else if (x >= boxX && x < boxX + 150 && y >= boxY && y < boxY + 90) {
        b = 40, g = 40, red = 40;
      } else if (x >= texX && x < texX + 120 && y >= texY && y < texY + 80) {
        const std::uint32_t n = rng();
        b = static_cast<std::uint8_t>(n), g = static_cast<std::uint8_t>(n >> 8);
        red = static_cast<std::uint8_t>(n >> 16);
      }
      std::uint8_t a = 255;
      if (alpha) {
        const int edge = std::min({x, y, width - 1 - x, height - 1 - y});
        // The border ramps from 0 at the edge to 240 at distance 15; distance 16 would give 256,
        // which does not fit a byte, so 255 takes over there.
        a = edge < 16 ? static_cast<std::uint8_t>(edge * 16) : 255;
      }
      p[0] = b, p[1] = g, p[2] = red, p[3] = a;
    }
  }
  return img;
}

std::vector<std::uint8_t> IndexedScene(int width, int height, std::uint32_t seed, bool keep) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  Rng rng{seed * 40503u + 7};
  const double cx = rng() % width, cy = rng() % height, r = 40 + rng() % 120;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t v = static_cast<std::uint8_t>(y * 200 / height);
      // The disc gives 220 to 249 and the gradient 0 to 199, so 255 comes only from `keep`, which
      // replaces the whole gradient outside the disc.
      if (std::hypot(x - cx, y - cy) < r) v = 220 + static_cast<std::uint8_t>((x / 8 + y / 8) % 30);
      else if (keep) v = 255;
      out[static_cast<std::size_t>(y) * width + x] = v;
    }
  }
  return out;
}

}  // namespace qm::bench
