/*
 * Builds starting inputs for the fuzz harnesses in memory, by passing synthetic pictures, palettes
 * and index maps through encoders and archive builders. MakeSeeds picks the recipe by harness
 * name; ArchInput packs a built archive into the layout the archive harnesses take, and
 * LayoutInput wraps that once more with replacement files. The stress inputs are made apart from
 * these: ZeroStream deflates a long run of zeros for the two bomb functions, and the Huge
 * functions claim sizes far beyond their data. Some recipes pick helper results by position, so
 * reordering a helper's list changes other seeds.
 */
#include "seeds.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "archive/image_index.h"
#include "base/bytes.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "harness.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"
#include "support/picture_builder.h"

namespace qm::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters only, with no terminating zero, so the result can serve as a file's
// leading bytes.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A picture with flat areas, repeats and noise, so the encoders use every
// kind of op.
Image32 TestPicture(int width, int height, bool alpha) {
  Image32 image(width, height);
  // A fixed start value makes the noise the same on each run.
  std::uint32_t noise = 0x12345678u;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      // Stepped for flat pixels too, so a pixel's noise depends only on its position in the scan.
      // The unsigned product wraps, which is well defined.
      noise = noise * 1103515245u + 12345u;
      // Cells of 4x3 pixels, of which each third one along a row is flat. At y = 0, x = 0 to 3 is
      // flat, x = 4 to 11 is not, and x = 12 is flat again.
      const bool flat = (x / 4 + y / 3) % 3 == 0;
      p[0] = flat ? 10 : static_cast<std::uint8_t>(x * 7);
      p[1] = flat ? 20 : static_cast<std::uint8_t>(y * 5);
      p[2] = flat ? 30 : static_cast<std::uint8_t>(noise >> 24);
      // Starts at 0 in the top left corner and wraps: x + y = 28 gives 252, and 29 gives 261,
      // stored as 5.
      p[3] = alpha ? static_cast<std::uint8_t>((x + y) * 9) : 255;
    }
  }
  return image;
}

std::vector<Bytes> CFEntries(bool cx) {
  std::vector<Bytes> out;
  // ArchSeeds picks from this list by position: 0 is the 1x1 picture, 1 the 7x5 and 2 the 32x16.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {32, 16}, {3, 40}}) {
    const Image32 picture = TestPicture(w, h, cx);
    out.push_back(cx ? EncodeCX(picture) : EncodeCF(picture));
  }
  return out;
}

std::vector<CbRgb> TestPalette(std::size_t n) {
  std::vector<CbRgb> palette(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The second component wraps past 255 (i = 86 gives 258, stored as 2), while the first and
    // third stay distinct for up to 256 colours.
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                  static_cast<std::uint8_t>(255 - i)};
  }
  return palette;
}

Bytes TestIndices(int width, int height, int colours) {
  Bytes indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Cells 5 wide and 2 high, numbered below the colour count. With 4 colours, x = 12 and y = 5
      // gives (2 + 2) % 4 = 0.
      const int v = (x / 5 + y / 2) % colours;
      // Some transparent pixels, which keep the canvas beneath.
      indices[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>((x + y) % 11 == 0 ? 255 : v);
    }
  }
  return indices;
}

std::vector<Bytes> CBBlocks() {
  std::vector<Bytes> out;
  // Users pick these by position as well: ArchSeeds takes 0 and 1, the mc seeds 0, 1 and 3, so the
  // 800x600 block stays out of the combined entries.
  for (auto [w, h, n] : {std::tuple{4, 3, 4}, {40, 30, 16}, {800, 600, 2}, {17, 9, 200}}) {
    out.push_back(EncodeCB(w, h, TestPalette(n), TestIndices(w, h, n)));
  }
  return out;
}

Bytes MCEntry(const std::vector<Bytes>& blocks) { return EncodeMC(blocks); }

std::vector<Bytes> CPEntries() {
  std::vector<Bytes> out;
  std::vector<Image32> two;
  two.push_back(TestPicture(2, 2, true));
  two.push_back(TestPicture(2, 2, true));
  out.push_back(MakeCP(2, 2, two));
  std::vector<Image32> one;
  one.push_back(TestPicture(5, 3, true));
  out.push_back(MakeCP(5, 3, one));
  // The last two hold no pictures, one with a zero size and one with a negative width. ArchSeeds
  // uses only the first entry of this list.
  out.push_back(MakeCP(0, 0, {}));
  out.push_back(MakeCP(-1, 4, {}));
  return out;
}

Bytes PixelBlock(std::uint16_t w, std::uint16_t h, int frames) {
  std::vector<Bytes> f;
  for (int k = 0; k < frames; ++k) {
    Bytes frame = TestIndices(w, h, 256);
    // Makes the frames differ, and wraps: the 255 from TestIndices becomes 0 in the first frame
    // and 1 in the second.
    for (auto& b : frame) b = static_cast<std::uint8_t>(b + k + 1);
    f.push_back(std::move(frame));
  }
  return MakePixelBlock(w, h, f, std::array<std::uint8_t, 1>{7});
}

Bytes Palette() {
  std::vector<std::array<std::uint8_t, 3>> bgr(200);
  for (std::size_t i = 0; i < bgr.size(); ++i) {
    // The middle component wraps from i = 128 on, where 256 is stored as 0; the first one still
    // tells the 200 colours apart.
    bgr[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), 9};
  }
  return MakePalette(bgr);
}

void PutU16(Bytes& out, std::size_t value) {
  // Keeps the low 16 bits only: 65536 would be written as 0. Callers that pass a length must stay
  // below that, or the length no longer matches the bytes that follow.
  ByteWriter(out).U16(static_cast<std::uint16_t>(value));
}

Bytes IndexedInput(const Bytes& block, const Bytes& palette) {
  Bytes out;
  // Only the block carries a length; the palette is whatever remains after it.
  PutU16(out, block.size());
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

Bytes Voice(bool withBare) {
  VoiceArchiveBuilder b;
  Bytes ogg = Text("OggS");
  // Pads the four signature bytes with a constant to a fixed length, so the clip has a
  // recognisable start but no real audio behind it.
  ogg.resize(40, 1);
  Bytes wav = Text("RIFF");
  wav.resize(30, 2);
  b.AddClip(std::move(ogg));
  b.AddClip(std::move(wav));
  b.AddClip(Text("plain clip"));
  if (withBare) {
    b.AddRecord(2, 12);            // overlaps the table
    b.AddRecord(0xFFFFFF00u, 16);  // past the end
  }
  b.SetFiller(0xDEADBEEF);
  return b.Build().Flatten();
}

// The builder's archive in the harness's split layout: the entry bytes from
// position 0, then the index read back from where the builder put it.
Bytes ArchInput(const ImageArchiveBuilder& builder, std::uint8_t placement, bool abortFirst) {
  // The archive is built for the first index position whatever the placement says, because the
  // index is read back from kIndexPosition1 below. The placement only travels along as the first
  // byte of the input.
  const SparseBytes sparse = builder.Build(IndexPlacement::First);
  MemorySource source = sparse.ToSource();
  // With no entries the section is still 16 bytes long, the position where the first entry would
  // begin.
  std::uint64_t entriesEnd = 16;
  for (const ArchiveEntry& e : builder.Entries()) {
    // The size is tested as a signed number, so a zero size or one of 0x80000000 and up does not
    // stretch the section.
    if (static_cast<std::int32_t>(e.size) > 0) {
      // A 4-byte compression word precedes each body: offset 16 and size 10 end at 30. The sum is
      // taken in 64 bits so that a large offset cannot wrap.
      entriesEnd = std::max<std::uint64_t>(entriesEnd, std::uint64_t{e.offset} + 4 + e.size);
    }
  }
  Bytes entries(entriesEnd);
  source.ReadAt(0, entries);
  // Takes everything from the index position to the end of the archive, which relies on the index
  // being the last thing there.
  Bytes index(source.Size() - kIndexPosition1);
  source.ReadAt(kIndexPosition1, index);

  // Four leading bytes, then the length of the entries with its low byte first: 300 becomes 0x2C,
  // 1, 0, 0. The index has no length and runs to the end. MakeSeeds later overwrites the third
  // byte for arch_threads.
  Bytes out{placement, static_cast<std::uint8_t>(abortFirst ? 1 : 0), 0, 0};
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(entries.size() >> shift));
  }
  out.insert(out.end(), entries.begin(), entries.end());
  out.insert(out.end(), index.begin(), index.end());
  return out;
}

std::vector<Seed> ArchSeeds() {
  const auto cf = CFEntries(false);
  const auto cx = CFEntries(true);
  const auto cb = CBBlocks();
  const auto cp = CPEntries();

  ImageArchiveBuilder mixed;
  mixed.AddGroup({ImageEntrySpec::Stored(cf[1]), ImageEntrySpec::Compressed(cx[2]),
                  ImageEntrySpec::Stored(Text("raw data that is no picture"))});
  mixed.AddGroup({ImageEntrySpec::Compressed(MCEntry({cb[0], cb[1]}), 0xFFFFFFFFu),
                  ImageEntrySpec::Stored(cp[0])});
  mixed.AddGroup({ImageEntrySpec::Stored(PixelBlock(6, 4, 2)), ImageEntrySpec::Stored(Palette())});
  // A bare group record with a negative second field and no entries behind it.
  mixed.AddRawGroup(IndexGroup{0x10, -3}, {});

  ImageArchiveBuilder small;
  // The second entry is empty, so it adds nothing to the section length in ArchInput.
  small.AddGroup({ImageEntrySpec::Stored(cf[0]), ImageEntrySpec::Stored({})});

  ImageArchiveBuilder empty;

  std::vector<Seed> out;
  // The mixed seeds share one archive and differ only in the first two bytes.
  out.push_back({"mixed-first", ArchInput(mixed, 1, false)});
  out.push_back({"mixed-second", ArchInput(mixed, 2, false)});
  out.push_back({"mixed-abort", ArchInput(mixed, 1, true)});
  out.push_back({"small", ArchInput(small, 1, false)});
  out.push_back({"empty", ArchInput(empty, 1, false)});
  return out;
}

// A picture's header for the writer harness, then its pixel bytes.
Bytes WriterInput(std::uint8_t mode, std::uint16_t width, std::uint16_t height, std::uint16_t room,
                  const Bytes& pixels) {
  // The braces make one byte with the value of mode; parentheses would make that many zero bytes.
  Bytes out{mode};
  PutU16(out, width);
  PutU16(out, height);
  PutU16(out, room);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::vector<Seed> WriterSeeds() {
  const Image32 picture = TestPicture(7, 5, true);
  // 7 x 5 x 4 = 140 bytes, shared by all but the empty seed. The larger pictures therefore come
  // with fewer bytes than their size needs: 300x2 would take 2400.
  const Bytes noise(picture.pixels(), picture.pixels() + picture.byteSize());
  // The low bit of the mode is clear in the png seeds and set in the bmp ones, with the other
  // value shifted above it: 6 << 1 is 12. Only the two short-file seeds give a room other than 0.
  return {{"png-7x5", WriterInput(6 << 1, 7, 5, 0, noise)},
          {"bmp-7x5", WriterInput(1, 7, 5, 0, noise)},
          {"png-level9-wide", WriterInput(9 << 1, 300, 2, 0, noise)},
          {"bmp-tall", WriterInput(1, 1, 200, 0, noise)},
          {"bmp-empty", WriterInput(1, 0, 3, 0, {})},
          {"png-short-file", WriterInput(32, 16, 16, 100, noise)},
          {"bmp-short-file", WriterInput(33, 4, 4, 117, noise)}};
}

std::vector<Seed> Numbered(const std::vector<Bytes>& inputs) {
  std::vector<Seed> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The name is the position, so an input inserted in the middle renames those after it.
    out.push_back({"seed-" + std::to_string(i), inputs[i]});
  }
  return out;
}

// PNGs of every colour type and depth, and BMPs of every kind the
// replacement reader takes, of one small picture.
std::vector<Seed> PictureFileSeeds() {
  std::vector<Seed> out;
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  struct Type {
    const char* name;
    int colourType, channels;
    std::vector<int> depths;
  };
  const Type types[] = {{"grey", 0, 1, {1, 2, 4, 8, 16}},
                        {"rgb", 2, 3, {8, 16}},
                        {"palette", 3, 1, {1, 2, 4, 8}},
                        {"grey-alpha", 4, 2, {8, 16}},
                        {"rgba", 6, 4, {8, 16}}};
  for (const Type& t : types) {
    for (const int depth : t.depths) {
      for (const bool interlace : {false, true}) {
        // Interlacing is tried at depth 8 only, a depth that each type has: 15 plain files and 5
        // interlaced ones.
        if (interlace && depth != 8) continue;
        PngSpec spec{kWidth, kHeight, t.colourType, depth, interlace, {}, {}};
        if (t.colourType == 3) {
          // A full palette of 2^depth colours, so that no index the row bytes can form lies past
          // its end.
          for (int i = 0; i < 1 << depth; ++i) {
            spec.palette.push_back(
                {static_cast<std::uint8_t>(i * 7), 90, static_cast<std::uint8_t>(255 - i)});
          }
          // The first colour is fully transparent and the second about half; PNG treats colours
          // without a value here as opaque.
          spec.trns = {0, 128};
        }
        // Rounds up to whole bytes: 5 grey pixels of 1 bit need 1 byte, of 2 bits (10 bits) 2
        // bytes, and 5 rgb pixels of 16 bits need 30.
        const std::size_t rowBytes = (kWidth * t.channels * depth + 7) / 8;
        std::vector<std::vector<std::uint8_t>> rows(kHeight, Bytes(rowBytes));
        for (std::uint32_t y = 0; y < kHeight; ++y) {
          for (std::size_t x = 0; x < rowBytes; ++x) {
            rows[y][x] = static_cast<std::uint8_t>(x * 37 + y * 11);
          }
        }
        out.push_back({std::string("png-") + t.name + "-" + std::to_string(depth) +
                           (interlace ? "-interlaced" : ""),
                       BuildPng(spec, rows)});
      }
    }
  }
  // The names must follow the order of BmpKind, since the same number picks both. A kind added
  // without a name would leave a null pointer here, which the string below cannot append.
  const char* const kinds[kBmpKinds] = {"plain32",  "plain32-padding",
                                        "plain24",  "topdown24",
                                        "plain16",  "565",
                                        "v5-alpha", "alpha-bitfields",
                                        "palette8", "palette4",
                                        "palette1", "core-palette8",
                                        "rle8",     "rle4"};
  const Image32 picture = TestPicture(7, 5, true);
  for (int k = 0; k < kBmpKinds; ++k) {
    out.push_back({std::string("bmp-") + kinds[k], BmpOf(picture, static_cast<BmpKind>(k))});
  }
  return out;
}

// The pack layout harness's input: flags, the archive, and replacement
// files as (which file, how it is made, bytes).
struct LayoutFile {
  std::uint8_t which, how;
  Bytes bytes;
};
// Bits 0 and 1 hold the mode, bits 2 to 6 the kind plus one, and bit 7 the name flag. Kind 0 with
// mode 1 gives 5; kAsPng, which is 1, has the same mode and no kind.
constexpr std::uint8_t How(int bmpKind, int mode, bool bmpName = false) {
  return static_cast<std::uint8_t>((bmpKind + 1) << 2 | mode | (bmpName ? 0x80 : 0));
}
constexpr std::uint8_t kAsPng = 1;  // the original with edits, saved as PNG

Bytes LayoutInput(std::uint8_t flags, const Bytes& archive, const std::vector<LayoutFile>& files) {
  // The file count takes one byte and each length two, so there may be at most 255 files, and the
  // archive and each file must stay below 65536 bytes.
  Bytes out{flags, static_cast<std::uint8_t>(files.size())};
  PutU16(out, archive.size());
  out.insert(out.end(), archive.begin(), archive.end());
  for (const LayoutFile& f : files) {
    out.push_back(f.which);
    out.push_back(f.how);
    PutU16(out, f.bytes.size());
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  }
  return out;
}

std::vector<Seed> PackLayoutSeeds() {
  std::vector<Image32> set;
  set.push_back(TestPicture(3, 3, true));
  set.push_back(TestPicture(3, 3, true));
  // Every kind of entry, a second group after a gap, compressed entries.
  ImageArchiveBuilder every;
  every.AddGroup({ImageEntrySpec::Stored(EncodeCF(TestPicture(7, 5, false))),
                  ImageEntrySpec::Compressed(EncodeCX(TestPicture(9, 4, true))),
                  ImageEntrySpec::Stored(Text("raw entry bytes")),
                  ImageEntrySpec::Stored(MakeCP(3, 3, set))});
  // A copy taken before the second group is added, so its last element is still the end of the
  // first group. That entry ends at offset + 4 + size, and the next group starts 32 bytes later:
  // offset 100 and size 50 give 186.
  const std::vector<ArchiveEntry> first = every.Entries();
  every.AddGroupAt(
      first.back().offset + first.back().size + 4 + 32,
      {ImageEntrySpec::Compressed(
           EncodeMC({EncodeCB(10, 6, TestPalette(8), TestIndices(10, 6, 8))})),
       ImageEntrySpec::Stored(PixelBlock(4, 3, 1)), ImageEntrySpec::Stored(Palette())});
  // Pictures only, read from the second index position, one entry with an
  // unusual compression word.
  ImageArchiveBuilder second;
  second.AddGroup({ImageEntrySpec::Compressed(EncodeCF(TestPicture(6, 6, false)), 0xFFFFFFFFu),
                   ImageEntrySpec::Stored(EncodeCX(TestPicture(4, 7, true)))});
  // These are complete ArchInput results, with their own leading bytes, nested inside the layout
  // input.
  const Bytes a = ArchInput(every, 1, false);
  const Bytes b = ArchInput(second, 2, false);
  const Bytes edit = {5, 0, 0x77, 9, 0, 0x10};
  // The same 6x6 size as the first picture in the second archive; the resize seed puts a 5x6 one
  // there instead.
  const Bytes whole = BmpOf(TestPicture(6, 6, false), BmpKind::Plain24);
  return {
      {"edit-png", LayoutInput(0, a, {{0, kAsPng, edit}})},
      {"editor-bmps", LayoutInput(0, a,
                                  {{0, How(int(BmpKind::Plain32Padding), 1, true), edit},
                                   {1, How(int(BmpKind::Rle8), 1), edit},
                                   {2, How(int(BmpKind::V5Alpha), 1), edit},
                                   {3, How(int(BmpKind::Palette4), 1), edit},
                                   {4, 1, Text("appended")}})},
      {"second-position",
       LayoutInput(4, b, {{0, 0, whole}, {1, How(int(BmpKind::Rle4), 1), edit}})},
      {"cut-and-skip",
       LayoutInput(2, b, {{0, How(int(BmpKind::Plain24), 3), Bytes(40, 1)}, {1, kAsPng, edit}})},
      {"resize", LayoutInput(1, b, {{0, 0, BmpOf(TestPicture(5, 6, false), BmpKind::Rle8)}})},
  };
}

ImageArchiveBuilder BombBuilder(const std::vector<std::uint8_t>& stream) {
  ImageArchiveBuilder builder;
  // Stored as given; the compression word is set afterwards, so the body is
  // the ready-made stream.
  builder.AddGroup({ImageEntrySpec::Stored(stream)});
  return builder;
}

}  // namespace

// Feeds the zeros in pieces of 1 MiB and keeps only the deflated output, so memory does not grow
// to the inflated size. For 0 bytes the outer loop still runs once and ends the stream properly.
std::vector<std::uint8_t> ZeroStream(std::uint64_t bytes) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
  std::uint64_t left = bytes;
  int flush = Z_NO_FLUSH;
  do {
    // The minimum is taken in 64 bits before narrowing, so 4 GiB does not turn into 0 where size_t
    // has 32 bits.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    // The last piece must carry Z_FINISH, or the stream would lack its end. 2.5 MiB goes in as 1,
    // 1 and 0.5 MiB, and only the third finishes.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    // A full output chunk means deflate may hold more, so it is called again with the same flush
    // value; space left over means this piece is done.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::vector<std::uint8_t> ArchBombInput(std::uint64_t inflated) {
  const ImageArchiveBuilder builder = BombBuilder(ZeroStream(inflated));
  std::vector<std::uint8_t> input = ArchInput(builder, 1, false);
  // The entry's compression word sits at position 16 of the archive, which
  // is input byte 4 + 16.
  input[kArchHeaderBytes + 16] = 1;
  return input;
}

bool WriteArchBomb(std::uint64_t inflated, const std::string& path) {
  const ImageArchiveBuilder builder = BombBuilder(ZeroStream(inflated));
  SparseBytes archive = builder.Build(IndexPlacement::First);
  // Marks the entry as compressed after the build, at the offset the builder reports, so the entry
  // list must not be empty.
  archive.PutU32(builder.Entries().front().offset, 1);
  return archive.WriteTo(path);
}

bool WriteArchive(const std::vector<std::vector<std::uint8_t>>& entries, const std::string& path) {
  std::vector<ImageEntrySpec> specs;
  for (const auto& e : entries) specs.push_back(ImageEntrySpec::Stored(e));
  ImageArchiveBuilder builder;
  // All entries go into one group and are stored uncompressed.
  builder.AddGroup(std::move(specs));
  return builder.Build(IndexPlacement::First).WriteTo(path);
}

std::vector<std::uint8_t> HugeCF() {
  Bytes out = Text("CF");
  // Zero padding puts the two sizes at positions 8 and 10 and the data at 16, 24 bytes in all. At
  // 4 bytes a pixel, 65535x65535 would need 17179344900 bytes.
  out.resize(8, 0);
  PutU16(out, 0xFFFF);
  PutU16(out, 0xFFFF);
  out.resize(16, 0);
  // A long fill, then literal runs.
  out.insert(out.end(), {0x8F, 0xFF, 0x11, 0x03, 1, 2, 3, 4});
  return out;
}

std::vector<std::uint8_t> HugeCP() {
  Bytes out = Text("CP");
  out.reserve(12 + 3 * 4 + 64);
  PutU16(out, 4);
  out.resize(12, 0);
  for (int i = 0; i < 3; ++i) {
    // With the low byte first this is 2147483647, the largest signed 32-bit value. The whole input
    // is only 12 + 12 + 64 = 88 bytes.
    out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0x7F});
  }
  out.resize(out.size() + 64, 0x5A);
  return out;
}

std::vector<std::uint8_t> HugeMC(std::size_t blocks) {
  const Bytes block = EncodeCB(8, 8, TestPalette(4), TestIndices(8, 8, 4));
  // The encoder writes a true count first, and the bytes below replace it with 2147483647, so the
  // blocks themselves remain well formed.
  Bytes out = EncodeMC(std::vector<Bytes>(blocks, block));
  // The frame count at 4 claims far more frames than are present.
  out[4] = 0xFF;
  out[5] = 0xFF;
  out[6] = 0xFF;
  out[7] = 0x7F;
  return out;
}

std::vector<Seed> MakeSeeds(std::string_view harness) {
  if (harness == "voice") return Numbered({Voice(false), Voice(true)});
  if (harness == "arch" || harness == "browse") return ArchSeeds();
  if (harness == "arch_threads") {
    // The same archives, each on another number of threads.
    std::vector<Seed> seeds = ArchSeeds();
    // Writes one of the bytes ArchInput leaves at 0; the five seeds get 0 to 4.
    for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i].bytes[2] = static_cast<std::uint8_t>(i);
    return seeds;
  }
  if (harness == "writers") return WriterSeeds();
  if (harness == "cf") return Numbered(CFEntries(false));
  if (harness == "cx") return Numbered(CFEntries(true));
  if (harness == "cb") return Numbered(CBBlocks());
  if (harness == "mc") {
    const auto cb = CBBlocks();
    // The last entry has no blocks at all.
    return Numbered({MCEntry({cb[0]}), MCEntry({cb[0], cb[1], cb[3]}), MCEntry({})});
  }
  if (harness == "cp") return Numbered(CPEntries());
  if (harness == "pack") {
    // No edit; one pixel of the first file; a new size for the second with
    // the flag; a CB frame's row (refused) with --skip-refused.
    return Numbered({Bytes{0}, Bytes{0, 0, 0, 1, 2, 3, 77}, Bytes{1, 1, 1, 0, 0, 4, 4},
                     Bytes{2, 4, 2, 0, 1, 0, 9, 0, 0, 2, 2, 0, 200}});
  }
  if (harness == "picture_file") return PictureFileSeeds();
  if (harness == "pack_layout") return PackLayoutSeeds();
  if (harness == "indexed") {
    // The third input has 100 equal bytes where the other two have a palette from MakePalette.
    return Numbered({IndexedInput(PixelBlock(4, 3, 1), Palette()),
                     IndexedInput(PixelBlock(16, 9, 3), Palette()),
                     IndexedInput(PixelBlock(2, 2, 5), Bytes(100, 3))});
  }
  // An unknown name is no error here; the caller just gets no seeds.
  return {};
}

}  // namespace qm::fuzz
