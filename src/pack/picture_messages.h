// Texts of the replacement picture reader: why a PNG or BMP file cannot be
// taken. Each completes "cannot be read as a picture: ...". UTF-8.
#pragma once

namespace qm {

// Both readers give this when the first bytes match neither signature, whatever the file is
// called.
inline constexpr char kPicNeither[] = "neither a PNG nor a BMP file";
// The arguments are width, height, bytes needed and limit, in that order: at 4 bytes a pixel,
// 1000x500 needs 2000000. %llu wants an unsigned long long and %zu a std::size_t; an argument of
// another width is undefined behaviour, not just a wrong number.
inline constexpr char kPicTooLarge[] =
    "a picture of %ux%u takes %llu bytes, above the limit of %zu bytes";
inline constexpr char kPicOutOfMemory[] = "out of memory for a picture of %ux%u";
inline constexpr char kPicReadFailed[] = "reading the file failed: %s";

// The fallback for when the error slot holds no message, as when libpng's read struct could not be
// created.
inline constexpr char kPngUnreadable[] = "not a PNG file libpng can read";
// Goes to png_error as it stands, so it can take no arguments, and anything beyond the 160-byte
// slot it ends in would be cut.
inline constexpr char kPngCutShort[] = "the PNG file is cut short";
inline constexpr char kPngRowLayout[] = "unexpected row layout";

inline constexpr char kBmpHeaderShort[] = "the BMP header is cut short";
inline constexpr char kBmpInfoSize[] =
    "a BMP info header of %u bytes is not one of the known kinds (12, 40, 52, 56, 108 or 124 "
    "bytes)";
// Signed, unlike the other sizes here. A negative height has no such text, since in a BMP it means
// rows stored from the top down.
inline constexpr char kBmpNegativeWidth[] = "the BMP header gives a negative width (%d)";
inline constexpr char kBmpBadHeight[] = "the BMP header gives no valid height";
inline constexpr char kBmpEmbedded[] =
    "the BMP holds a JPEG or PNG picture inside (compression %u); save the picture as a PNG file";
inline constexpr char kBmpCompression[] = "BMP compression %u is not a known kind";
inline constexpr char kBmpDepth[] = "%u bits a pixel is not a depth a BMP with compression %u has";
inline constexpr char kBmpMasks[] =
    "the BMP's bit-field masks (red %08x, green %08x, blue %08x, alpha %08x) are not runs of "
    "distinct bits within a %u-bit pixel";
// The last number is two to the power of the depth: 16 colours for 4 bits, 256 for 8.
inline constexpr char kBmpPaletteCount[] =
    "the BMP header gives a palette of %u colours; a %u-bit picture has at most %u";
inline constexpr char kBmpPaletteOverlap[] =
    "the BMP palette of %u colours ends at byte %llu, past the pixel data offset %u";
inline constexpr char kBmpOffsetInHeader[] =
    "the BMP pixel data offset %u lies inside its headers (%llu bytes)";
inline constexpr char kBmpOffsetPastEnd[] =
    "the BMP pixel data offset %u lies past the end of the file (%llu bytes)";
inline constexpr char kBmpPixelsShort[] =
    "the BMP pixel data is cut short: %ux%u at %u bits a pixel takes %llu bytes from offset %u, "
    "the file has %llu";
inline constexpr char kBmpColourIndex[] =
    "the pixel at (%u, %u) uses colour %u of a palette of %u colours";
// For example, 5 pixels from (6, 2) in a row of width 10 would need columns 6 to 10, and the last
// column is 9.
inline constexpr char kBmpRleRun[] =
    "the RLE data at byte %llu writes %u pixels from (%u, %u), past the end of the row (width %u)";
inline constexpr char kBmpRlePastPicture[] =
    "the RLE data at byte %llu writes pixels below the last row (height %u)";
inline constexpr char kBmpRleDelta[] =
    "the RLE data at byte %llu moves by (%u, %u) from (%u, %u), out of the %ux%u picture";
inline constexpr char kBmpRleShort[] =
    "the RLE data ends at byte %llu before its end-of-picture mark";

}  // namespace qm
