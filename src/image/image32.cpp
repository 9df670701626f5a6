/*
 * Sizes a picture against the byte limit before allocating it, and records a refusal in the image
 * instead of throwing.
 */
#include "image/image32.h"

#include <cstring>
#include <new>

#include "image/picture_size.h"

namespace qm {

Image32::Image32(std::int32_t width, std::int32_t height, std::size_t maxBytes)
    : width_(width), height_(height) {
  const auto bytes = PictureBytes(width, height, 4, maxBytes);
  if (!bytes) {
    failure_ = Failure::TooLarge;
    return;
  }
  // A size under the limit can still be more than the machine has.
  try {
    // A 0 x 5 picture needs 0 bytes and is still valid; it gets one byte of storage.
    pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(*bytes ? *bytes : 1);
  } catch (const std::bad_alloc&) {
    failure_ = Failure::OutOfMemory;
    return;
  }
  byteSize_ = *bytes;
  valid_ = true;
}

Image32 Image32::Clone() const {
  Image32 copy;
  copy.width_ = width_;
  copy.height_ = height_;
  copy.failure_ = failure_;
  if (!valid_) return copy;
  // Unlike the constructor, this lets std::bad_alloc reach the caller.
  copy.pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(byteSize_ ? byteSize_ : 1);
  std::memcpy(copy.pixels_.get(), pixels_.get(), byteSize_);
  copy.byteSize_ = byteSize_;
  copy.valid_ = true;
  return copy;
}

}  // namespace qm
