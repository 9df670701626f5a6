// The writer harness: a picture of random size and pixels saved by SaveBMP
// or SavePNG must read back to the same pixels: the PNG through libpng, the
// BMP through its header fields, its size and its rows. Written to a file in
// memory that fails part way, either writer must report the failure.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/bytes.h"
#include "base/output_sink.h"
#include "harness.h"
#include "image/image32.h"
#include "image/image_writers.h"

namespace qm::fuzz {
// Named, so that these helpers do not meet the other harnesses' when the
// harness sources are built into one test program.
namespace writer_harness {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A scratch folder, in memory where the system has one.
const std::string& Folder() {
  static const std::string path = ScratchFolder("qm-fuzz-writers-", true).string();
  return path;
}

// In one read: a byte at a time through a stream iterator, each step
// instrumented, took half of every run.
Bytes ReadAll(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return {};
  Bytes bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return {};
  return bytes;
}

// Takes bytes until `room` is used up, then refuses every write.
class ShortFile final : public OutputFile {
 public:
  explicit ShortFile(std::size_t room) : room_(room) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > room_) {
      room_ = 0;
      return false;
    }
    room_ -= bytes.size();
    used_ += bytes.size();
    return true;
  }
  bool Close() override { return true; }
  std::size_t used() const { return used_; }

 private:
  std::size_t room_;
  std::size_t used_ = 0;
};

Finding CheckBmp(const Image32& image, const Bytes& file) {
  const std::size_t size = image.byteSize();
  if (file.size() != 54 + size) {
    return "BMP of " + std::to_string(file.size()) + " bytes for " + std::to_string(size) +
           " bytes of pixels";
  }
  const std::uint8_t* h = file.data();
  if (h[0] != 'B' || h[1] != 'M') return "BMP without its signature";
  if (LoadU32(h + 2) != file.size()) return "BMP file size field is wrong";
  if (LoadU32(h + 10) != 54 || LoadU32(h + 14) != 40) return "BMP header sizes are wrong";
  if (static_cast<std::int32_t>(LoadU32(h + 18)) != image.width() ||
      static_cast<std::int32_t>(LoadU32(h + 22)) != image.height()) {
    return "BMP size fields differ from the picture";
  }
  if (LoadU16(h + 26) != 1 || LoadU16(h + 28) != 32 || LoadU32(h + 30) != 0) {
    return "BMP planes, depth or compression are wrong";
  }
  if (LoadU32(h + 34) != size) return "BMP image size field is wrong";
  const std::size_t rb = image.rowBytes();
  for (std::int32_t y = 0; y < image.height() && rb > 0; ++y) {
    // Rows are stored bottom row first.
    const std::uint8_t* stored = h + 54 + rb * static_cast<std::size_t>(image.height() - 1 - y);
    if (std::memcmp(stored, image.row(y), rb) != 0) {
      return "BMP row " + std::to_string(y) + " differs";
    }
  }
  return {};
}

Finding CheckPng(const Image32& image, const Bytes& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
    return std::string("libpng cannot read the PNG: ") + png.message;
  }
  if (static_cast<std::int32_t>(png.width) != image.width() ||
      static_cast<std::int32_t>(png.height) != image.height()) {
    png_image_free(&png);
    return "PNG size differs from the picture";
  }
  if ((png.format & PNG_FORMAT_FLAG_ALPHA) == 0) {
    png_image_free(&png);
    return "PNG without alpha";
  }
  // The picture's bytes are blue, green, red, alpha.
  png.format = PNG_FORMAT_BGRA;
  Bytes pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    return std::string("libpng cannot decode the PNG: ") + png.message;
  }
  if (pixels.size() != image.byteSize() ||
      std::memcmp(pixels.data(), image.pixels(), pixels.size()) != 0) {
    return "PNG pixels differ from the picture";
  }
  return {};
}

Finding Run(std::span<const std::uint8_t> input) {
  RecordRun({});
  if (input.size() < kWriterHeaderBytes) return {};
  const bool bmp = (input[0] & 1) != 0;
  const int level = (input[0] >> 1 & 15) % 10;
  const bool shortFile = (input[0] & 32) != 0;
  const std::int32_t width = input[1] | input[2] << 8;
  std::int32_t height = input[3] | input[4] << 8;
  if (width > 0) {
    height = std::min<std::int32_t>(height, static_cast<std::int32_t>(kWriterMaxPixels / width));
  } else {
    height = std::min<std::int32_t>(height, static_cast<std::int32_t>(kWriterMaxPixels));
  }
  const std::size_t room = input[5] | input[6] << 8;
  const std::span<const std::uint8_t> data = input.subspan(kWriterHeaderBytes);

  Image32 image(width, height);
  if (!image.valid()) return "a picture of at most 256 KiB could not be made";
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    image.pixels()[i] =
        data.empty() ? static_cast<std::uint8_t>(i * 31 + (i >> 8)) : data[i % data.size()];
  }
  // libpng takes no picture without pixels.
  const bool empty = width == 0 || height == 0;

  if (shortFile) {
    // The same picture written twice: with all the room it wants, which
    // gives its size, then into `room` bytes, which must fail exactly when
    // that is too little.
    ShortFile whole(SIZE_MAX);
    const bool wrote = bmp ? WriteBmp(image, whole) : WritePng(image, whole, level);
    if (!bmp && empty) {
      if (wrote) return "a PNG without pixels was written";
      RecordRun({1, 0, false});
      return {};
    }
    if (!wrote)
      return bmp ? "WriteBmp failed with room to spare" : "WritePng failed with room to spare";
    if (bmp && whole.used() != 54 + image.byteSize()) return "BMP of the wrong size";
    ShortFile file(room);
    const bool ok = bmp ? WriteBmp(image, file) : WritePng(image, file, level);
    if (ok != (room >= whole.used())) {
      return std::string(bmp ? "BMP" : "PNG") + " of " + std::to_string(whole.used()) + " bytes " +
             (ok ? "written into " : "failed with room for ") + std::to_string(room);
    }
    RecordRun({1, ok ? 1u : 0u, false});
    return {};
  }

  if (Folder().empty()) return "no scratch folder";
  const std::string path = Folder() + (bmp ? "/picture.bmp" : "/picture.png");
  std::error_code ec;
  fs::remove(path, ec);
  const bool ok = bmp ? image.SaveBMP(path) : image.SavePNG(path, level);
  const bool exists = fs::exists(path);
  if (ok != exists) return ok ? "saved, but no file" : "not saved, but a file is left";
  if (!bmp && empty) {
    if (ok) return "a PNG without pixels was written";
    RecordRun({1, 0, false});
    return {};
  }
  if (!ok) return bmp ? "SaveBMP failed" : "SavePNG failed";
  const Bytes file = ReadAll(path);
  RecordRun({1, 1, false});
  return bmp ? CheckBmp(image, file) : CheckPng(image, file);
}

}  // namespace writer_harness

Finding WriterHarness(std::span<const std::uint8_t> input) { return writer_harness::Run(input); }

}  // namespace qm::fuzz
