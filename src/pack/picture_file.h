// Reading a replacement picture: PNG of any colour type and bit depth that
// libpng can turn into 8-bit RGBA, and uncompressed 24- or 32-bit BMP (the
// converter writes 32-bit BMP with the alpha byte as stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image32.h"

namespace qm {

struct ReplacementPicture {
  Image32 image;      // valid() when the file was read
  std::string error;  // why not, otherwise
};

// What a replacement's header says of its size, read without decoding it,
// so that the memory a picture will take can be charged (or refused) first.
struct PictureFileHeader {
  std::uint32_t width = 0, height = 0;  // as the header gives them
  std::string error;                    // set when the header cannot be read
};
PictureFileHeader ReadPictureHeader(const std::string& path);

// The kind is taken from the file's first bytes, not from its name. A
// picture above maxBytes (4 bytes a pixel) is refused before it is decoded.
ReplacementPicture ReadPictureFile(const std::string& path, std::size_t maxBytes);

}  // namespace qm
