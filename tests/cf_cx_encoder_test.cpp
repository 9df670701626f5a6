// The CF and CX encoder: round trips through the decoders for varied
// pictures, the ops it chooses, and whole image archives through the worker.
#include "codec/cf_cx_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/job_error.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Picks the encoder and decoder pair: CF stores three bytes a pixel and CX four. The decoder test
// has an enum of the same name; the unnamed namespaces keep the two apart.
enum class Kind { CF, CX };

using PixelFn = std::function<void(int x, int y, std::uint8_t* bgra)>;

// Calls fn once for each pixel, top row first, with a pointer to that pixel's four bytes. The
// functions in Pictures() set all four, so no result depends on what a new Image32 holds.
Image32 MakePicture(int width, int height, const PixelFn& fn) {
  Image32 image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) fn(x, y, image.row(y) + std::size_t(x) * 4);
  }
  return image;
}

Bytes PixelsOf(const Image32& image) {
  return Bytes(image.pixels(), image.pixels() + image.byteSize());
}

// What a CF entry keeps of a picture: alpha becomes 255.
Bytes Opaque(Bytes pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

struct Picture {
  std::string name;
  PixelFn fn;
};

// The order of this list matters: later tests take entries 2 (gradient), 3 (noise) and 6 (flat
// areas) by index, and others by name. Add new pictures at the end.
std::vector<Picture> Pictures() {
  auto noise = [](std::uint32_t seed) {
    return [seed](int x, int y, std::uint8_t* p) {
      // The value depends only on seed, x and y, so equal coordinates give equal pixels. The last
      // picture relies on this to repeat exactly by reducing x and y first.
      std::uint32_t h = seed ^ (std::uint32_t(x) * 0x9E3779B1u) ^ (std::uint32_t(y) * 0x85EBCA77u);
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      std::memcpy(p, &h, 4);
    };
  };
  return {
      {"flat", [](int, int, std::uint8_t* p) { p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40; }},
      {"flat black, clear", [](int, int, std::uint8_t* p) { std::memset(p, 0, 4); }},
      {"gradient",
       [](int x, int y, std::uint8_t* p) {
         p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y),
         p[3] = std::uint8_t(255 - x);
       }},
      {"noise", noise(1)},
      {"noise with few values",
       [noise](int x, int y, std::uint8_t* p) {
         noise(2)(x, y, p);
         // Leaves each byte 0 or 0x80, at most 16 different pixels, so short matches are common
         // without a regular pattern.
         for (int i = 0; i < 4; ++i) p[i] &= 0x80;
       }},
      {"checkerboard dither",
       [](int x, int y, std::uint8_t* p) {
         // The two pixels differ in colour as well as alpha, so the pattern still alternates in
         // CF, where alpha is dropped.
         const bool on = (x + y) % 2;
         p[0] = on ? 200 : 7, p[1] = on ? 100 : 7, p[2] = 50, p[3] = on ? 255 : 0;
       }},
      {"flat areas, stripes and noise patches",
       [noise](int x, int y, std::uint8_t* p) {
         if ((x / 13 + y / 7) % 3 == 0) return noise(3)(x, y, p);
         if ((x / 13) % 2) {
           // A full stripe is 13 pixels wide, which makes 39 equal bytes in CF and 52 in CX. Both
           // are within the 65 bytes of one short fill.
           p[0] = p[1] = p[2] = p[3] = 0xFF;
         } else {
           p[0] = std::uint8_t(y * 3), p[1] = 1, p[2] = std::uint8_t(x % 3), p[3] = 9;
         }
       }},
      {"noise repeating every three pixels and every four rows",
       [noise](int x, int y, std::uint8_t* p) { noise(4)(x % 3, y % 4, p); }},
  };
}

Bytes Encode(Kind kind, const Image32& image) {
  return kind == Kind::CF ? EncodeCF(image) : EncodeCX(image);
}

// Builds a new job and decoder state for each call, so no entry can depend on an earlier one. A
// JobError from the decoder is not caught and fails the calling test.
Bytes DecodeEntry(Kind kind, const Bytes& entry) {
  test::CaptureSink sink;
  test::CapturedLog log;
  DecoderState state;
  ConvertJob job;
  job.output = &sink;
  job.logList = &log;
  job.decoderState = &state;
  job.trace = nullptr;
  const ArchiveEntry where{0x100, std::uint32_t(entry.size())};
  if (kind == Kind::CF) {
    ReadCF(entry, where, job);
  } else {
    ReadCX(entry, where, job);
  }
  // Exactly one picture must reach the sink; otherwise saved[0] might not exist or might hide a
  // second one.
  if (sink.saved.size() != 1) throw std::runtime_error("no picture decoded");
  return sink.saved[0].pixels;
}

TEST(CfCxEncoderTest, HeaderFields) {
  const Image32 image =
      MakePicture(300, 2, [](int, int, std::uint8_t* p) { std::memset(p, 1, 4); });
  for (Kind kind : {Kind::CF, Kind::CX}) {
    const Bytes entry = Encode(kind, image);
    ASSERT_GE(entry.size(), 16u);
    const Bytes header(entry.begin(), entry.begin() + 16);
    // 300 is 0x012C, stored as 0x2C, 0x01, which shows both the byte order and that the high byte
    // is kept. The encoder writes zeros in the bytes that the decoder does not interpret.
    EXPECT_EQ(header, (Bytes{'C', std::uint8_t(kind == Kind::CF ? 'F' : 'X'), 0, 0, 0, 0, 0, 0,
                             0x2C, 0x01, 2, 0, 0, 0, 0, 0}));
  }
}

TEST(CfCxEncoderTest, RoundTripsAtBothPixelSizes) {
  // The sizes aim at op limits. 2050 pixels are one more than the longest pixel repeat, 2049, so a
  // flat row cannot be a single repeat. At 1 x 300 a row is only 3 or 4 bytes, and the height
  // needs both of its header bytes.
  const std::pair<int, int> sizes[] = {{1, 1},   {7, 3},    {33, 17},  {2, 1},
                                       {1, 300}, {2050, 2}, {640, 480}};
  for (const auto& picture : Pictures()) {
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << picture.name << " " << w << "x" << h);
      const Image32 image = MakePicture(w, h, picture.fn);
      EXPECT_EQ(DecodeEntry(Kind::CF, EncodeCF(image)), Opaque(PixelsOf(image)));
      EXPECT_EQ(DecodeEntry(Kind::CX, EncodeCX(image)), PixelsOf(image));
    }
  }
}

TEST(CfCxEncoderTest, EmptyPicturesRoundTrip) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    const Image32 image(w, h);
    for (Kind kind : {Kind::CF, Kind::CX}) {
      const Bytes entry = Encode(kind, image);
      // With N = 0 there is nothing to encode, so the entry is the header alone.
      EXPECT_EQ(entry.size(), 16u);
      EXPECT_TRUE(DecodeEntry(kind, entry).empty());
    }
  }
}

// Counts the ops of an encoded stream by kind, walking the stream the way
// the decoder reads it.
struct OpCounts {
  int literal = 0, fill = 0, rowCopy = 0, repeat = 0, pairRepeat = 0, backRef = 0;
};

OpCounts CountOps(const Bytes& entry, std::size_t pixelBytes) {
  OpCounts c;
  std::size_t i = 16;
  // A cut last op moves i past the end without reading there, as only lead bytes are looked at.
  // The check after the loop then reports it.
  while (i < entry.size()) {
    const std::uint8_t lead = entry[i];
    switch (lead >> 4) {
      case 0x0:
      case 0x1:
      case 0x2:
      case 0x3:
        // A lead of 0x05 stands for six literal bytes, so the step is 2 + 5 = 7 with the lead
        // itself.
        ++c.literal, i += 2 + lead;
        break;
      case 0x4:
      case 0x5:
      case 0x6:
      case 0x7:
        ++c.fill, i += 2;
        break;
      case 0x8:
        ++c.fill, i += 3;
        break;
      case 0x9:
      case 0xA:
      case 0xB:
        ++c.rowCopy, i += 2;
        break;
      case 0xC:
        // Bit 3 separates the two repeats. 0xC8 is followed by a count byte and two pixels, a step
        // of 8 bytes in CF and 10 in CX; 0xC0 carries one pixel, a step of 5 or 6.
        if (lead & 0x08) {
          ++c.pairRepeat, i += 2 + 2 * pixelBytes;
        } else {
          ++c.repeat, i += 2 + pixelBytes;
        }
        break;
      case 0xD:
      case 0xE:
        ++c.backRef, i += 3;
        break;
      default:
        ADD_FAILURE() << "lead byte " << int(lead);
        // The length of an unknown op cannot be told, so the walk has to stop here.
        return c;
    }
  }
  EXPECT_EQ(i, entry.size()) << "the last op is cut";
  return c;
}

TEST(CfCxEncoderTest, UsesTheOpThatFitsThePicture) {
  const auto pictures = Pictures();
  auto picture = [&](const std::string& name, int w, int h) {
    for (const auto& p : pictures) {
      if (p.name == name) return MakePicture(w, h, p.fn);
    }
    // A misspelt or renamed picture stops the test instead of checking some other image.
    throw std::runtime_error(name);
  };
  for (Kind kind : {Kind::CF, Kind::CX}) {
    const std::size_t pb = kind == Kind::CF ? 3 : 4;
    SCOPED_TRACE(pb);

    // One colour: pixel repeats, far below the raw size.
    const Bytes flat = Encode(kind, picture("flat", 64, 64));
    // The bound is 16 + 122 = 138 bytes for CF and 16 + 163 = 179 for CX. The 4096 pixels fit in
    // two repeats, 2049 + 2047, which take 10 bytes in CF.
    EXPECT_LT(flat.size(), 16 + 64 * 64 * pb / 100);
    const OpCounts flatOps = CountOps(flat, pb);
    EXPECT_EQ(flatOps.literal, 0);
    EXPECT_GE(flatOps.repeat, 1);

    // Short runs of pixels whose bytes are all alike: fills.
    EXPECT_GE(
        CountOps(Encode(kind, picture("flat areas, stripes and noise patches", 200, 1)), pb).fill,
        1);

    // Alternating pixels: a pixel-pair repeat for the first row, copies for
    // the rest.
    const Bytes dither = Encode(kind, picture("checkerboard dither", 64, 64));
    EXPECT_GE(CountOps(dither, pb).pairRepeat, 1);
    EXPECT_LT(dither.size(), 16 + 64 * 64 * pb / 50);

    // Noise that repeats along the row and down the picture: back-references
    // inside the first rows and row copies for the rest.
    const Image32 tiled = picture("noise repeating every three pixels and every four rows", 90, 40);
    const Bytes tiledEntry = Encode(kind, tiled);
    const OpCounts tiledOps = CountOps(tiledEntry, pb);
    EXPECT_GE(tiledOps.backRef, 1);
    EXPECT_GE(tiledOps.rowCopy, 1);
    EXPECT_LT(tiledEntry.size(), 90 * 40 * pb / 10);

    // Noise: literal runs, a little more than the raw size.
    const Bytes noise = Encode(kind, picture("noise", 64, 64));
    // A literal run costs one lead byte per 64 bytes. Pure literals for CF take 12288 + 192 bytes,
    // and the bound allows 12288 * 66 / 64 = 12672, which leaves some room for runs cut short.
    EXPECT_LE(noise.size(), 16 + 64 * 64 * pb * 66 / 64);
  }
}

TEST(CfCxEncoderTest, RefusesPicturesItCannotDescribe) {
  // The header has 16 bits for each size: 65536 would be stored as 0, while 65535 is the largest
  // that fits and must be accepted.
  EXPECT_THROW(EncodeCF(Image32(65536, 1)), std::invalid_argument);
  EXPECT_THROW(EncodeCX(Image32(1, 65536)), std::invalid_argument);
  EXPECT_THROW(EncodeCF(Image32(-1, 1)), std::invalid_argument);
  EXPECT_NO_THROW(EncodeCX(MakePicture(65535, 1, Pictures()[2].fn)));
}

// Spells the file name out here, eight lowercase hex digits and an extension, so the worker's
// names are checked against a separate form.
std::string Name(std::uint32_t number, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x.%s", number, ext);
  return name;
}

// The pixels of a 32-bit BMP as Image32 bytes: its rows run bottom-up.
Bytes BmpPixels(const Bytes& bmp, int width, int height) {
  // Returns nothing when the size is wrong, so the comparison fails instead of reading outside the
  // file. 54 is the size of the two BMP headers; rows of 4-byte pixels need no padding.
  if (bmp.size() != 54 + std::size_t(width) * std::size_t(height) * 4) return {};
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const auto row = bmp.begin() + 54 + std::ptrdiff_t(height - 1 - y) * width * 4;
    out.insert(out.end(), row, row + std::ptrdiff_t(width) * 4);
  }
  return out;
}

// A CF and a CX picture, each stored and compressed, through the worker.
TEST(CfCxArchiveTest, PicturesThroughTheWorker) {
  const Image32 cf = MakePicture(33, 17, Pictures()[6].fn);
  const Image32 cx = MakePicture(40, 9, Pictures()[2].fn);
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(cf)), ImageEntrySpec::Compressed(EncodeCF(cf)),
                    ImageEntrySpec::Stored(EncodeCX(cx)),
                    ImageEntrySpec::Compressed(EncodeCX(cx), 0xFFFFFFFF)});
  // Files are named after entry offsets, which the test takes from the builder.
  const auto entries = builder.Entries();
  ASSERT_EQ(entries.size(), 4u);

  for (std::int32_t format : {OutputPngForAlpha, OutputBmp}) {
    SCOPED_TRACE(format);
    test::TestJob t(format);
    ASSERT_EQ(t.Run(builder.Build(), "ARCH0.dat"), JOB_DONE);
    const char* cxExt = format == OutputBmp ? "bmp" : "png";
    std::vector<std::string> expectedFiles, expectedLines;
    for (std::size_t i = 0; i < 4; ++i) {
      // The first two entries are CF, which has no alpha and so becomes a BMP under both formats
      // tried here. Only the CX extension changes.
      const std::string name = Name(entries[i].offset, i < 2 ? "bmp" : cxExt);
      expectedFiles.push_back(name);
      expectedLines.push_back(name + "を出力しました");
    }
    EXPECT_EQ(t.Lines(), expectedLines);
    // The log is compared in archive order, but the folder listing is compared by name, so only
    // the file names are sorted.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(t.dir.Files(), expectedFiles);

    for (std::size_t i = 0; i < 2; ++i) {
      const Bytes bmp = test::ReadFileBytes(t.dir / Name(entries[i].offset, "bmp"));
      EXPECT_EQ(BmpPixels(bmp, 33, 17), Opaque(PixelsOf(cf)));
    }
    for (std::size_t i = 2; i < 4; ++i) {
      const Bytes file = test::ReadFileBytes(t.dir / Name(entries[i].offset, cxExt));
      if (format == OutputBmp) {
        EXPECT_EQ(BmpPixels(file, 40, 9), PixelsOf(cx));
      } else {
        ASSERT_GE(file.size(), 8u);
        // Only the eight-byte PNG signature is compared; the CX pixels are checked in the BMP
        // round.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
                  (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
      }
    }
  }
}

// A broken stream ends the job with the decoder's message, after the
// pictures before it.
TEST(CfCxArchiveTest, BrokenStreamEndsTheJob) {
  const Image32 image = MakePicture(4, 4, Pictures()[3].fn);
  Bytes broken = EncodeCX(image);
  // Dropping one byte cuts the last op, so the decoder runs out of data before the picture is
  // full.
  broken.resize(broken.size() - 1);
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Stored(EncodeCF(image)), ImageEntrySpec::Stored(broken)});
  const auto entries = builder.Entries();
  test::TestJob t(OutputBmp);
  // The CF entry before the broken one must still be logged and keep its file, although the job as
  // a whole fails.
  EXPECT_EQ(t.Run(builder.Build(), "arch.dat"), JOB_FAILED);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{Name(entries[0].offset, "bmp") + "を出力しました",
                                                 "未対応の形式です（ReadCX）"}));
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{Name(entries[0].offset, "bmp")});
}

}  // namespace
}  // namespace qm
