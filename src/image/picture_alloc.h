// Allocating pictures and decode buffers: one rule for "too large" and one
// for "out of memory", for every decoder.
//
//   too large      the bytes a picture or buffer needs (width x height x
//                  bytes per pixel, plus any room after it) do not fit in
//                  size_t or lie above limits.maxPictureBytes. Checked with
//                  overflow-safe arithmetic before anything is allocated;
//                  the job error is the caller's own message (each reader
//                  names itself in it).
//   out of memory  the allocator refused a size under the limit; the job
//                  error is kMsgOutOfMemory.
//
// A decoder reads and checks its header first (its header step), then sizes
// its buffers here, then decodes: bad data is refused before any memory is
// spent on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/limits.h"
#include "image/image32.h"

namespace qm {

// width x height x bytesPerPixel + extra, or the job error `tooLarge`.
std::size_t CheckPictureBytes(std::int64_t width, std::int64_t height, std::size_t bytesPerPixel,
                              const Limits& limits, const char* tooLarge, std::size_t extra = 0);

// A valid Image32 of width x height, or the job error `tooLarge` (the
// limit) or kMsgOutOfMemory (the allocator). With a run's memory budget
// (limits.budget), first waits for room for it and counts it there
// (MemoryBudget::HoldPicture).
Image32 AllocatePicture(std::int32_t width, std::int32_t height, const Limits& limits,
                        const char* tooLarge);

// An uncleared buffer of `bytes`, a size CheckPictureBytes accepted, or the
// job error kMsgOutOfMemory.
std::unique_ptr<std::uint8_t[]> AllocateBuffer(std::size_t bytes);

}  // namespace qm
