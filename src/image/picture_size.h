// The one place that computes picture and decode-buffer sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm {

// width x height x bytesPerPixel + extra, or nothing when a dimension is
// negative, the product does not fit in size_t, or it is above `limit`.
// Checked before any allocation, so a hostile header can never make a
// wrapped or runaway buffer.
inline std::optional<std::size_t> PictureBytes(std::int64_t width, std::int64_t height,
                                               std::size_t bytesPerPixel, std::size_t limit,
                                               std::size_t extra = 0) {
  if (width < 0 || height < 0) return std::nullopt;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(w, h, &total)) return std::nullopt;
  if (__builtin_mul_overflow(total, static_cast<std::uint64_t>(bytesPerPixel), &total)) {
    return std::nullopt;
  }
  if (__builtin_add_overflow(total, static_cast<std::uint64_t>(extra), &total)) {
    return std::nullopt;
  }
  if (total > limit) return std::nullopt;
  return static_cast<std::size_t>(total);
}

}  // namespace qm
