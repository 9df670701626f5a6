// CP image sets: names, order and pixels of the pictures, the kind check,
// counts and sizes that describe no picture, and sets that end early.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/job_error.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/test_support.h"

namespace qm {
namespace {

using test::BmpStorage;
using test::CaptureSink;
using test::ReadFileBytes;
using test::TestJob;

// A picture whose every byte differs from its neighbours and from the same
// byte of the other pictures of a set (seed), so a shifted, flipped or
// reordered copy shows.
Image32 Picture(std::int32_t width, std::int32_t height, std::uint8_t seed) {
  Image32 image(width, height);
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    // The product is cut to its low byte, so neighbours differ by 7 and the pattern repeats after
    // 256 bytes: with seed 40, bytes 0 to 3 are 40, 47, 54 and 61.
    image.pixels()[i] = static_cast<std::uint8_t>(seed + 7 * i);
  }
  return image;
}

// Copies the raw pixel bytes out, so the expected pixels can be compared with a sink's record or
// with BMP contents as plain vectors. A picture with no bytes gives an empty vector.
std::vector<std::uint8_t> Storage(const Image32& image) {
  return {image.pixels(), image.pixels() + image.byteSize()};
}

void PutI32(std::vector<std::uint8_t>& data, std::size_t at, std::int32_t value) {
  // Going through unsigned keeps the shifts well defined for negative values: -1 becomes FF FF FF
  // FF, lowest byte first. There is no bounds check, so `at + 4` must not pass the end of `data`.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Written(const std::string& name) { return name + "を出力しました"; }

// The message of the job error that `call` throws, or "" when none.
template <typename F>
std::string ErrorOf(F call) {
  // Just JobError is turned into text. Another exception type passes through and fails the test,
  // so a stray library exception cannot be taken for the expected refusal.
  try {
    call();
  } catch (const JobError& error) {
    return error.message();
  }
  return "";
}

TEST(CpDecoderTest, ThreePicturesBecomeThreeFilesInOrder) {
  const struct {
    std::int32_t format;
    bool compressed;
    const char* extension;
  } cases[] = {
      {OutputPng, false, ".png"},
      {OutputBmp, false, ".bmp"},
      {OutputPngForAlpha, false, ".png"},
      {OutputBmp, true, ".bmp"},
  };
  std::vector<Image32> pictures;
  // Seeds 0, 40 and 80 keep the three pictures apart, so a file holding the wrong picture of the
  // set fails the pixel comparison.
  for (std::uint8_t k = 0; k < 3; ++k)
    pictures.push_back(Picture(3, 2, static_cast<std::uint8_t>(40 * k)));
  const auto cp = MakeCP(3, 2, pictures);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.compressed ? " compressed" : " stored"));
    TestJob t(c.format);
    const auto entry = c.compressed ? ImageEntrySpec::Compressed(cp) : ImageEntrySpec::Stored(cp);
    ImageArchiveBuilder archive;
    // The entry's offset sets the first file number and each later picture adds one, hence
    // 00001000, 00001001 and 00001002 below.
    archive.AddGroupAt(0x1000, {entry});
    ASSERT_EQ(t.Run(archive.Build(), "Arch.dat"), JOB_DONE);
    const std::vector<std::string> names = {std::string("00001000") + c.extension,
                                            std::string("00001001") + c.extension,
                                            std::string("00001002") + c.extension};
    EXPECT_EQ(t.dir.Files(), names);
    EXPECT_EQ(t.Lines(),
              (std::vector<std::string>{Written(names[0]), Written(names[1]), Written(names[2])}));
    for (std::size_t k = 0; k < 3; ++k) {
      const auto file = ReadFileBytes(t.dir / names[k]);
      // BMP output is compared byte for byte with the source pixels. For the PNG formats just the
      // eight signature bytes are checked here; the pixels handed over for PNG are compared
      // through the sink in the next test.
      if (c.format == OutputBmp) {
        EXPECT_EQ(BmpStorage(file), Storage(pictures[k])) << names[k];
      } else {
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
      }
    }
  }
}

TEST(CpDecoderTest, PixelsAreCopiedAsStoredAndEachPictureIsSavedBeforeTheNext) {
  TestJob t(OutputPngForAlpha);
  // The sink gets the log so that it can note how many lines stood there at each save. The check
  // on linesBefore needs this.
  CaptureSink sink(&t.log);
  t.job.output = &sink;
  std::vector<Image32> pictures;
  pictures.push_back(Picture(2, 3, 1));
  pictures.push_back(Picture(2, 3, 2));
  // A pixel with alpha 64: blue 16, green 32, red 48 stay where they are.
  const std::uint8_t pixel[4] = {0x10, 0x20, 0x30, 0x40};
  // Row 2 starts at byte 16, as a row of two pixels takes 8 bytes, and the second pixel lies 4
  // further on. That is byte 20 of the storage, where the last check of this test looks.
  std::memcpy(pictures[1].row(2) + 4, pixel, 4);
  auto data = MakeCP(2, 3, pictures);
  // Bytes 4 to 11 carry no meaning.
  for (std::size_t i = 4; i < 12; ++i) data[i] = 0xFF;

  // The first number names the files, starting at 00000020; the second comes back unchanged as the
  // result.
  EXPECT_EQ(ReadCP(data, {0x20, 4321}, t.job), 4321u);
  ASSERT_EQ(sink.saved.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(sink.saved[k].kind, ImageFileKind::Png);
    EXPECT_EQ(sink.saved[k].width, 2);
    EXPECT_EQ(sink.saved[k].height, 3);
    EXPECT_EQ(sink.saved[k].pixels, Storage(pictures[k]));
    // Picture k is saved when exactly k lines are logged: the line of each earlier picture is
    // already out, and its own follows the save. Decoding the whole set before logging would break
    // this.
    EXPECT_EQ(sink.saved[k].linesBefore, k);
  }
  EXPECT_EQ(sink.saved[0].name, "00000020.png");
  EXPECT_EQ(sink.saved[1].name, "00000021.png");
  EXPECT_EQ(std::vector<std::uint8_t>(sink.saved[1].pixels.begin() + 20,
                                      sink.saved[1].pixels.begin() + 24),
            (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST(CpDecoderTest, NumbersWrapAtTheTopOfThe32BitRange) {
  TestJob t(OutputBmp);
  CaptureSink sink(&t.log);
  t.job.output = &sink;
  std::vector<Image32> pictures;
  pictures.push_back(Picture(1, 1, 0));
  pictures.push_back(Picture(1, 1, 1));
  // The second picture's number is 0xFFFFFFFF + 1, which must wrap to 0 and not grow to nine
  // digits.
  ReadCP(MakeCP(1, 1, pictures), {0xFFFFFFFF, 0}, t.job);
  ASSERT_EQ(sink.saved.size(), 2u);
  EXPECT_EQ(sink.saved[0].name, "ffffffff.bmp");
  EXPECT_EQ(sink.saved[1].name, "00000000.bmp");
}

TEST(CpDecoderTest, OnlyKind4IsRead) {
  std::vector<Image32> pictures;
  pictures.push_back(Picture(1, 1, 0));
  const auto good = MakeCP(1, 1, pictures);
  // 0x0400 is kind 4 in the wrong byte order.
  for (const std::uint16_t kind : {0, 3, 5, 0x0400, 0xFFFF}) {
    SCOPED_TRACE(kind);
    TestJob t;
    CaptureSink sink(&t.log);
    t.job.output = &sink;
    auto data = good;
    // The kind is 16 bits at byte 2, low byte first. 0x0400 is stored as 00 04, so a reader that
    // looks at one byte alone, or swaps them, is caught.
    data[2] = static_cast<std::uint8_t>(kind);
    data[3] = static_cast<std::uint8_t>(kind >> 8);
    EXPECT_EQ(ErrorOf([&] { ReadCP(data, {0, 0}, t.job); }), kMsgReadCP);
    EXPECT_TRUE(sink.saved.empty());
    // ReadCP reports by throwing and logs nothing itself. In a whole job the message does reach
    // the log, as the next test shows.
    EXPECT_TRUE(t.Lines().empty());
  }
}

TEST(CpDecoderTest, AnUnknownKindEndsTheJobAndEarlierFilesStay) {
  TestJob t(OutputPng);
  std::vector<Image32> pictures;
  pictures.push_back(Picture(2, 2, 9));
  auto bad = MakeCP(2, 2, pictures);
  // Changes the low byte of the kind from 4 to 3; the entry is otherwise the same as the good one
  // before it.
  bad[2] = 3;
  ImageArchiveBuilder archive;
  archive.AddGroupAt(0x40,
                     {ImageEntrySpec::Stored(MakeCP(2, 2, pictures)), ImageEntrySpec::Stored(bad)});
  ASSERT_EQ(t.Run(archive.Build(), "ARCH01.DAT"), JOB_FAILED);
  EXPECT_EQ(t.dir.Files(), std::vector<std::string>{"00000040.png"});
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{Written("00000040.png"), kMsgReadCP}));
}

TEST(CpDecoderTest, DataShorterThanTheHeaderAreRefused) {
  std::vector<Image32> none;
  const auto header = MakeCP(0, 0, none);
  ASSERT_EQ(header.size(), 24u);
  // Length 2 leaves just the letters, 3 cuts the kind in half, 4 ends right after the kind, and 23
  // lacks the last byte of the count.
  for (const std::size_t length :
       {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{23}}) {
    SCOPED_TRACE(length);
    TestJob t;
    CaptureSink sink(&t.log);
    t.job.output = &sink;
    // An exact-size copy, so a read past the end shows under the sanitizers.
    const std::vector<std::uint8_t> data(header.begin(),
                                         header.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(ErrorOf([&] { ReadCP(data, {0, 0}, t.job); }), kMsgReadCP);
    EXPECT_TRUE(sink.saved.empty());
  }
}

TEST(CpDecoderTest, CountOfZeroOrLessWritesNothingWhateverTheSize) {
  // The second row pairs an empty count with sizes that would be refused for a count of 1. The
  // count must therefore be looked at before the size, or these cases would throw.
  const struct {
    std::int32_t width, height, count;
  } cases[] = {
      {4, 4, 0},  {4, 4, -1},  {4, 4, INT32_MIN},
      {-1, 4, 0}, {4, -5, -3}, {0x7FFFFFFF, 0x7FFFFFFF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " count " +
                 std::to_string(c.count));
    TestJob t;
    CaptureSink sink(&t.log);
    t.job.output = &sink;
    auto data = MakeCP(c.width, c.height, {});
    PutI32(data, 20, c.count);
    EXPECT_EQ(ReadCP(data, {0x10, 99}, t.job), 99u);
    EXPECT_TRUE(sink.saved.empty());
    EXPECT_TRUE(t.Lines().empty());
  }
}

TEST(CpDecoderTest, SizesThatDescribeNoPictureAreRefused) {
  // A negative side gives the general message, a size over the limit its own. Each side's sign
  // matters, not just the product's: INT32_MIN x INT32_MIN x 4 is 2^64, which is 0 in 64 bits. The
  // 3 x 2 picture needs 24 bytes, one more than its limit of 23.
  const struct {
    std::int32_t width, height;
    std::size_t limit;
    const char* message;
  } cases[] = {
      {-1, 2, Limits{}.maxPictureBytes, kMsgReadCP},
      {2, -1, Limits{}.maxPictureBytes, kMsgReadCP},
      {INT32_MIN, INT32_MIN, Limits{}.maxPictureBytes, kMsgReadCP},
      {0x7FFFFFFF, 0x7FFFFFFF, Limits{}.maxPictureBytes, kMsgReadCPTooLarge},
      // 65536 x 65536 x 4 is 2^34: wraps to 0 in 32 bits.
      {65536, 65536, Limits{}.maxPictureBytes, kMsgReadCPTooLarge},
      {3, 2, 23, kMsgReadCPTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TestJob t;
    CaptureSink sink(&t.log);
    t.job.output = &sink;
    t.job.limits.maxPictureBytes = c.limit;
    auto data = MakeCP(c.width, c.height, {});
    // MakeCP wrote a count of 0, with which the size would not be refused at all.
    PutI32(data, 20, 1);
    // The 64 bytes are more than the 24 that the 3 x 2 case needs, so there the limit refuses it
    // and not a lack of data.
    data.resize(data.size() + 64, 0xAB);
    EXPECT_EQ(ErrorOf([&] { ReadCP(data, {0, 0}, t.job); }), c.message);
    EXPECT_TRUE(sink.saved.empty());
  }
}

TEST(CpDecoderTest, APictureExactlyAtTheLimitIsRead) {
  TestJob t;
  CaptureSink sink(&t.log);
  t.job.output = &sink;
  // 3 x 2 x 4 is 24, so the limit is inclusive. Together with the case of 23 above, this pins the
  // boundary from both sides.
  t.job.limits.maxPictureBytes = 24;
  std::vector<Image32> pictures;
  pictures.push_back(Picture(3, 2, 5));
  ReadCP(MakeCP(3, 2, pictures), {0, 0}, t.job);
  ASSERT_EQ(sink.saved.size(), 1u);
  EXPECT_EQ(sink.saved[0].pixels, Storage(pictures[0]));
}

TEST(CpDecoderTest, EmptyPicturesAreSavedUnderTheirOwnNumbersUpToACap) {
  // A picture with a zero side takes no data, so the length of the data cannot bound the loop. A
  // cap of 65536 does: the largest count stops there without an error.
  const struct {
    std::int32_t width, height, count;
    std::size_t saved;
  } cases[] = {
      {0, 0, 3, 3}, {5, 0, 2, 2}, {0, 7, 1, 1}, {0, 0, 65536, 65536}, {0, 0, 0x7FFFFFFF, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " count " +
                 std::to_string(c.count));
    TestJob t(OutputBmp);
    // 65536 lines: the sink does not copy the log for each.
    CaptureSink sink;
    t.job.output = &sink;
    auto data = MakeCP(c.width, c.height, {});
    PutI32(data, 20, c.count);
    ReadCP(data, {0x500, 0}, t.job);
    ASSERT_EQ(sink.saved.size(), c.saved);
    EXPECT_EQ(sink.saved.front().name, "00000500.bmp");
    EXPECT_EQ(sink.saved.front().width, c.width);
    EXPECT_EQ(sink.saved.front().height, c.height);
    EXPECT_TRUE(sink.saved.front().pixels.empty());
    char last[16];
    // With 65536 saved, the last number is 0x500 + 0xFFFF = 0x104FF, so the name is 000104ff.bmp.
    std::snprintf(last, sizeof last, "%08x.bmp", static_cast<unsigned>(0x500 + c.saved - 1));
    EXPECT_EQ(sink.saved.back().name, last);
    EXPECT_EQ(t.Lines().size(), c.saved);
  }
}

TEST(CpDecoderTest, ASetThatEndsEarlyWritesItsWholePicturesThenFails) {
  std::vector<Image32> pictures;
  for (std::uint8_t k = 0; k < 3; ++k) pictures.push_back(Picture(2, 2, k));
  const auto full = MakeCP(2, 2, pictures);
  // The full set is 24 + 3 x 16 = 72 bytes. Cutting 16 leaves exactly two pictures, cutting 17
  // leaves one and 15 bytes of the next, and cutting 48 leaves the bare header.
  const struct {
    std::size_t cut;     // bytes removed from the end
    std::int32_t count;  // the header's count, or 0 to keep 3
    std::size_t written;
  } cases[] = {
      {1, 0, 2},
      {16, 0, 2},
      {17, 0, 1},
      {48, 0, 0},
      // Far more pictures than data: only the data bound the loop.
      {0, 0x7FFFFFFF, 3},
      {0, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cut) + " cut, count " + std::to_string(c.count));
    TestJob t;
    CaptureSink sink(&t.log);
    t.job.output = &sink;
    std::vector<std::uint8_t> data(full.begin(), full.end() - static_cast<std::ptrdiff_t>(c.cut));
    if (c.count != 0) PutI32(data, 20, c.count);
    EXPECT_EQ(ErrorOf([&] { ReadCP(data, {0, 0}, t.job); }), kMsgReadCP);
    ASSERT_EQ(sink.saved.size(), c.written);
    // Pictures saved before the failure must be whole and in order; the partial one is never
    // handed to the sink.
    for (std::size_t k = 0; k < c.written; ++k)
      EXPECT_EQ(sink.saved[k].pixels, Storage(pictures[k]));
  }
}

TEST(CpDecoderTest, ATruncatedSetEndsTheJobAndKeepsItsWrittenPictures) {
  TestJob t(OutputBmp);
  std::vector<Image32> pictures;
  for (std::uint8_t k = 0; k < 3; ++k) pictures.push_back(Picture(2, 2, k));
  auto data = MakeCP(2, 2, pictures);
  data.erase(data.end() - 5, data.end());  // the third picture loses 5 of its 16 bytes
  ImageArchiveBuilder archive;
  archive.AddGroupAt(0x1000, {ImageEntrySpec::Stored(data)});
  ASSERT_EQ(t.Run(archive.Build(), "arch.bin"), JOB_FAILED);
  EXPECT_EQ(t.dir.Files(), (std::vector<std::string>{"00001000.bmp", "00001001.bmp"}));
  // The message of the failure comes last, after the lines of the two pictures that were written.
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{Written("00001000.bmp"), Written("00001001.bmp"),
                                                 kMsgReadCP}));
}

TEST(CpDecoderTest, MakeCPWritesTheHeaderAndRefusesMismatchedPictures) {
  std::vector<Image32> pictures;
  pictures.push_back(Picture(3, 1, 0));
  pictures.push_back(Picture(3, 1, 1));
  const auto data = MakeCP(3, 1, pictures);
  ASSERT_EQ(data.size(), 24u + 2 * 12);
  // Width is at byte 12, height at 16 and the count at 20, each four bytes with the lowest first.
  // The count is the number of pictures passed in.
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 24),
            (std::vector<std::uint8_t>{'C', 'P', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                       3,   0,   0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  // With no pictures, MakeCP accepts negative sides and writes them as they are (-2 is FE FF FF
  // FF). The tests of refused sizes rely on this to build their headers.
  const auto negative = MakeCP(-2, 5, {});
  EXPECT_EQ(std::vector<std::uint8_t>(negative.begin() + 12, negative.begin() + 16),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  std::vector<Image32> mixed;
  mixed.push_back(Picture(3, 1, 0));
  // 1 x 3 has the same 12 bytes as 3 x 1, so comparing byte sizes alone would let it through; the
  // sides must match.
  mixed.push_back(Picture(1, 3, 0));
  EXPECT_THROW(MakeCP(3, 1, mixed), std::invalid_argument);
  std::vector<Image32> invalid;
  // Here the picture's sides are those of the header, yet a picture with a negative side is
  // refused as well.
  invalid.emplace_back(-1, 1);
  EXPECT_THROW(MakeCP(-1, 1, invalid), std::invalid_argument);
}

}  // namespace
}  // namespace qm
