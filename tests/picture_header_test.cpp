// The header steps: malformed headers refused with their reader's message,
// by the step and by the decoder alike; accepted headers give the layout the
// decoder works with; and `quillmoor list` reports the widths, heights and
// counts of the pictures a conversion writes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/job_error.h"
#include "base/utf8_path.h"
#include "codec/cb_format.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cf_cx_format.h"
#include "codec/cp_format.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoders.h"
#include "codec/messages.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/capture_sink.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Step = std::function<PictureLayout(EntryBytes)>;
using Decoder = std::function<std::uint32_t(EntryBytes, const ArchiveEntry&, ConvertJob&)>;

// A header of `size` zero bytes beginning with `tag`, with the given
// 16-bit and 32-bit fields set.
Bytes Header(const char* tag, std::size_t size,
             std::vector<std::pair<std::size_t, std::uint16_t>> u16,
             std::vector<std::pair<std::size_t, std::int32_t>> i32 = {}) {
  // The fields are stored with no bounds check, so each offset plus its width has to fit in
  // `size`. A header cut short therefore sets only the fields that still fit: the 11-byte CB sets
  // the one at 8 and leaves out the one at 10, which would need byte 11.
  Bytes b(size, 0);
  for (std::size_t i = 0; i < size && tag[i] != 0; ++i) b[i] = static_cast<std::uint8_t>(tag[i]);
  for (auto [at, v] : u16) StoreU16(b.data() + at, v);
  // The cast keeps the bit pattern, so a count or width of -1 is stored as four FF bytes.
  for (auto [at, v] : i32) StoreU32(b.data() + at, static_cast<std::uint32_t>(v));
  return b;
}

// Turns the outcome of a step into a string, so that a header accepted by mistake shows up as
// "(accepted)" against the expected message. Only a JobError is caught; another exception fails
// the test by itself.
std::string StepMessage(const Step& step, const Bytes& data) {
  try {
    step(data);
  } catch (const JobError& e) {
    return e.message();
  }
  return "(accepted)";
}

// One bad header with the step and the decoder that must both refuse it, and the one message
// expected from the two.
struct Refused {
  const char* what;
  Step step;
  Decoder decode;
  Bytes data;
  const char* message;
};

// Gives ReadCB the three-argument shape that Decoder holds, so it can stand in the table beside
// the other readers.
std::uint32_t DecodeCB(EntryBytes d, const ArchiveEntry& e, ConvertJob& j) {
  return ReadCB(d, e, j);
}

TEST(PictureHeaderTest, MalformedHeadersAreRefusedWithTheirReadersMessage) {
  // Apart from the bare or very short headers, a case mostly breaks one rule and keeps the rest
  // valid, so the message can be pinned to that rule. The palette case has 21 bytes: 16 of header
  // leave 5, while 2 entries of 3 bytes need 6. The CB of width 900 also lacks its 9 palette
  // entries and still expects the size message, which fixes the order of the checks: size first,
  // palette second.
  const Refused cases[] = {
      {"CF: empty", ReadCFHeader, ReadCF, {}, kMsgReadCF},
      {"CF: header of 15 bytes", ReadCFHeader, ReadCF, Header("CF", 15, {{8, 4}}), kMsgReadCF},
      {"CX: header of 12 bytes", ReadCXHeader, ReadCX, Header("CX", 12, {{8, 4}, {10, 4}}),
       kMsgReadCX},
      {"CB: no height", ReadCBHeader, DecodeCB, Header("CB", 11, {{8, 4}}), kMsgReadCB},
      {"CB: width 801", ReadCBHeader, DecodeCB, Header("CB", 16, {{8, 801}, {10, 1}}),
       kMsgReadCBSize},
      {"CB: height 601", ReadCBHeader, DecodeCB, Header("CB", 16, {{8, 1}, {10, 601}}),
       kMsgReadCBSize},
      {"CB: oversized with its palette missing too", ReadCBHeader, DecodeCB,
       Header("CB", 16, {{2, 9}, {8, 900}, {10, 1}}), kMsgReadCBSize},
      {"CB: header of 14 bytes", ReadCBHeader, DecodeCB, Header("CB", 14, {{8, 1}, {10, 1}}),
       kMsgReadCB},
      {"CB: palette of 2 entries in 5 bytes", ReadCBHeader, DecodeCB,
       Header("CB", 21, {{2, 2}, {8, 1}, {10, 1}}), kMsgReadCB},
      {"MC: no frame count", ReadMCHeader, ReadMC, Header("MC", 7, {}), kMsgReadMC},
      {"MC: frames but no 16-byte header", ReadMCHeader, ReadMC, Header("MC", 12, {}, {{4, 1}}),
       kMsgReadMC},
      {"CP: kind 3", ReadCPHeader, ReadCP, Header("CP", 24, {{2, 3}}, {{12, 1}, {16, 1}, {20, 1}}),
       kMsgReadCP},
      {"CP: kind 5", ReadCPHeader, ReadCP, Header("CP", 24, {{2, 5}}), kMsgReadCP},
      {"CP: no kind", ReadCPHeader, ReadCP, Header("CP", 3, {}), kMsgReadCP},
      {"CP: header of 23 bytes", ReadCPHeader, ReadCP, Header("CP", 23, {{2, 4}}), kMsgReadCP},
      {"CP: negative width", ReadCPHeader, ReadCP,
       Header("CP", 24, {{2, 4}}, {{12, -1}, {16, 1}, {20, 1}}), kMsgReadCP},
      {"CP: negative height", ReadCPHeader, ReadCP,
       Header("CP", 24, {{2, 4}}, {{12, 1}, {16, -2}, {20, 1}}), kMsgReadCP},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StepMessage(c.step, c.data), c.message);
    // A new job and sink for each case, so that pictures found in the sink can only come from this
    // header.
    test::TestJob t;
    test::CaptureSink sink;
    t.job.output = &sink;
    // Stays as it is unless the decoder throws, so a decoder that returns normally fails the
    // comparison below.
    std::string decoded = "(decoded)";
    try {
      c.decode(c.data, ArchiveEntry{0x40, static_cast<std::uint32_t>(c.data.size())}, t.job);
    } catch (const JobError& e) {
      decoded = e.message();
    }
    EXPECT_EQ(decoded, c.message);
    // The refusal has to come before the first picture reaches the output, not part of the way
    // through a set.
    EXPECT_TRUE(sink.saved.empty());
  }
}

// One good header and the layout expected from it. `dataAt` is where the header, and the palette
// if there is one, ends: 16 + 2 * 3 = 22 for the CB case.
struct Accepted {
  const char* what;
  Step step;
  Bytes data;
  std::int32_t width, height;
  std::uint32_t count;
  std::size_t bytesPerPixel, dataAt;
};

TEST(PictureHeaderTest, AcceptedHeadersGiveTheLayoutTheDecoderUses) {
  // The headers carry little or no pixel data, so the steps must not demand it: the CF of 65535 x
  // 3 is only 16 bytes long, and the MC of 8 bytes still gives a `dataAt` of 16, past its end.
  // Negative counts come out as 0. A pixel block has no count field; its count is the whole frames
  // that fit: (15 - 4) / (2 * 2) = 2, with 3 bytes over. A width of 0 has to give 0 frames, not a
  // division by zero.
  const Accepted cases[] = {
      {"CF", ReadCFHeader, Header("CF", 16, {{8, 65535}, {10, 3}}), 65535, 3, 1, 3, 16},
      {"CX", ReadCXHeader, Header("CX", 16, {{8, 7}, {10, 0}}), 7, 0, 1, 4, 16},
      {"CB at 800 x 600", ReadCBHeader, Header("CB", 22, {{2, 2}, {8, 800}, {10, 600}}), 800, 600,
       1, 1, 22},
      {"MC of no frames in 8 bytes", ReadMCHeader, Header("MC", 8, {}), 0, 0, 0, 0, 16},
      {"MC of a negative count", ReadMCHeader, Header("MC", 8, {}, {{4, -7}}), 0, 0, 0, 0, 16},
      {"MC of 3 frames", ReadMCHeader, Header("MC", 16, {}, {{4, 3}}), 0, 0, 3, 0, 16},
      {"CP", ReadCPHeader, Header("CP", 24, {{2, 4}}, {{12, 5}, {16, 6}, {20, 7}}), 5, 6, 7, 4, 24},
      // No pictures: the width and height are not looked at.
      {"CP of a negative count", ReadCPHeader,
       Header("CP", 24, {{2, 4}}, {{12, -1}, {16, -1}, {20, -3}}), -1, -1, 0, 4, 24},
      {"pixel block of 2 frames and 3 bytes more",
       [](EntryBytes d) { return ReadPixelBlockHeader(d); }, Header("", 15, {{0, 2}, {2, 2}}), 2, 2,
       2, 1, 4},
      {"pixel block of no pixels", [](EntryBytes d) { return ReadPixelBlockHeader(d); },
       Header("", 12, {{0, 0}, {2, 9}}), 0, 9, 0, 1, 4},
      {"pixel block without its header", [](EntryBytes d) { return ReadPixelBlockHeader(d); },
       Bytes{1, 0, 1}, 0, 0, 0, 1, 4},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal is not caught here, so it ends the whole test and not just this case.
    const PictureLayout l = c.step(c.data);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.count, c.count);
    EXPECT_EQ(l.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(l.dataAt, c.dataAt);
  }
}

// A picture of the given size, every pixel distinct enough that the
// encoders take several ops.
Image32 Picture(std::int32_t width, std::int32_t height) {
  Image32 image(width, height);
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    // 7 and 251 share no factor, so the byte values repeat only after 251 bytes, and neighbouring
    // bytes differ. Index 36 gives 252 % 251 = 1.
    image.pixels()[i] = static_cast<std::uint8_t>(i * 7 % 251);
  }
  return image;
}

// A value is empty where the listing has null, which is different from a listed 0.
struct ListedShape {
  std::optional<std::int64_t> width, height, count;
};

std::optional<std::int64_t> Field(const nlohmann::json& entry, const char* name) {
  // `at` throws when the key is absent, so a listing that drops a field fails the test instead of
  // passing for null.
  const nlohmann::json& v = entry.at(name);
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

// The JSON listing's shape of every entry, by offset.
std::map<std::uint32_t, ListedShape> ListShapes(const std::string& archivePath) {
  std::map<std::uint32_t, ListedShape> shapes;
  // Runs the real command-line program, so the test covers its printed output and not only the
  // header steps behind it. Output that is not JSON makes the parse below throw.
  const std::string out = test::RunProcess(test::CliProgram(), {"list", "--json", archivePath}).out;
  const nlohmann::json doc = nlohmann::json::parse(out);
  for (const nlohmann::json& entry : doc.at("archives").at(0).at("entries")) {
    // Keyed by offset: two entries listed at one offset would collapse into one, which the
    // caller's size check would show.
    shapes[entry.at("offset").get<std::uint32_t>()] = {
        Field(entry, "width"), Field(entry, "height"), Field(entry, "count")};
  }
  return shapes;
}

// Every picture kind with a header, converted and listed: each entry's
// pictures, as the conversion writes them, have the listed width and height,
// and there are as many as the listed count.
TEST(PictureHeaderTest, ListReportsTheSizesAndCountsTheDecodersUse) {
  const std::array<CbRgb, 2> palette = {CbRgb{1, 2, 3}, CbRgb{4, 5, 6}};
  // One palette index per pixel: 3 * 4 = 12 and 5 * 2 = 10. The two frames differ in size on
  // purpose of the check below, since no single width and height can describe that MC.
  const Bytes frame34(12, 1), frame52(10, 0);
  std::vector<Image32> set;
  for (int k = 0; k < 3; ++k) set.push_back(Picture(3, 2));
  ImageArchiveBuilder arch;
  arch.AddGroup({
      ImageEntrySpec::Stored(EncodeCF(Picture(5, 3))),
      ImageEntrySpec::Compressed(EncodeCX(Picture(2, 7))),
      ImageEntrySpec::Stored(MakeCP(3, 2, set)),
      ImageEntrySpec::Stored(
          EncodeMC({EncodeCB(3, 4, palette, frame34), EncodeCB(5, 2, palette, frame52)})),
      ImageEntrySpec::Stored(MakePixelBlock(4, 3, {Bytes(12, 1), Bytes(12, 0)}, Bytes(5, 2))),
      ImageEntrySpec::Stored(MakePalette(std::vector<std::array<std::uint8_t, 3>>(3))),
  });
  const std::vector<ArchiveEntry> entries = arch.Entries();
  // The checks at the end index into `entries` by position, so the number must be right before
  // going on.
  ASSERT_EQ(entries.size(), 6u);

  test::TestJob t;
  test::CaptureSink sink;
  t.job.output = &sink;
  ASSERT_EQ(t.Run(arch.Build(), "Arch1.dat"), JOB_DONE) << ::testing::PrintToString(t.Lines());
  std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> written;
  for (const auto& image : sink.saved) {
    // The first 8 characters of a saved name are the picture's number in hexadecimal, which ties
    // it back to its entry.
    written[static_cast<std::uint32_t>(std::stoul(image.name.substr(0, 8), nullptr, 16))] = {
        image.width, image.height};
  }

  // The listing reads the same archive file that the job was run on, so it has to come after Run
  // and while `t` still exists.
  const auto listed = ListShapes(PathToUtf8(t.inputs / "Arch1.dat"));
  ASSERT_EQ(listed.size(), entries.size());
  std::size_t pictures = 0;
  for (const ArchiveEntry& entry : entries) {
    SCOPED_TRACE(entry.offset);
    ASSERT_TRUE(listed.count(entry.offset));
    const ListedShape& shape = listed.at(entry.offset);
    if (!shape.width && !shape.count) continue;  // the palette
    // An entry with a width but no count holds a single picture.
    const std::int64_t count = shape.count.value_or(1);
    for (std::int64_t k = 0; k < count; ++k) {
      // Picture k of an entry is numbered with the entry's offset plus k, so a set of 3 takes the
      // offset and the two numbers after it.
      const auto number = entry.offset + static_cast<std::uint32_t>(k);
      // Has to stop the test here: `written[number]` below would otherwise insert a 0 x 0 entry
      // for a missing picture.
      ASSERT_TRUE(written.count(number)) << "picture " << k << " not written";
      // A set whose frames have their own sizes is listed with a count alone, so only the presence
      // of its pictures is checked. A listed width is taken to come with a height.
      if (shape.width) {
        EXPECT_EQ(written[number].first, *shape.width);
        EXPECT_EQ(written[number].second, *shape.height);
      }
    }
    pictures += static_cast<std::size_t>(count);
  }
  // The loop finds listed pictures that were not written; this total finds the reverse, pictures
  // written that no entry lists.
  EXPECT_EQ(pictures, sink.saved.size());
  // The shapes themselves, so that agreement is not agreement on nothing.
  EXPECT_EQ(listed.at(entries[0].offset).width, 5);
  EXPECT_EQ(listed.at(entries[1].offset).height, 7);
  EXPECT_EQ(listed.at(entries[2].offset).count, 3);
  EXPECT_EQ(listed.at(entries[3].offset).count, 2);
  // The block's 5 trailing bytes are fewer than the 4 * 3 = 12 of a frame, so they must not count
  // as a third one.
  EXPECT_EQ(listed.at(entries[4].offset).count, 2);
  EXPECT_EQ(sink.saved.size(), 1u + 1u + 3u + 2u + 2u);
}

}  // namespace
}  // namespace qm
