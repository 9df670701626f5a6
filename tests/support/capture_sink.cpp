/*
 * Copies each picture's pixels into memory at SaveImage, so a test can look them up by coordinate
 * after the conversion.
 */
#include "support/capture_sink.h"

#include <stdexcept>

namespace qm::test {

std::array<std::uint8_t, 4> CapturedImage::Pixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    throw std::out_of_range("pixel outside the picture");
  }
  // Rows follow each other without padding: at width 10, pixel (3, 2) starts at (2 * 10 + 3) * 4 =
  // 92. Widening before multiplying keeps large pictures from overflowing 32 bits.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         4;
  return {pixels.at(at), pixels.at(at + 1), pixels.at(at + 2), pixels.at(at + 3)};
}

std::array<std::uint8_t, 3> CapturedImage::Rgb(std::int32_t x, std::int32_t y) const {
  const auto p = Pixel(x, y);
  return {p[2], p[1], p[0]};
}

bool CaptureSink::SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                            int) {
  CapturedImage c{name, kind, image.width(), image.height(), {}, log_ ? log_->Lines().size() : 0};
  if (image.byteSize() > 0) c.pixels.assign(image.pixels(), image.pixels() + image.byteSize());
  saved.push_back(std::move(c));
  return true;
}

}  // namespace qm::test
