// Pictures for benchmarks: 800 x 600 scenes of the kinds a game holds
// (smooth gradients, flat shapes, a textured area), made reproducibly from
// a seed.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image32.h"

namespace qm::bench {

// A scene in the picture's blue, green, red order; `alpha` gives a soft
// transparent border, otherwise alpha is 255.
Image32 Scene(int width, int height, std::uint32_t seed, bool alpha);

// Palette indexes of a scene, top row first, with some 255 (keep) where
// `keep` is set.
std::vector<std::uint8_t> IndexedScene(int width, int height, std::uint32_t seed, bool keep);

}  // namespace qm::bench
