#include "image/picture_alloc.h"

#include <new>

#include "base/job_error.h"
#include "base/memory_budget.h"
#include "base/messages.h"
#include "image/picture_size.h"

namespace qm {

std::size_t CheckPictureBytes(std::int64_t width, std::int64_t height, std::size_t bytesPerPixel,
                              const Limits& limits, const char* tooLarge, std::size_t extra) {
  const auto bytes = PictureBytes(width, height, bytesPerPixel, limits.maxPictureBytes, extra);
  if (!bytes) ThrowJobError(tooLarge);
  return *bytes;
}

Image32 AllocatePicture(std::int32_t width, std::int32_t height, const Limits& limits,
                        const char* tooLarge) {
  // On several threads, a new picture waits until the pool's writes leave
  // room for it beside what the run holds (or none is left to wait for),
  // and is counted there.
  if (limits.budget) {
    if (const auto bytes = PictureBytes(width, height, 4, limits.maxPictureBytes, 0)) {
      limits.budget->HoldPicture(*bytes);
    }
  }
  Image32 image(width, height, limits.maxPictureBytes);
  switch (image.failure()) {
    case Image32::Failure::None:
      break;
    case Image32::Failure::TooLarge:
      ThrowJobError(tooLarge);
    case Image32::Failure::OutOfMemory:
      ThrowJobError(kMsgOutOfMemory);
  }
  return image;
}

std::unique_ptr<std::uint8_t[]> AllocateBuffer(std::size_t bytes) {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(bytes ? bytes : 1);
  } catch (const std::bad_alloc&) {
    ThrowJobError(kMsgOutOfMemory);
  }
}

}  // namespace qm
