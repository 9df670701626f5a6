/*
 * Fills pictures and CB frames by plain arithmetic on the seed, so equal arguments give equal
 * pixels on every run.
 */
#include "support/seeded_pictures.h"

#include "codec/cb_format.h"
#include "codec/cb_mc_encoder.h"

namespace qm {

Image32 SeededPicture(int w, int h, std::uint8_t seed, bool alpha) {
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(seed + x * 7);
      p[1] = static_cast<std::uint8_t>(seed * 3 + y * 11);
      p[2] = static_cast<std::uint8_t>(x ^ y ^ seed);
      // The cast keeps the low eight bits: x = 13, y = 0 gives 260, stored as 4.
      p[3] = alpha ? static_cast<std::uint8_t>(x * 20 + y) : 255;
    }
  }
  return img;
}

std::vector<std::uint8_t> SeededFrame(int w, int h, std::uint8_t seed, int hole) {
  std::vector<CbRgb> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back({static_cast<std::uint8_t>(seed + 16 * i), static_cast<std::uint8_t>(i * 9),
                       static_cast<std::uint8_t>(255 - seed)});
  }
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // A `hole` of 0 ends the test before the remainder is taken; with another value index 0
    // qualifies, so the first pixel is transparent.
    indices[i] = hole && i % static_cast<std::size_t>(hole) == 0
                     ? cb::kTransparent
                     : static_cast<std::uint8_t>((i + seed) % 16);
  }
  return EncodeCB(w, h, palette, indices);
}

}  // namespace qm
