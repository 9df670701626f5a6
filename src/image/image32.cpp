#include "image/image32.h"

#include "image/picture_size.h"

namespace qm {

Image32::Image32(std::int32_t width, std::int32_t height, std::size_t maxBytes)
    : width_(width), height_(height) {
  const auto bytes = PictureBytes(width, height, 4, maxBytes);
  if (!bytes) return;
  byteSize_ = *bytes;
  pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(byteSize_ ? byteSize_ : 1);
  valid_ = true;
}

}  // namespace qm
