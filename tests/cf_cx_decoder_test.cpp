// CF and CX decoding: every op at its count limits, the end test, copies
// that overlap or would start before the buffer, streams that run out,
// row order, alpha, sizes and what is handed to SaveImage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/job_error.h"
#include "codec/decoder_state.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "image/save_image.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Selects decoder, header letter, stored pixel size and expected error text together, so that one
// case table can drive both ReadCF and ReadCX.
enum class Kind { CF, CX };

// Size of a pixel in the stored stream, not in the decoded picture, which has four bytes a pixel
// for both kinds. N, the byte count a stream must fill, is this times width times height: a 5 x 15
// CF picture has N = 225.
std::size_t PixelBytes(Kind kind) { return kind == Kind::CF ? 3 : 4; }

// An entry with the given stream; the bytes that are not interpreted hold
// 0xEE, which must make no difference.
Bytes Entry(Kind kind, std::uint16_t width, std::uint16_t height, const Bytes& stream) {
  // The header is 16 bytes: two letters, width at offset 8, height at offset 10, and the op stream
  // from offset 16. Both sizes go low byte first, so a width of 300 (0x012C) becomes 0x2C, 0x01.
  Bytes e = {'C',
             std::uint8_t(kind == Kind::CF ? 'F' : 'X'),
             0xEE,
             0xEE,
             0xEE,
             0xEE,
             0xEE,
             0xEE,
             std::uint8_t(width),
             std::uint8_t(width >> 8),
             std::uint8_t(height),
             std::uint8_t(height >> 8),
             0xEE,
             0xEE,
             0xEE,
             0xEE};
  e.insert(e.end(), stream.begin(), stream.end());
  return e;
}

// Used for expected bytes, where a repeat op or an overlapping copy must give the same pattern
// over and over.
Bytes Rep(const Bytes& pattern, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

// Each inner brace list becomes one Bytes, so {0x3F} is a single byte. A run needs parentheses
// instead: Bytes(65, 5) is 65 bytes of value 5.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Rising values make the bytes differ from each other, so a copy from a wrong distance shows in
// the result. Values wrap after 255.
Bytes Iota(std::uint8_t first, std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(first + i);
  return out;
}

// The Image32 that stored rows (bottom row first, packed pixels) describe.
Bytes TopDown(Kind kind, std::int32_t width, std::int32_t height, const Bytes& stored) {
  // Flips the rows and widens CF pixels to four bytes. For a CX picture of 1 x 2, y = 0 gives at =
  // (1 * 1 + 0) * 4 = 4, the second stored row. `stored` must hold all N bytes, as nothing here
  // checks its length.
  const std::size_t p = PixelBytes(kind);
  Bytes out;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t at =
          (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * p;
      out.insert(out.end(), stored.begin() + std::ptrdiff_t(at),
                 stored.begin() + std::ptrdiff_t(at + 3));
      // CF has no fourth byte: at + 3 would be the first byte of the next pixel, or past the end
      // for the last one.
      out.push_back(kind == Kind::CF ? 255 : stored[at + 3]);
    }
  }
  return out;
}

// Runs one decoder per Decode call with the log, the picture sink and the decoder state that the
// job points to. gtest builds a new fixture for each test, but within a test these collect the
// results of all calls, so loops that check sink.saved by index clear it first.
class CfCxDecoderTest : public testing::Test {
 protected:
  CfCxDecoderTest() {
    job.logList = &log;
    job.output = &sink;
    job.decoderState = &state;
    job.trace = nullptr;
    job.format = OutputPngForAlpha;
  }

  // Decodes and returns the job error's text, or "" when none was thrown.
  std::string Decode(Kind kind, const Bytes& data, ArchiveEntry entry = {0x1234, 77}) {
    // Only JobError is turned into text. Any other exception leaves Decode and fails the test.
    try {
      const std::uint32_t result =
          kind == Kind::CF ? ReadCF(data, entry, job) : ReadCX(data, entry, job);
      // The result must echo entry.size even where that differs from the length of `data`, as with
      // the default 77. This is an EXPECT because gtest's ASSERT macros cannot be used in a
      // function that returns a value.
      EXPECT_EQ(result, entry.size);
      return "";
    } catch (const JobError& e) {
      return e.message();
    }
  }

  static const char* FormatError(Kind kind) { return kind == Kind::CF ? kMsgReadCF : kMsgReadCX; }

  // The log, sink and state are declared before the job that holds their addresses, so they are
  // built before it and destroyed after it.
  test::CapturedLog log;
  test::CaptureSink sink;
  DecoderState state;
  ConvertJob job;
};

// One row of the op table. `stored` is in stream order, bottom row first; OpTable converts it with
// TopDown before comparing.
struct OpCase {
  const char* what;
  Kind kind;
  std::uint16_t width;
  std::uint16_t height;
  Bytes stream;
  Bytes stored;  // the expected N bytes of stored rows; unused when `fails`
  bool fails = false;
};

// Each case states the stream and the stored bytes it must give.
std::vector<OpCase> OpCases() {
  // Counts are stored less their minimum. A literal lead of 0x05 is followed by 5 + 1 = 6 bytes;
  // fill 0x40 writes 2 bytes and 0x7F writes 63 + 2 = 65. From 0x80 up, low bits of the lead
  // extend the next byte: 0x8F 0xFF is 4095 + 2 = 4097. Row copies 0x9, 0xA and 0xB add 1 to a
  // 12-bit count, so 0x90 0x08 copies 9 bytes.
  const Bytes abc = {1, 2, 3};
  const Bytes abcd = {1, 2, 3, 4};
  // Three distinct bytes, then zeros up to o = 4096, for a copy of the
  // largest byte distance.
  const Bytes farPrefix = {0x02, 'X', 'Y', 'Z', 0x8F, 0xFB, 0x00};
  // The long fill 0x8F 0xFB writes 4091 + 2 = 4093 zeros after the three literal bytes, which
  // makes 4096. A back-reference of distance 4096 then starts exactly at 'X', and one step less
  // would give 'Y' first.
  const Bytes farStored = Cat({{'X', 'Y', 'Z'}, Bytes(4093, 0)});
  // Back-references store distance - 1 in 12 bits and length - 1 in a byte, in pixels for 0xD and
  // in bytes for 0xE. So 0xE0 0x01 0x04 goes back 2 and writes 5, reading bytes it has just
  // written. Widths are picked so that N falls where the case needs it: 22 CF pixels are 66 bytes,
  // a fill of 65 and one literal. The trailing literal shows that the op before it ended at the
  // right place.
  return {
      // Each op kind.
      {"literal run", Kind::CF, 2, 1, {0x05, 1, 2, 3, 4, 5, 6}, Iota(1, 6)},
      {"literal run of 64, the longest", Kind::CX, 16, 1, Cat({{0x3F}, Iota(0, 64)}), Iota(0, 64)},
      {"literal ends inside a pixel, a fill goes on from there",
       Kind::CF,
       1,
       1,
       {0x00, 9, 0x40, 7},
       {9, 7, 7}},
      {"short fill of 65, the longest",
       Kind::CF,
       22,
       1,
       {0x7F, 5, 0x00, 6},
       Cat({Bytes(65, 5), {6}})},
      {"long fill of 2, the shortest", Kind::CF, 1, 1, {0x80, 0x00, 4, 0x00, 8}, {4, 4, 8}},
      {"long fill of 4097, the longest",
       Kind::CF,
       1366,
       1,
       {0x8F, 0xFF, 3, 0x00, 9},
       Cat({Bytes(4097, 3), {9}})},
      {"row copy one row up, longer than a row, repeats rows",
       Kind::CF,
       1,
       4,
       {0x02, 1, 2, 3, 0x90, 0x08},
       Rep(abc, 4)},
      {"row copy two rows up",
       Kind::CF,
       1,
       3,
       {0x05, 1, 2, 3, 4, 5, 6, 0xA0, 0x02},
       Cat({Iota(1, 6), abc})},
      {"row copy four rows up", Kind::CF, 1, 5, Cat({{0x0B}, Iota(1, 12), {0xB0, 0x02}}),
       Cat({Iota(1, 12), abc})},
      {"row copy of 4096 bytes, the longest",
       Kind::CX,
       1,
       1025,
       {0x03, 1, 2, 3, 4, 0x9F, 0xFF},
       Rep(abcd, 1025)},
      {"row copy: a row is 3 x width bytes in CF",
       Kind::CF,
       2,
       2,
       {0x05, 1, 2, 3, 4, 5, 6, 0x90, 0x05},
       Rep(Iota(1, 6), 2)},
      {"row copy: a row is 4 x width bytes in CX", Kind::CX, 2, 2,
       Cat({{0x07}, Iota(1, 8), {0x90, 0x07}}), Rep(Iota(1, 8), 2)},
      {"pixel repeat, twice at the least", Kind::CF, 2, 1, {0xC0, 0x00, 1, 2, 3}, Rep(abc, 2)},
      {"0xC7 with b1 = 0xFF repeats 2049 times (CF)",
       Kind::CF,
       2049,
       1,
       {0xC7, 0xFF, 1, 2, 3},
       Rep(abc, 2049)},
      {"0xC7 with b1 = 0xFF repeats 2049 times (CX)",
       Kind::CX,
       2049,
       1,
       {0xC7, 0xFF, 1, 2, 3, 4},
       Rep(abcd, 2049)},
      {"0xC8 with b1 = 0 writes its pair twice (CF)",
       Kind::CF,
       4,
       1,
       {0xC8, 0x00, 1, 2, 3, 4, 5, 6},
       Rep(Iota(1, 6), 2)},
      {"0xC8 with b1 = 0 writes its pair twice (CX)", Kind::CX, 4, 1,
       Cat({{0xC8, 0x00}, Iota(1, 8)}), Rep(Iota(1, 8), 2)},
      {"pixel back-reference of distance 1, length 256 (CF)",
       Kind::CF,
       257,
       1,
       {0x02, 1, 2, 3, 0xD0, 0x00, 0xFF},
       Rep(abc, 257)},
      {"pixel back-reference of distance 1, length 256 (CX)",
       Kind::CX,
       257,
       1,
       {0x03, 1, 2, 3, 4, 0xD0, 0x00, 0xFF},
       Rep(abcd, 257)},
      {"pixel back-reference of distance 2",
       Kind::CF,
       4,
       1,
       {0x05, 1, 2, 3, 4, 5, 6, 0xD0, 0x01, 0x01},
       Rep(Iota(1, 6), 2)},
      {"byte back-reference of distance 2 and length 5 writes ABABA",
       Kind::CF,
       3,
       1,
       {0x01, 'A', 'B', 0xE0, 0x01, 0x04, 0x01, 'x', 'y'},
       {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'x', 'y'}},
      {"0xEF is a byte back-reference, here of distance 4096", Kind::CF, 1367, 1,
       Cat({farPrefix, {0xEF, 0xFF, 0x02, 0x01, 'p', 'q'}}),
       Cat({farStored, {'X', 'Y', 'Z', 'p', 'q'}})},
      {"0xF0 is the format error",
       Kind::CF,
       1367,
       1,
       Cat({farPrefix, {0xF0, 0xFF, 0x02}}),
       {},
       true},
      {"0xFF is the format error (CX)", Kind::CX, 1, 1, {0xFF}, {}, true},
      {"a copy from the very start of the buffer",
       Kind::CF,
       1,
       2,
       {0x02, 1, 2, 3, 0xE0, 0x02, 0x02},
       Rep(abc, 2)},

      // The end test.
      {"an op that ends exactly at N; the 0xF0 after it is never read (CF)",
       Kind::CF,
       1,
       1,
       {0x02, 1, 2, 3, 0xF0},
       abc},
      {"an op that ends exactly at N; the 0xFF after it is never read (CX)",
       Kind::CX,
       1,
       1,
       {0x03, 1, 2, 3, 4, 0xFF, 0xFF},
       abcd},
      {"a fill past N keeps the first N bytes (CF)", Kind::CF, 1, 1, {0x7F, 5}, {5, 5, 5}},
      {"a fill past N and past the spare room (CX)", Kind::CX, 1, 1, {0x8F, 0xFF, 9}, Bytes(4, 9)},
      {"a copy into the spare room (CX)",
       Kind::CX,
       2,
       1,
       {0x03, 1, 2, 3, 4, 0xE0, 0x03, 0xFF},
       Rep(abcd, 2)},
      {"a row copy past the spare room (CX)",
       Kind::CX,
       1,
       2,
       {0x03, 1, 2, 3, 4, 0x9F, 0xFF},
       Rep(abcd, 2)},
      {"a pair repeat past the spare room (CX)", Kind::CX, 2, 1, Cat({{0xCF, 0xFF}, Iota(1, 8)}),
       Iota(1, 8)},
      {"a literal past N (CF)", Kind::CF, 1, 1, {0x04, 1, 2, 3, 4, 5}, abc},
      {"width 0: no op is read", Kind::CF, 0, 5, {0xF0}, {}},
      {"height 0: no op is read", Kind::CX, 7, 0, {}, {}},

      // Copies that would start before the buffer.
      {"row copy at the start", Kind::CF, 1, 2, {0x90, 0x00}, {}, true},
      {"row copy four rows up from the second row",
       Kind::CX,
       1,
       5,
       {0x03, 1, 2, 3, 4, 0xB0, 0x00},
       {},
       true},
      {"pixel back-reference one byte too far",
       Kind::CF,
       1,
       2,
       {0x01, 1, 2, 0xD0, 0x00, 0x00},
       {},
       true},
      {"byte back-reference at the start", Kind::CX, 1, 1, {0xE0, 0x00, 0x00}, {}, true},

      // Streams that run out.
      {"no ops at all", Kind::CF, 1, 1, {}, {}, true},
      {"stream ends before N", Kind::CF, 2, 1, {0x02, 1, 2, 3}, {}, true},
      {"literal run cut short", Kind::CF, 1, 1, {0x02, 1}, {}, true},
      {"long fill without its value", Kind::CX, 1, 1, {0x80, 0x02}, {}, true},
      {"pixel repeat cut inside its pixel", Kind::CF, 2, 1, {0xC0, 0x00, 1, 2}, {}, true},
      {"pixel-pair repeat cut inside its second pixel",
       Kind::CX,
       4,
       1,
       Cat({{0xC8, 0x00}, Iota(1, 7)}),
       {},
       true},
      {"back-reference without its length", Kind::CF, 2, 1, {0x02, 1, 2, 3, 0xD0, 0x00}, {}, true},
  };
}

// All cases share one job and one DecoderState, so a case also runs after the successes and
// failures of those above it.
TEST_F(CfCxDecoderTest, OpTable) {
  for (const auto& c : OpCases()) {
    SCOPED_TRACE(c.what);
    sink.saved.clear();
    const std::string error = Decode(c.kind, Entry(c.kind, c.width, c.height, c.stream));
    if (c.fails) {
      EXPECT_EQ(error, FormatError(c.kind));
      // A stream that fails midway must not hand over a partly filled picture.
      EXPECT_TRUE(sink.saved.empty());
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_EQ(sink.saved.size(), 1u);
    const auto& image = sink.saved[0];
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // Checks the table itself. It has to come before TopDown, which would read outside `stored` if
    // a case gave too few bytes.
    ASSERT_EQ(c.stored.size(), PixelBytes(c.kind) * c.width * c.height) << "case is wrong";
    EXPECT_EQ(image.pixels, TopDown(c.kind, c.width, c.height, c.stored));
  }
}

// The stream makes row A, then row B; B is the top row of the picture.
TEST_F(CfCxDecoderTest, FirstStoredRowIsTheBottomRow) {
  // Each 0x05 literal is exactly one CF row of two pixels, and each 0x03 one CX row of one pixel,
  // so rows and ops line up and only the row order is tested.
  ASSERT_EQ(Decode(Kind::CF, Entry(Kind::CF, 2, 2,
                                   {0x05, 1, 2, 3, 4, 5, 6,        // row A
                                    0x05, 7, 8, 9, 10, 11, 12})),  // row B
            "");
  ASSERT_EQ(Decode(Kind::CX, Entry(Kind::CX, 1, 2,
                                   {0x03, 1, 2, 3, 4,     // row A
                                    0x03, 5, 6, 7, 8})),  // row B
            "");
  ASSERT_EQ(sink.saved.size(), 2u);
  EXPECT_EQ(sink.saved[0].pixels,
            (Bytes{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(sink.saved[1].pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST_F(CfCxDecoderTest, AlphaIs255ForCfAndAsStoredForCx) {
  ASSERT_EQ(Decode(Kind::CF, Entry(Kind::CF, 2, 1, {0x44, 0})), "");  // six zero bytes
  // The 0x0B literal covers three CX pixels. The first has colour with alpha 0, which must come
  // out as stored and not be cleared to black.
  ASSERT_EQ(Decode(Kind::CX,
                   Entry(Kind::CX, 3, 1, {0x0B, 10, 20, 30, 0, 0, 0, 0, 0, 255, 255, 255, 0x80})),
            "");
  ASSERT_EQ(sink.saved.size(), 2u);
  EXPECT_EQ(sink.saved[0].pixels, (Bytes{0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(sink.saved[1].pixels, (Bytes{10, 20, 30, 0, 0, 0, 0, 0, 255, 255, 255, 0x80}));
}

// The image number is the entry's offset; CF has no alpha and CX has, which
// the file kind shows under each format.
TEST_F(CfCxDecoderTest, NumberAndFileKind) {
  const struct {
    std::int32_t format;
    ImageFileKind cf;
    ImageFileKind cx;
  } cases[] = {
      {OutputPng, ImageFileKind::Png, ImageFileKind::Png},
      {OutputBmp, ImageFileKind::Bmp, ImageFileKind::Bmp},
      {OutputPngForAlpha, ImageFileKind::Bmp, ImageFileKind::Png},
  };
  // The sizes given in the entries, 5 and 0xFFFFFFFF, match neither stream; the decoders only
  // return them. The streams are single fills of one pixel: 0x41 writes 3 bytes for CF and 0x42
  // writes 4 for CX.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    sink.saved.clear();
    job.format = static_cast<OutputFormat>(c.format);
    ASSERT_EQ(Decode(Kind::CF, Entry(Kind::CF, 1, 1, {0x41, 1}), {0xABCDEF01, 5}), "");
    ASSERT_EQ(Decode(Kind::CX, Entry(Kind::CX, 1, 1, {0x42, 1}), {0, 0xFFFFFFFF}), "");
    ASSERT_EQ(sink.saved.size(), 2u);
    EXPECT_EQ(sink.saved[0].name, ImageFileName(0xABCDEF01, c.cf));
    EXPECT_EQ(sink.saved[0].kind, c.cf);
    EXPECT_EQ(sink.saved[1].name, ImageFileName(0, c.cx));
    EXPECT_EQ(sink.saved[1].kind, c.cx);
  }
  const auto lines = log.Lines();
  // The log is not cleared between rounds as the sink is: three formats with two pictures each
  // give six lines, and the last two belong to OutputPngForAlpha, where the extensions differ.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "abcdef01.bmpを出力しました");
  EXPECT_EQ(lines[5], "00000000.pngを出力しました");
}

TEST_F(CfCxDecoderTest, EntryDataShorterThanTheHeader) {
  for (Kind kind : {Kind::CF, Kind::CX}) {
    Bytes data = Entry(kind, 0, 0, {});
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(Decode(kind, data), "");  // a 0 x 0 picture needs no stream
    // The cuts leave nothing, the letters alone, half of the width, half of the height, and one
    // byte less than the header. At 15 both sizes are complete, yet the entry must still be
    // refused.
    for (std::size_t n : {0u, 2u, 9u, 11u, 15u}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Decode(kind, Bytes(data.begin(), data.begin() + std::ptrdiff_t(n))),
                FormatError(kind));
    }
  }
  // One picture per kind, both from the full header; none of the cut entries may add one.
  EXPECT_EQ(sink.saved.size(), 2u);
}

// An empty picture is handed over, and written as a BMP of its header alone.
TEST_F(CfCxDecoderTest, EmptyPictureIsWritten) {
  test::TempDir dir;
  job.output = nullptr;  // straight into the destination folder
  job.dstDir = dir.path().string();
  job.format = OutputBmp;
  ASSERT_EQ(Decode(Kind::CF, Entry(Kind::CF, 0, 300, {0xF0}), {0x10, 1}), "");
  ASSERT_EQ(Decode(Kind::CX, Entry(Kind::CX, 300, 0, {}), {0x20, 1}), "");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"00000010.bmp", "00000020.bmp"}));
  const Bytes bmp = test::ReadFileBytes(dir / "00000010.bmp");
  // A BMP has a 14-byte file header and a 40-byte info header, so 54 bytes mean no pixel data.
  // Offset 2 holds the low byte of the file size field, which must agree.
  ASSERT_EQ(bmp.size(), 54u);
  EXPECT_EQ(bmp[2], 54);
}

TEST_F(CfCxDecoderTest, PicturesAboveTheLimitAreRefused) {
  EXPECT_EQ(Decode(Kind::CF, Entry(Kind::CF, 65535, 65535, {})), kMsgReadCFTooLarge);
  EXPECT_EQ(Decode(Kind::CX, Entry(Kind::CX, 65535, 65535, {})), kMsgReadCXTooLarge);

  // The CF buffer takes 3 bytes a pixel, its picture 4; both must fit. The
  // CX buffer has 256 bytes of room after the picture.
  job.limits.maxPictureBytes = 300;
  const struct {
    Kind kind;
    std::uint16_t width, height;
    bool fits;
  } cases[] = {
      {Kind::CF, 5, 15, true},   // buffer 225, picture 300
      {Kind::CF, 5, 16, false},  // buffer 240, picture 320
      {Kind::CX, 2, 5, true},    // buffer 40 + 256
      {Kind::CX, 2, 6, false},   // buffer 48 + 256
      {Kind::CX, 65535, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // One fill of 4097 bytes is more than N for each case that fits, so none of those can fail for
    // want of data.
    const Bytes fill = {0x8F, 0xFF, 0};
    const std::string error = Decode(c.kind, Entry(c.kind, c.width, c.height, fill));
    EXPECT_EQ(error, c.fits ? "" : (c.kind == Kind::CF ? kMsgReadCFTooLarge : kMsgReadCXTooLarge));
  }
}

// Whatever the stream holds, the decoder ends with a picture or its format
// error, and reads and writes only inside its buffers (the sanitizer build
// watches the latter).
TEST_F(CfCxDecoderTest, RandomStreamsEndCleanly) {
  // A fixed seed gives the same byte sequence on every run, so a failure can be repeated. The byte
  // is taken from bits 16 to 23 because the low bits of such a generator repeat after short
  // periods.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return std::uint8_t(seed >> 16);
  };
  int pictures = 0;
  for (int round = 0; round < 2000; ++round) {
    const Kind kind = round % 2 ? Kind::CX : Kind::CF;
    // Between 1 and 256 bytes, so the stream is never empty.
    Bytes stream(std::size_t(next()) + 1);
    for (auto& b : stream) {
      b = next();
      // As a lead byte, 0xF0 to 0xFF would end the stream with the format error. Clearing the top
      // bit makes it 0x70 to 0x7F, a short fill of 50 to 65 bytes.
      if (b >= 0xF0) b &= 0x7F;  // keep most streams going
    }
    const std::string error = Decode(kind, Entry(kind, next() % 9, next() % 9, stream));
    if (error.empty()) {
      ++pictures;
    } else {
      EXPECT_EQ(error, FormatError(kind));
    }
  }
  // Ties the two outcomes together: an empty error means exactly one saved picture, and a failed
  // round saves none.
  EXPECT_EQ(sink.saved.size(), std::size_t(pictures));
  // Guards the test itself, which would prove little if nearly all streams ended in the error.
  EXPECT_GT(pictures, 100);
}

}  // namespace
}  // namespace qm
