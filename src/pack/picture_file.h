// Reading a replacement picture: PNG of any colour type and bit depth that
// libpng can turn into 8-bit RGBA, and BMP as editors save it: 1-, 4- and
// 8-bit palettised, RLE8 and RLE4, 16-bit (555 or bit fields), 24-bit and
// 32-bit (plain or bit fields), either way up.
//
// Alpha comes only from where a header says there is alpha: a PNG's alpha
// channel or transparency chunk, and a BMP's alpha mask (bit-field headers
// of 56 bytes and longer, or alpha bit fields). A plain 32-bit BMP has no
// such word: its fourth bytes are alpha unless every one is 0, which is
// how several editors pad the pixel (the converter's own BMPs store alpha
// there, 255 where a picture has none). Everything else is opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image32.h"

namespace qm {

struct ReplacementPicture {
  Image32 image;      // valid() when the file was read
  std::string error;  // why not, otherwise
  // A plain 32-bit BMP whose fourth bytes were all 0, read as opaque. The
  // converter writes a fully transparent picture so too; a pack can tell
  // the two apart only by the original.
  bool fourthBytesPadding = false;
};

// What a replacement's header says of its size, read without decoding it,
// so that the memory a picture will take can be charged (or refused) first.
// The headers are read and checked by the same steps ReadPictureFile takes
// first: when both succeed they give the same size, and a header refused
// here is refused there with the same reason.
struct PictureFileHeader {
  std::uint32_t width = 0, height = 0;  // as the header gives them
  std::string error;                    // set when the header cannot be read
};
PictureFileHeader ReadPictureHeader(const std::string& path);

// The kind is taken from the file's first bytes, not from its name. A
// picture above maxBytes (4 bytes a pixel) is refused from its header,
// before any pixel buffer is allocated, with its size and the limit. Every
// read is bounded by the file: data that run out are an error, never zeros.
ReplacementPicture ReadPictureFile(const std::string& path, std::size_t maxBytes);

}  // namespace qm
