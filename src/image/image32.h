// One decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/limits.h"

namespace qm {

// width x height pixels, row 0 at the top, rows packed with no gap; each
// pixel is blue, green, red, alpha. Pictures without alpha carry 255 there.
//
// The storage is allocated at creation and not cleared: the decoder writes
// every pixel before it saves the image. A negative dimension or a size above
// the limit (TooLarge), or storage the allocator refused (OutOfMemory), gives
// an image that is not valid(): it has no storage, and SaveImage logs it as a
// file that could not be written. Decoders allocate through
// AllocatePicture (image/picture_alloc.h), which turns either into a job
// error.
class Image32 {
 public:
  enum class Failure { None, TooLarge, OutOfMemory };

  Image32() = default;
  Image32(std::int32_t width, std::int32_t height, std::size_t maxBytes = Limits{}.maxPictureBytes);

  // A copy with storage of its own; used to hand a picture to a writer on
  // another thread while the decoder refills its image.
  Image32 Clone() const;

  bool valid() const { return valid_; }
  // Why a constructed image is not valid(); None for a valid one.
  Failure failure() const { return failure_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * 4; }
  std::size_t byteSize() const { return byteSize_; }

  std::uint8_t* pixels() { return pixels_.get(); }
  const std::uint8_t* pixels() const { return pixels_.get(); }
  std::uint8_t* row(std::int32_t y) {
    return pixels_.get() + rowBytes() * static_cast<std::size_t>(y);
  }
  const std::uint8_t* row(std::int32_t y) const {
    return pixels_.get() + rowBytes() * static_cast<std::size_t>(y);
  }

  // The two writers. Each returns true only when the whole file was written;
  // a file that failed part way is removed.
  bool SaveBMP(const std::string& name) const;
  bool SavePNG(const std::string& name, int level) const;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::size_t byteSize_ = 0;
  bool valid_ = false;
  Failure failure_ = Failure::None;
  std::unique_ptr<std::uint8_t[]> pixels_;
};

}  // namespace qm
