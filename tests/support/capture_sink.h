// An output that keeps a copy of every picture handed to SaveImage instead
// of writing files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/output_sink.h"
#include "image/image32.h"
#include "support/test_support.h"

namespace qm::test {

struct CapturedImage {
  std::string name;
  ImageFileKind kind = ImageFileKind::Png;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // blue, green, red, alpha per pixel, top row first
  std::size_t linesBefore = 0;       // lines the sink's log held at saving; 0 without a log

  // The blue, green, red and alpha bytes of the pixel at (x, y); throws
  // std::out_of_range outside the picture.
  std::array<std::uint8_t, 4> Pixel(std::int32_t x, std::int32_t y) const;
  // The red, green and blue bytes of the pixel at (x, y).
  std::array<std::uint8_t, 3> Rgb(std::int32_t x, std::int32_t y) const;
};

class CaptureSink final : public OutputSink {
 public:
  // With `log`, each picture records how many lines the log held when it was
  // saved.
  explicit CaptureSink(const CapturedLog* log = nullptr) : log_(log) {}
  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                 int pngLevel) override;
  std::unique_ptr<OutputFile> CreateFile(const std::string&) override { return nullptr; }

  std::vector<CapturedImage> saved;

 private:
  const CapturedLog* log_;
};

}  // namespace qm::test
