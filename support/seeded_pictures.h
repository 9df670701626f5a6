// Pictures and CB frames whose content follows from a seed, for tests that
// need pictures unlike one another without caring what they show. Not
// product code.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image32.h"

namespace qm {

// w x h pixels, each channel a different function of x, y and `seed`;
// alpha varies across the picture with `alpha`, else 255.
Image32 SeededPicture(int w, int h, std::uint8_t seed, bool alpha);

// A CB block of w x h over a 16-colour palette from `seed`, whose every
// `hole`-th index (none for 0) is transparent, so that a frame after others
// shows the canvas they painted.
std::vector<std::uint8_t> SeededFrame(int w, int h, std::uint8_t seed, int hole);

}  // namespace qm
