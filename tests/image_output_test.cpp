// Image32, the BMP and PNG writers and SaveImage, checked by reading the
// written files back.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "image/image32.h"
#include "image/save_image.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::TestJob;

// Drives the picture writers with small synthetic pictures and checks the files they leave. BMP
// files are compared byte by byte at fixed offsets. PNG files are checked twice: split into chunks
// for their structure, and decoded through libpng for their pixels, with the source picture
// converted to RGBA to match. The SaveImage tests go through a TestJob and compare its folder
// contents and its log lines. Each test makes its own folder or job, so the tests do not depend on
// their order. The byte readers do not check bounds, so a test asserts the size of its data before
// it reads fields.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24
  // would not fit in the signed range. The lower three shifts stay below 2^24.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Needs four readable bytes at p. PNG stores its lengths, checksums and dimensions with the high
// byte first, unlike BMP.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Every byte distinct within a small picture, alpha included, so a swapped
// channel, row or pixel shows.
Image32 Distinct(std::int32_t w, std::int32_t h) {
  Image32 image(w, h);
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    // Since 7 is odd, the value repeats only after 256 bytes, which is 64 pixels. Pixel 0 holds 3,
    // 10, 17, 24. In larger pictures the pattern recurs, so they suit size and header checks
    // rather than pixel order.
    image.pixels()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return image;
}

// Horizontal bands of a few colours: compresses well.
Image32 Banded(std::int32_t w, std::int32_t h) {
  Image32 image(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = image.row(y) + x * 4;
      // The band number is y / 8, so rows 0 to 7 give blue 0 and green 200, rows 8 to 15 give 40
      // and 190. In tall pictures the casts wrap: row 56 is band 7, and 280 becomes 24.
      p[0] = static_cast<std::uint8_t>((y / 8) * 40);
      p[1] = static_cast<std::uint8_t>(200 - (y / 8) * 10);
      p[2] = 90;
      p[3] = 255;
    }
  }
  return image;
}

// Anything under the name, a dangling symlink included.
bool Exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself; fs::exists on the path would follow it and report a
  // dangling link as absent. With the error code a failed lookup gives false instead of an
  // exception.
  return fs::exists(fs::symlink_status(path, ec));
}

// ---- PNG reading helpers ----

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  // A wrong checksum is only recorded here and does not make Chunks fail, so the caller has to
  // look at it.
  bool crcOk = false;
};

// Splits a PNG file into its chunks; nothing when the signature is wrong or
// a chunk runs past the end of the file.
std::optional<std::vector<Chunk>> Chunks(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at < file.size()) {
    // The smallest chunk is 12 bytes: a length, a type and a checksum of four bytes each, with no
    // data.
    if (file.size() - at < 12) return std::nullopt;
    const std::uint32_t length = Be32(&file[at]);
    // The check above leaves at least 12 bytes, so the subtraction cannot wrap, and the length
    // read from the file is compared before it is used. With 20 bytes left, a length of 8 fits and
    // 9 is refused.
    if (file.size() - at - 12 < length) return std::nullopt;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
    // A PNG checksum covers the type and the data but not the length field, hence the start at at
    // + 4 and the four extra bytes.
    const uLong crc = crc32(0, &file[at + 4], length + 4);
    c.crcOk = crc == Be32(&file[at + 8 + length]);
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  return chunks;
}

// Joins the data of the IDAT chunks in file order. They form one zlib stream that may be cut at
// any byte, so it has to be joined before it is examined. Bytes 0 and 1 are the zlib header, and
// byte 2 begins the first deflate block.
std::vector<std::uint8_t> ImageData(const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> data;
  for (const auto& c : chunks) {
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
  }
  return data;
}

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

// Gives nothing when libpng rejects the file at either step. The result is RGBA whatever colour
// type the file uses, so a test that cares about the stored type has to read it from the IHDR
// chunk.
std::optional<DecodedPng> DecodePng(const fs::path& path) {
  png_image image;
  // libpng expects the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // From memory: the library's own file opening takes narrow paths.
  const std::vector<std::uint8_t> file = ReadFileBytes(path);
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // Set after the header is read, because that call fills in the file's own format, and before the
  // buffer is sized, because PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, top row first. No background colour is
  // needed because alpha is kept.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The image's blue, green, red, alpha bytes as red, green, blue, alpha.
std::vector<std::uint8_t> AsRgba(const Image32& image) {
  std::vector<std::uint8_t> out(image.byteSize());
  // One pixel per step, swapping its first and third bytes: 16, 32, 48, 64 becomes 48, 32, 16, 64.
  for (std::size_t i = 0; i < image.byteSize(); i += 4) {
    out[i] = image.pixels()[i + 2];
    out[i + 1] = image.pixels()[i + 1];
    out[i + 2] = image.pixels()[i];
    out[i + 3] = image.pixels()[i + 3];
  }
  return out;
}

// ---- Image32 ----

TEST(Image32Test, ValidityFollowsDimensionsAndLimit) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t w, h;
    // The limit is in bytes, not pixels: 3 x 2 pixels of 4 bytes need 24, so a limit of 23 refuses
    // them.
    std::size_t limit;
    bool valid;
    std::size_t bytes;
  };
  const Case cases[] = {
      {3, 2, 1024, true, 24},
      {0, 0, 1024, true, 0},
      {5, 0, 1024, true, 0},
      {2, 2, 16, true, 16},  // exactly at the limit
      {3, 2, 23, false, 0},  // one pixel byte over
      {-1, 1, 1024, false, 0},
      {1, -1, 1024, false, 0},
      {kMin, 1, 1024, false, 0},
      {kMax, 1, Limits{}.maxPictureBytes, false, 0},
      {0, -5, 1024, false, 0},                             // empty but still negative
      {65536, 65536, Limits{}.maxPictureBytes, false, 0},  // 16 GiB, wraps in 32 bits
#ifndef __SANITIZE_ADDRESS__
      // Under the limit but beyond any allocator (about 2^64 bytes): the
      // failed allocation gives an invalid image, not an exception. The
      // address sanitizer reports such a request as an error by design.
      {kMax, kMax, std::numeric_limits<std::size_t>::max(), false, 0},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " limit " << c.limit);
    const Image32 image(c.w, c.h, c.limit);
    EXPECT_EQ(image.valid(), c.valid);
    EXPECT_EQ(image.byteSize(), c.bytes);
    // A valid picture of no pixels must still have a non-null pointer, so null means invalid and
    // not merely empty.
    EXPECT_EQ(image.pixels() != nullptr, c.valid);
  }
  EXPECT_FALSE(Image32().valid());
}

TEST(Image32Test, InvalidImageIsWrittenByNeitherWriter) {
  TempDir dir;
  // Three ways to be invalid: a negative width, 64 bytes against a limit of 63, and default
  // construction.
  for (const auto& image : {Image32(-4, 4), Image32(4, 4, 63), Image32()}) {
    EXPECT_FALSE(image.SaveBMP((dir / "x.bmp").string()));
    EXPECT_FALSE(image.SavePNG((dir / "x.png").string(), 6));
  }
  EXPECT_TRUE(dir.Files().empty());
}

// ---- BMP ----

TEST(BmpWriterTest, HeaderFieldsAndSize) {
  struct Case {
    std::int32_t w, h;
  };
  // Pictures without pixels are legal here and give a file of just the 54 header bytes. The PNG
  // writer refuses them.
  const Case cases[] = {{1, 1}, {0, 0}, {7, 0}, {0, 3}, {3, 2}, {640, 480}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const Image32 image = Distinct(c.w, c.h);
    const fs::path path = dir / "h.bmp";
    ASSERT_TRUE(image.SaveBMP(path.string()));
    const auto b = ReadFileBytes(path);
    // Rows of 32-bit pixels are already multiples of four bytes, so BMP row padding never adds
    // anything, even at width 1 or 3. For 640 x 480 this is 1228800. The 54 bytes before it are
    // the 14-byte file header and the 40-byte info header.
    const std::uint32_t s = static_cast<std::uint32_t>(c.w) * c.h * 4;
    ASSERT_EQ(b.size(), 54 + s);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), 54 + s);
    EXPECT_EQ(Le16(b, 6), 0);
    EXPECT_EQ(Le16(b, 8), 0);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(c.w));
    // A positive height tells readers that the bottom row comes first, which has to agree with the
    // order in which the rows are written.
    EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(c.h));
    EXPECT_EQ(Le16(b, 26), 1);
    EXPECT_EQ(Le16(b, 28), 32);
    EXPECT_EQ(Le32(b, 30), 0u);
    EXPECT_EQ(Le32(b, 34), s);
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(b, at), 0u) << "offset " << at;
  }
}

TEST(BmpWriterTest, OneByOneIs58Bytes) {
  TempDir dir;
  Image32 image(1, 1);
  const std::uint8_t px[4] = {16, 32, 48, 64};
  std::memcpy(image.pixels(), px, 4);
  ASSERT_TRUE(image.SaveBMP((dir / "a.bmp").string()));
  const auto b = ReadFileBytes(dir / "a.bmp");
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(Le32(b, 2), 58u);
  EXPECT_EQ(Le32(b, 34), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()),
            std::vector<std::uint8_t>(px, px + 4));
}

TEST(BmpWriterTest, RowsBottomUpBytesAsStored) {
  // Alpha values of 0 and 1 next to 255 show that alpha is not touched.
  Image32 image(3, 2);
  const std::uint8_t rows[2][12] = {
      {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128},
      {10, 11, 12, 1, 13, 14, 15, 64, 16, 17, 18, 255},
  };
  std::memcpy(image.row(0), rows[0], 12);
  std::memcpy(image.row(1), rows[1], 12);
  TempDir dir;
  ASSERT_TRUE(image.SaveBMP((dir / "r.bmp").string()));
  const auto b = ReadFileBytes(dir / "r.bmp");
  ASSERT_EQ(b.size(), 54u + 24u);
  // The lower row is expected first in the file, with the bytes inside each row in their stored
  // order.
  std::vector<std::uint8_t> expected(rows[1], rows[1] + 12);
  expected.insert(expected.end(), rows[0], rows[0] + 12);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()), expected);
}

TEST(BmpWriterTest, ExistingFileIsReplaced) {
  TempDir dir;
  const std::string name = (dir / "same.bmp").string();
  // The larger picture goes first, 54 + 256 = 310 bytes, so a writer that overwrote without
  // truncating would leave more than 58 bytes.
  ASSERT_TRUE(Distinct(8, 8).SaveBMP(name));
  ASSERT_TRUE(Distinct(1, 1).SaveBMP(name));
  EXPECT_EQ(ReadFileBytes(name).size(), 58u);
}

// ---- PNG ----

TEST(PngWriterTest, PixelsReadBackInImageOrder) {
  struct Case {
    std::int32_t w, h;
    bool opaque;
  };
  const Case cases[] = {{1, 1, false}, {3, 2, false}, {5, 4, true}, {1, 6, false}, {33, 1, true}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.opaque ? " opaque" : ""));
    Image32 image = Distinct(c.w, c.h);
    if (c.opaque) {
      // Starts at byte 3 and steps by 4, so only alpha is changed. A fully opaque picture must
      // still be stored with an alpha channel.
      for (std::size_t i = 3; i < image.byteSize(); i += 4) image.pixels()[i] = 255;
    }
    const fs::path path = dir / "p.png";
    ASSERT_TRUE(image.SavePNG(path.string(), 6));
    const auto chunks = Chunks(ReadFileBytes(path));
    ASSERT_TRUE(chunks);
    ASSERT_FALSE(chunks->empty());
    // Byte 9 of IHDR is the colour type, and 6 means RGBA. The decoded pixels cannot show it,
    // since DecodePng converts everything to RGBA.
    EXPECT_EQ((*chunks)[0].data.at(9), 6) << "colour type";
    const auto decoded = DecodePng(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(c.w));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(c.h));
    EXPECT_EQ(decoded->rgba, AsRgba(image));
  }
}

TEST(PngWriterTest, BgraPixelReadsBackAsRgba) {
  Image32 image(1, 1);
  const std::uint8_t px[4] = {16, 32, 48, 64};  // blue, green, red, alpha
  std::memcpy(image.pixels(), px, 4);
  TempDir dir;
  ASSERT_TRUE(image.SavePNG((dir / "one.png").string(), 6));
  const auto decoded = DecodePng(dir / "one.png");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{48, 32, 16, 64}));
  // The image is handed to the library in place and must come back untouched.
  EXPECT_EQ(std::memcmp(image.pixels(), px, 4), 0);
}

TEST(PngWriterTest, HeaderAndOnlyCoreChunks) {
  TempDir dir;
  const fs::path path = dir / "big.png";
  ASSERT_TRUE(Banded(640, 480).SavePNG(path.string(), 6));
  const auto chunks = Chunks(ReadFileBytes(path));
  ASSERT_TRUE(chunks);
  ASSERT_GE(chunks->size(), 3u);
  EXPECT_EQ(chunks->front().type, "IHDR");
  EXPECT_EQ(chunks->back().type, "IEND");
  EXPECT_TRUE(chunks->back().data.empty());
  // Every chunk between the first and the last must be image data, so an added gAMA, tIME or text
  // chunk fails the test.
  for (std::size_t i = 1; i + 1 < chunks->size(); ++i) {
    EXPECT_EQ((*chunks)[i].type, "IDAT") << "chunk " << i;
  }
  for (const auto& c : *chunks) EXPECT_TRUE(c.crcOk) << c.type;

  const auto& ihdr = chunks->front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(Be32(&ihdr[0]), 640u);
  EXPECT_EQ(Be32(&ihdr[4]), 480u);
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type";
  EXPECT_EQ(ihdr[10], 0) << "compression";
  EXPECT_EQ(ihdr[11], 0) << "filter";
  EXPECT_EQ(ihdr[12], 0) << "interlace";
}

TEST(PngWriterTest, LevelsZeroAndNineSamePixels) {
  TempDir dir;
  const Image32 image = Banded(64, 64);
  const fs::path p0 = dir / "l0.png";
  const fs::path p9 = dir / "l9.png";
  ASSERT_TRUE(image.SavePNG(p0.string(), 0));
  ASSERT_TRUE(image.SavePNG(p9.string(), 9));
  const auto d0 = DecodePng(p0);
  const auto d9 = DecodePng(p9);
  ASSERT_TRUE(d0);
  ASSERT_TRUE(d9);
  EXPECT_EQ(d0->rgba, AsRgba(image));
  EXPECT_EQ(d9->rgba, AsRgba(image));

  const auto f0 = ReadFileBytes(p0);
  const auto f9 = ReadFileBytes(p9);
  // Level 0 stores at least every filtered row (a filter byte plus the
  // samples); level 9 squeezes the bands far below that.
  EXPECT_GT(f0.size(), 64u * (1 + 64 * 4));
  // The level 0 file is above 64 * 257 = 16448 bytes, and the level 9 file must be under a tenth
  // of its size. Multiplying avoids the rounding of a division.
  EXPECT_LT(f9.size() * 10, f0.size());
  // The first deflate block of level 0 is a stored block (type 00).
  const auto z0 = ImageData(*Chunks(f0));
  const auto z9 = ImageData(*Chunks(f9));
  ASSERT_GE(z0.size(), 3u);
  ASSERT_GE(z9.size(), 3u);
  // Bit 0 of this byte is the last-block flag and bits 1 and 2 are the block type. A byte of 0x01
  // gives type 0, stored; 0x05 gives type 2, dynamic Huffman codes.
  EXPECT_EQ((z0[2] >> 1) & 3, 0);
  EXPECT_NE((z9[2] >> 1) & 3, 0);
}

// libpng rejects these in IHDR; its error must come back as false, with the
// process still running and no file left behind.
TEST(PngWriterTest, LibraryErrorsGiveFalseAndNoFile) {
  struct Case {
    std::int32_t w, h;
  };
  // Zero dimensions are illegal in PNG, and 1000001 is one above libpng's default limit of 1000000
  // for width and height.
  const Case cases[] = {{0, 5}, {5, 0}, {0, 0}, {1, 1000001}, {1000001, 1}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Image32 image(c.w, c.h);
    // Image32 accepts each of these sizes, so the false below comes from the PNG writing and not
    // from the check for an invalid image.
    ASSERT_TRUE(image.valid());
    if (image.byteSize() > 0) std::memset(image.pixels(), 0, image.byteSize());
    EXPECT_FALSE(image.SavePNG((dir / "bad.png").string(), 6));
    EXPECT_TRUE(dir.Files().empty());
  }
  // An out-of-range level makes the compressor refuse to start.
  EXPECT_FALSE(Banded(4, 4).SavePNG((dir / "lvl.png").string(), 10));
  EXPECT_TRUE(dir.Files().empty());
}

// ---- Failures of the file itself ----

TEST(ImageWriterFileTest, NameTakenByFolderFails) {
  TempDir dir;
  fs::create_directory(dir / "d.bmp");
  fs::create_directory(dir / "d.png");
  const Image32 image = Distinct(2, 2);
  EXPECT_FALSE(image.SaveBMP((dir / "d.bmp").string()));
  EXPECT_FALSE(image.SavePNG((dir / "d.png").string(), 6));
  // The folders are empty, so a clean-up that removed the target name after the failure could
  // delete them. They have to survive.
  EXPECT_TRUE(fs::is_directory(dir / "d.bmp"));
  EXPECT_TRUE(fs::is_directory(dir / "d.png"));
}

// A disk that refuses every write: the writer returns false and leaves
// nothing behind in `dir`, neither the file nor its temporary file. The
// small picture fits in any buffer and fails when it is flushed at the
// close; the large one fails in the middle of the writes.
void ExpectWritersFailOnAFullDisk(const fs::path& dir, bool limitFileSize) {
  const Image32 small = Distinct(1, 1);
  const Image32 large = Banded(700, 700);
  // Pointers, because a list of Image32 values would copy the large picture's 1960000 bytes.
  for (const Image32* image : {&small, &large}) {
    SCOPED_TRACE(testing::Message() << image->width() << " x " << image->height());
    const fs::path bmp = dir / "f.bmp";
    const fs::path png = dir / "f.png";
    std::optional<test::FileSizeLimit> limit;
    // In force only for the two saves. It is lifted before the checks, so they run under normal
    // conditions.
    if (limitFileSize) limit.emplace(0);
    EXPECT_FALSE(image->SaveBMP(bmp.string()));
    // Level 0 keeps the file about as large as the pixels. At a higher level the banded picture
    // could shrink enough to fit in a buffer and would no longer fail in the middle of the writes.
    EXPECT_FALSE(image->SavePNG(png.string(), 0));
    limit.reset();
    EXPECT_FALSE(Exists(bmp));
    EXPECT_FALSE(Exists(png));
    EXPECT_TRUE(test::TempFilesIn(dir).empty());
  }
}

// A limit on the size of the files this process writes: runs anywhere.
TEST(ImageWriterFileTest, FullDiskFailsAndLeavesNoFile) {
  std::string why;
  if (!test::CanLimitFileSize(why)) GTEST_SKIP() << why;
  TempDir dir;
  ExpectWritersFailOnAFullDisk(dir.path(), true);
}

// A real full disk: a small tmpfs, filled up first.
TEST(ImageWriterFileTest, FullTmpfsFailsAndLeavesNoFile) {
  std::string why;
  test::SmallFileSystem disk(64 << 10, why);
  // Has to come before Fill, as the file system may not have been set up; the reason is then in
  // `why`.
  if (!disk.valid()) GTEST_SKIP() << why;
  // With the 64 KiB used up, the file system itself refuses the writes, so the helper is told not
  // to add a size limit.
  disk.Fill();
  ExpectWritersFailOnAFullDisk(disk.path(), false);
}

// ---- SaveImage ----

TEST(SaveImageTest, FileKindTable) {
  struct Case {
    std::int32_t format;
    ImageFileKind withAlpha, withoutAlpha;
  };
  // The table pins the fallback too: the values 3 and -1 behave like OutputPngForAlpha, PNG with
  // alpha and BMP without.
  const Case cases[] = {
      {OutputPng, ImageFileKind::Png, ImageFileKind::Png},
      {OutputBmp, ImageFileKind::Bmp, ImageFileKind::Bmp},
      {OutputPngForAlpha, ImageFileKind::Png, ImageFileKind::Bmp},
      {3, ImageFileKind::Png, ImageFileKind::Bmp},
      {-1, ImageFileKind::Png, ImageFileKind::Bmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    EXPECT_EQ(ChooseFileKind(c.format, true), c.withAlpha);
    EXPECT_EQ(ChooseFileKind(c.format, false), c.withoutAlpha);

    // The same choice end to end: the file on disk has the kind's name and
    // its content starts like that kind.
    TestJob t(c.format, 6);
    const Image32 image = Distinct(2, 2);
    // The same picture is saved twice with only the alpha argument changed, so the argument
    // decides the kind, not the alpha bytes in the pixels. The two numbers keep the files apart.
    SaveImage(t.job, image, 0x10, true);
    SaveImage(t.job, image, 0x20, false);
    const std::string a = c.withAlpha == ImageFileKind::Png ? "00000010.png" : "00000010.bmp";
    const std::string n = c.withoutAlpha == ImageFileKind::Png ? "00000020.png" : "00000020.bmp";
    EXPECT_EQ(t.dir.Files(), (std::vector<std::string>{a, n}));
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{a + "を出力しました", n + "を出力しました"}));
    for (const auto& name : {a, n}) {
      const auto bytes = ReadFileBytes(t.dir / name);
      ASSERT_GE(bytes.size(), 2u);
      EXPECT_EQ(bytes[0], name.ends_with(".png") ? 0x89 : 'B') << name;
    }
  }
}

TEST(SaveImageTest, FileNames) {
  struct Case {
    std::uint32_t number;
    const char* png;
    const char* bmp;
  };
  // The number becomes eight lower-case hexadecimal digits, padded with zeros: 300 is 0x12c, hence
  // 0000012c. The largest 32-bit value still fits in eight.
  const Case cases[] = {
      {0, "00000000.png", "00000000.bmp"},
      {300, "0000012c.png", "0000012c.bmp"},
      {0xABCDEF01u, "abcdef01.png", "abcdef01.bmp"},
      {0xffffffffu, "ffffffff.png", "ffffffff.bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageFileName(c.number, ImageFileKind::Png), c.png);
    EXPECT_EQ(ImageFileName(c.number, ImageFileKind::Bmp), c.bmp);
  }
  TestJob t(OutputPng, 6);
  SaveImage(t.job, Distinct(1, 1), 300, false);
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{"0000012c.png"});
}

TEST(SaveImageTest, UnwritableNameIsLoggedAndNextPictureWritten) {
  TestJob t(OutputBmp, 6);
  // A folder under the first picture's name makes that one save fail, while the next number stays
  // free.
  fs::create_directory(t.dir / "00000010.bmp");
  const Image32 image = Distinct(2, 2);
  SaveImage(t.job, image, 0x10, false);
  SaveImage(t.job, image, 0x11, false);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"00000010.bmpの出力に失敗しました",
                                                 "00000011.bmpを出力しました"}));
  EXPECT_TRUE(fs::is_directory(t.dir / "00000010.bmp"));
  EXPECT_EQ(ReadFileBytes(t.dir / "00000011.bmp").size(), 54u + 16u);
}

TEST(SaveImageTest, FailuresLogTheFailureLine) {
  struct Case {
    const char* what;
    std::int32_t format;
    Image32 image;
    bool fullDisk;
  };
  // The cases fail at different stages: an image that was never valid, a valid one that libpng
  // refuses for its zero width, and good ones whose writes fail. All must end in the same log line
  // and no file.
  Case cases[] = {
      {"negative width", OutputPng, Image32(-1, 4), false},
      {"negative height", OutputBmp, Image32(4, -1), false},
      {"over the limit", OutputBmp, Image32(1 << 16, 1 << 16), false},
      {"zero-width png", OutputPng, Image32(0, 3), false},
      {"full disk bmp", OutputBmp, Distinct(4, 4), true},
      {"full disk png", OutputPng, Distinct(4, 4), true},
  };
  std::string why;
  const bool canLimit = test::CanLimitFileSize(why);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fullDisk && !canLimit) continue;  // the cases before still ran
    TestJob t(c.format, 6);
    const std::string name = c.format == OutputPng ? "00000007.png" : "00000007.bmp";
    {
      // The inner block ends the limit before the log and the folder are checked.
      std::optional<test::FileSizeLimit> fullDisk;
      if (c.fullDisk) fullDisk.emplace(0);
      SaveImage(t.job, c.image, 7, false);
    }
    EXPECT_EQ(t.Lines(), std::vector<std::string>{name + "の出力に失敗しました"});
    EXPECT_TRUE(t.dir.Files().empty());
  }
}

TEST(SaveImageTest, SameNumberTwiceKeepsTheLater) {
  TestJob t(OutputPng, 6);
  // The first picture has another size, so the width and pixels read back below show which of the
  // two was kept.
  SaveImage(t.job, Distinct(4, 4), 5, true);
  const Image32 later = Distinct(2, 3);
  SaveImage(t.job, later, 5, true);
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{"00000005.png"});
  const auto decoded = DecodePng(t.dir / "00000005.png");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->rgba, AsRgba(later));
  // Each save logs its own line, although only one file remains.
  EXPECT_EQ(t.Lines().size(), 2u);
}

TEST(SaveImageTest, UsesTheJobsPngLevel) {
  const Image32 image = Banded(64, 64);
  std::vector<std::uint8_t> files[2];
  const int levels[2] = {0, 9};
  for (int i = 0; i < 2; ++i) {
    // A fresh job for each level, so both files can use number 1 without one replacing the other.
    TestJob t(OutputPng, levels[i]);
    SaveImage(t.job, image, 1, false);
    files[i] = ReadFileBytes(t.dir / "00000001.png");
  }
  const auto c0 = Chunks(files[0]);
  const auto c9 = Chunks(files[1]);
  ASSERT_TRUE(c0);
  ASSERT_TRUE(c9);
  EXPECT_EQ((ImageData(*c0).at(2) >> 1) & 3, 0) << "level 0 stores";
  EXPECT_LT(files[1].size() * 10, files[0].size());
}

// A sink sees the name, kind and level that SaveImage chose, and its answer
// decides the log line.
TEST(SaveImageTest, SinkAnswerDecidesTheLogLine) {
  // Stands in for the file output: it writes nothing, notes what it is given and returns a preset
  // answer, so the log line can be tested without causing a real write failure.
  struct RecordingSink final : OutputSink {
    bool answer = true;
    std::vector<std::string> names;
    std::vector<int> levels;
    bool SaveImage(const Image32&, const std::string& name, ImageFileKind, int pngLevel) override {
      names.push_back(name);
      levels.push_back(pngLevel);
      return answer;
    }
    std::unique_ptr<OutputFile> CreateFile(const std::string&) override { return nullptr; }
  };
  TestJob t(OutputPngForAlpha, 3);
  RecordingSink sink;
  // The job is given only the sink's address, so the sink has to live until the last SaveImage
  // call.
  t.job.output = &sink;
  const Image32 image = Distinct(1, 1);
  SaveImage(t.job, image, 1, true);
  sink.answer = false;
  SaveImage(t.job, image, 2, false);
  // An invalid image never reaches the sink.
  SaveImage(t.job, Image32(-1, -1), 3, true);
  // Number 3 is missing here but has its failure line below. Its name ends in .png, so the kind is
  // chosen from the format and the alpha argument even for an invalid image.
  EXPECT_EQ(sink.names, (std::vector<std::string>{"00000001.png", "00000002.bmp"}));
  // The job's level is passed on for both pictures, although the second is a BMP.
  EXPECT_EQ(sink.levels, (std::vector<int>{3, 3}));
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"00000001.pngを出力しました",
                                                 "00000002.bmpの出力に失敗しました",
                                                 "00000003.pngの出力に失敗しました"}));
}

}  // namespace
}  // namespace qm
