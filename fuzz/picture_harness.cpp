// The replacement picture harness: the input is a PNG or BMP file as a
// user's editor might leave it (or as an attacker writes it). The header
// read and the file read must agree: the same size when both succeed, the
// same reason when the header is refused, and a refusal from the header
// when the picture is above the limit. A decoded picture must depend only
// on the file's bytes: the same file with bytes appended past its end
// decodes to the same pixels (nothing is read as padding past the end).

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "image/picture_size.h"
#include "pack/picture_file.h"

namespace qm::fuzz {
namespace picture_harness {

namespace fs = std::filesystem;

// Appended to the file for the second read: not zeros, so that a reader
// that pads past the end with zeros gives other pixels.
constexpr std::size_t kTailBytes = 4096;

bool WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes, bool tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (tail) {
    const std::vector<char> filler(kTailBytes, static_cast<char>(0xA5));
    out.write(filler.data(), static_cast<std::streamsize>(filler.size()));
  }
  return static_cast<bool>(out.flush());
}

bool SamePicture(const Image32& a, const Image32& b) {
  return a.width() == b.width() && a.height() == b.height() && a.byteSize() == b.byteSize() &&
         std::memcmp(a.pixels(), b.pixels(), a.byteSize()) == 0;
}

Finding Run(std::span<const std::uint8_t> input) {
  RecordRun({});
  const fs::path& dir = ScratchFolder("qm-fuzz-picture-", true);
  if (dir.empty()) return "no scratch folder";
  const fs::path path = dir / "picture";
  if (!WriteFile(path, input, false)) return "cannot write the input file";

  const PictureFileHeader header = ReadPictureHeader(path.string());
  const ReplacementPicture file = ReadPictureFile(path.string(), kFuzzLimitBytes);
  RecordRun({file.image.valid() ? 1u : 0u, 0, false});
  if (file.image.valid() == !file.error.empty()) return "a picture and an error, or neither";
  if (!header.error.empty()) {
    if (file.image.valid()) return "the header is refused but the file reads: " + header.error;
    if (header.error != file.error) {
      return "the header is refused as \"" + header.error + "\", the file as \"" + file.error +
             "\"";
    }
    return {};
  }
  const bool fits = PictureBytes(header.width, header.height, 4, kFuzzLimitBytes).has_value() &&
                    header.width <= INT32_MAX && header.height <= INT32_MAX;
  if (!fits) {
    if (file.image.valid()) return "a picture above the limit was decoded";
    if (file.error.rfind("a picture of ", 0) != 0) {
      return "a picture above the limit was not refused from its header: " + file.error;
    }
    return {};
  }
  if (!file.image.valid()) return {};
  const Image32& image = file.image;
  if (static_cast<std::uint32_t>(image.width()) != header.width ||
      static_cast<std::uint32_t>(image.height()) != header.height) {
    return "the header gives " + std::to_string(header.width) + "x" +
           std::to_string(header.height) + ", the file " + std::to_string(image.width()) + "x" +
           std::to_string(image.height());
  }
  if (image.byteSize() > kFuzzLimitBytes ||
      image.byteSize() != std::size_t{header.width} * header.height * 4) {
    return "the picture's storage is not 4 bytes a pixel within the limit";
  }

  if (!WriteFile(path, input, true)) return "cannot write the input file";
  const ReplacementPicture longer = ReadPictureFile(path.string(), kFuzzLimitBytes);
  if (!longer.image.valid()) return "bytes after the end make the file unreadable: " + longer.error;
  if (!SamePicture(image, longer.image) || longer.fourthBytesPadding != file.fourthBytesPadding) {
    return "bytes after the end change the picture";
  }
  return {};
}

}  // namespace picture_harness

Finding PictureFileHarness(std::span<const std::uint8_t> input) {
  return picture_harness::Run(input);
}

}  // namespace qm::fuzz
