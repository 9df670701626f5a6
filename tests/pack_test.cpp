// Packing: untouched conversions pack back byte for byte; one replacement
// of each kind comes out of the new archive's conversion; refusals write
// nothing; the layout rules for groups and clips; the command line.
#include "pack/pack.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_source.h"
#include "archive/entry_loader.h"
#include "archive/image_index.h"
#include "base/bytes.h"
#include "base/utf8_path.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoder_state.h"
#include "image/image32.h"
#include "pack/archive_file.h"
#include "pack/picture_file.h"
#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/memory_source.h"
#include "support/process.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

// A picture with gradients and a few hard edges, reproducible from a seed.
Image32 Picture(int w, int h, std::uint32_t seed, bool alpha) {
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 7 + seed);
      p[1] = static_cast<std::uint8_t>(y * 5 + seed * 3);
      p[2] = static_cast<std::uint8_t>(((x / 4 + y / 3) % 2) * 200 + seed);
      p[3] = alpha ? static_cast<std::uint8_t>((x * 255) / (w > 1 ? w - 1 : 1)) : 255;
    }
  }
  return img;
}

// Mostly one colour with a stripe: encodes to a few dozen bytes.
Image32 Flat(int w, int h, std::uint8_t shade) {
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      const bool stripe = y == h / 2;
      p[0] = stripe ? 0 : shade;
      p[1] = stripe ? 255 : shade;
      p[2] = shade;
      p[3] = 255;
    }
  }
  return img;
}

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// An image archive with an entry of every kind, stored and compressed, in
// two groups with a gap between them:
//   group 0: raw (stored), CF (stored, flat: noise makes it grow), CX (compressed), CP of 3
//   (compressed),
//            MC of 2 CB frames, pixel block, palette, raw (compressed, word
//            0xFFFFFFFF)
//   group 1, 64 bytes after group 0: CF (compressed), raw (stored)
// The conversion lists group 1 first, then group 0.
struct EveryKind {
  SparseBytes archive;
  std::vector<ArchiveEntry> entries;  // in list order
  // Entry j of group 0 is entries[2 + j]; of group 1, entries[j].
  ArchiveEntry Group0(std::size_t j) const { return entries[2 + j]; }
  ArchiveEntry Group1(std::size_t j) const { return entries[j]; }
};

EveryKind MakeEveryKind(IndexPlacement placement = IndexPlacement::First) {
  std::vector<CbRgb> cbPalette;
  for (int i = 0; i < 40; ++i)
    cbPalette.push_back({std::uint8_t(i * 6), std::uint8_t(90), std::uint8_t(250 - i * 5)});
  std::vector<std::uint8_t> frame0(24 * 16), frame1(24 * 16);
  for (std::size_t i = 0; i < frame0.size(); ++i) {
    frame0[i] = static_cast<std::uint8_t>(i % 37);
    frame1[i] = i % 5 == 0 ? 255 : static_cast<std::uint8_t>((i / 3) % 40);
  }
  std::vector<std::vector<std::uint8_t>> blockFrames = {std::vector<std::uint8_t>(12 * 10),
                                                        std::vector<std::uint8_t>(12 * 10)};
  for (std::size_t i = 0; i < 120; ++i) {
    blockFrames[0][i] = static_cast<std::uint8_t>(i + 1);
    blockFrames[1][i] = static_cast<std::uint8_t>(i * 3);
  }
  std::vector<std::array<std::uint8_t, 3>> bgr;
  for (int i = 0; i < 256; ++i)
    bgr.push_back({std::uint8_t(255 - i), std::uint8_t(i / 2), std::uint8_t(i)});

  std::vector<Image32> set;
  for (std::uint32_t k = 0; k < 3; ++k) set.push_back(Picture(9, 7, 3 + k, true));
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Stored(Text("TEXT: a raw entry\n")),
              ImageEntrySpec::Stored(EncodeCF(Flat(33, 21, 90))),
              ImageEntrySpec::Compressed(EncodeCX(Picture(17, 12, 2, true))),
              ImageEntrySpec::Compressed(MakeCP(9, 7, set)),
              ImageEntrySpec::Stored(EncodeMC(
                  {EncodeCB(24, 16, cbPalette, frame0), EncodeCB(24, 16, cbPalette, frame1)})),
              ImageEntrySpec::Stored(MakePixelBlock(12, 10, blockFrames)),
              ImageEntrySpec::Stored(MakePalette(bgr)),
              ImageEntrySpec::Compressed(Text("SCRP raw script bytes, compressed, abcabcabc"),
                                         0xFFFFFFFF)});
  const std::uint32_t end0 = b.Entries().back().offset + b.Entries().back().size + 4;
  b.AddGroupAt(end0 + 64, {ImageEntrySpec::Compressed(EncodeCF(Picture(40, 30, 6, false))),
                           ImageEntrySpec::Stored(Text("DATA raw second group"))});
  return {b.Build(placement), b.Entries()};
}

// The voice archive: a WAV-like clip, an Ogg-like one, a bare one.
SparseBytes MakeVoice() {
  VoiceArchiveBuilder v;
  auto riff = Text("RIFF....WAVEfmt some pcm bytes");
  auto ogg = Text("OggS an ogg stream of some length");
  v.AddClip(riff);
  v.AddClip(ogg);
  v.AddClip(Text("neither ogg nor riff"));
  v.SetFiller(0xA5A5A5A5);
  return v.Build();
}

Files ReadDir(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[PathToUtf8(e.path().filename())] = ReadFileBytes(e.path());
  }
  return files;
}

// Converts the archive at `path` into `dir` as `quillmoor convert` does,
// with a fresh canvas and no pending block.
Files Convert(const fs::path& path, const fs::path& dir, OutputFormat format = OutputPng) {
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir);
  DecoderState state;
  ConvertJob job;
  job.srcPath = PathToUtf8(fs::absolute(path));
  job.dstDir = PathToUtf8(fs::absolute(dir));
  job.format = format;
  job.pngLevel = 1;
  job.decoderState = &state;
  job.trace = nullptr;
  job.jobs = 1;
  EXPECT_EQ(ConvertThread(job), JOB_DONE) << path;
  fs::current_path(cwd);
  return ReadDir(dir);
}

// The entries the index of the image archive at `path` lists.
std::vector<ArchiveEntry> IndexOf(const fs::path& path) {
  std::vector<ArchiveEntry> entries;
  ReadIndex(*FileSource::Open(PathToUtf8(path)), entries, nullptr);
  return entries;
}

bool SameContents(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y || fs::file_size(a) != fs::file_size(b)) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), p.size());
    y.read(q.data(), q.size());
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), x.gcount()) != 0) return false;
  }
  return true;
}

PackReport RunPack(const fs::path& original, const fs::path& dir, const fs::path& out,
                   bool allowResize = false, bool skipRefused = false, unsigned jobs = 0) {
  PackOptions o;
  o.original = PathToUtf8(original);
  o.replacements = PathToUtf8(dir);
  o.output = PathToUtf8(out);
  o.allowResize = allowResize;
  o.skipRefused = skipRefused;
  o.jobs = jobs;
  // Every pack tells its steps one by one, of a total that stays the same:
  // each entry planned, then each checked, the whole way for a pack done.
  std::vector<std::uint64_t> steps;
  std::uint64_t total = 0;
  o.onProgress = [&](std::uint64_t done, std::uint64_t of) {
    steps.push_back(done);
    total = of;
  };
  PackReport report = Pack(o);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], i + 1);
  if (!steps.empty()) {
    EXPECT_EQ(total, 2 * report.entryCount);
  }
  if (report.status == PackStatus::Done) {
    EXPECT_EQ(steps.size(), 2 * report.entryCount);
  }
  return report;
}

std::string Name(std::uint32_t number, const char* ext = ".png") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08x%s", number, ext);
  return buf;
}

Image32 ReadPicture(const fs::path& p) {
  ReplacementPicture f = ReadPictureFile(PathToUtf8(p), std::size_t{64} << 20);
  EXPECT_TRUE(f.image.valid()) << p << ": " << f.error;
  return std::move(f.image);
}

std::vector<std::uint8_t> PixelsOf(const Image32& img) {
  return {img.pixels(), img.pixels() + img.byteSize()};
}

// ---- untouched round trips ----

struct RoundTrip {
  const char* name;
  std::function<void(const fs::path&)> write;
  OutputFormat format;
  unsigned jobs;
};

class UntouchedPackTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(UntouchedPackTest, PacksBackByteForByteWithHolesKept) {
  TempDir tmp;
  const RoundTrip& c = GetParam();
  const fs::path original = tmp / c.name;
  c.write(original);
  Convert(original, tmp / "out", c.format);
  fs::create_directories(tmp / "new");
  const fs::path target = tmp / "new" / c.name;
  const PackReport report = RunPack(original, tmp / "out", target, false, false, c.jobs);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_TRUE(report.written);
  EXPECT_EQ(report.Replaced(), 0u);
  EXPECT_EQ(report.Moved(), 0u);
  EXPECT_GT(report.Unchanged(), 0u);
  EXPECT_TRUE(report.ignored.empty());
  EXPECT_TRUE(SameContents(original, target));
  // The image archive's index lies 262 MiB in; the copy keeps the holes.
  EXPECT_LE(test::AllocatedBytes(target), test::AllocatedBytes(original) + (1 << 20));
  // Only the new archive is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "new"), fs::directory_iterator()), 1);
}

// Writes the sample archive `name` of tools/make_samples at `path`.
void WriteSample(const char* name, const fs::path& path) {
  TempDir tmp;
  ASSERT_EQ(test::RunProcess(QM_SAMPLES_TOOL, {PathToUtf8(tmp.path())}).status, 0);
  fs::rename(tmp / name, path);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UntouchedPackTest,
    ::testing::Values(
        RoundTrip{"Arch_sample.dat", [](auto& p) { WriteSample("Arch_sample.dat", p); }, OutputPng,
                  0},
        RoundTrip{"Voice_sample.dat", [](auto& p) { WriteSample("Voice_sample.dat", p); },
                  OutputPng, 0},
        RoundTrip{"Arch_every.dat",
                  [](auto& p) { ASSERT_TRUE(MakeEveryKind().archive.WriteTo(PathToUtf8(p))); },
                  OutputPng, 0},
        RoundTrip{"Arch_every_bmp.dat",
                  [](auto& p) { ASSERT_TRUE(MakeEveryKind().archive.WriteTo(PathToUtf8(p))); },
                  OutputBmp, 1},
        RoundTrip{"Arch_second.dat",
                  [](auto& p) {
                    ASSERT_TRUE(
                        MakeEveryKind(IndexPlacement::Second).archive.WriteTo(PathToUtf8(p)));
                  },
                  OutputPngForAlpha, 3},
        // A fully transparent CX picture as a BMP stores every fourth byte
        // as 0, which a BMP reader takes for padding: still unchanged.
        RoundTrip{"Arch_clear_bmp.dat",
                  [](auto& p) {
                    Image32 clear = Flat(9, 7, 120);
                    for (std::size_t i = 3; i < clear.byteSize(); i += 4) clear.pixels()[i] = 0;
                    ImageArchiveBuilder b;
                    b.AddGroup({ImageEntrySpec::Stored(EncodeCX(clear)),
                                ImageEntrySpec::Compressed(EncodeCX(clear))});
                    ASSERT_TRUE(b.Build().WriteTo(PathToUtf8(p)));
                  },
                  OutputBmp, 1},
        RoundTrip{"Voice_every.dat",
                  [](auto& p) { ASSERT_TRUE(MakeVoice().WriteTo(PathToUtf8(p))); }, OutputPng, 1}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '.', '_');
      return n;
    });

// ---- the copy of the original ----

// A source that counts the bytes read from it.
class CountingSource final : public ArchiveSource {
 public:
  explicit CountingSource(ArchiveSource& inner) : inner_(inner) {}
  void ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
    read += out.size();
    inner_.ReadAt(pos, out);
  }
  std::uint64_t Size() const override { return inner_.Size(); }
  platform::DataRange NextData(std::uint64_t pos) override { return inner_.NextData(pos); }
  std::uint64_t read = 0;

 private:
  ArchiveSource& inner_;
};

// The copy reads only what the original says may be data, and gives the
// same bytes: from a source in memory with two pieces far apart, and from a
// sparse file, whose copy stays sparse where the file system keeps holes.
TEST(PackTest, CopyOfTheOriginalReadsOnlyItsDataAndKeepsItsHoles) {
  TempDir tmp;
  constexpr std::uint64_t kSize = std::uint64_t{48} << 20;
  constexpr std::uint64_t kBlock = std::uint64_t{64} << 10;
  constexpr std::uint64_t kSecond = (std::uint64_t{40} << 20) + kBlock - 1000;  // in two blocks
  std::vector<std::uint8_t> first(200 << 10), second(3000);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 3 + 2);
  // A whole block of zeros inside the data.
  std::fill(first.begin() + kBlock, first.begin() + 2 * kBlock, std::uint8_t{0});

  MemorySource memory;
  memory.Place(0, first);
  memory.Place(kSecond, second);
  memory.SetSize(kSize);
  CountingSource counted(memory);
  {
    NewArchiveFile out(PathToUtf8(tmp / "from_memory.dat"));
    out.CopySparse(counted);
    out.Commit();
  }
  // The four blocks the first piece touches and the two of the second.
  EXPECT_GT(counted.read, 0u);
  EXPECT_LE(counted.read, 6 * kBlock);

  const fs::path original = tmp / "sparse.dat";
  {
    int error = 0;
    platform::File file = platform::CreateOrTruncate(PathToUtf8(original), error);
    ASSERT_TRUE(file.is_open()) << error;
    ASSERT_EQ(file.Resize(kSize), 0);
    EXPECT_EQ(file.WriteAt(0, first).bytes, first.size());
    EXPECT_EQ(file.WriteAt(kSecond, second).bytes, second.size());
    EXPECT_EQ(file.Close(), 0);
  }
  const auto source = FileSource::Open(PathToUtf8(original));
  ASSERT_TRUE(source);
  {
    NewArchiveFile out(PathToUtf8(tmp / "from_file.dat"));
    out.CopySparse(*source);
    out.Commit();
  }
  const auto want = ReadFileBytes(original);
  ASSERT_EQ(want.size(), kSize);
  EXPECT_TRUE(ReadFileBytes(tmp / "from_memory.dat") == want);
  EXPECT_TRUE(ReadFileBytes(tmp / "from_file.dat") == want);

  if (test::AllocatedBytes(original) >= kSize) GTEST_SKIP() << "the file system keeps no holes";
  // A few blocks hold data; the copy takes about as little room.
  EXPECT_LE(test::AllocatedBytes(tmp / "from_file.dat"), std::uint64_t{1} << 20);
  EXPECT_LE(test::AllocatedBytes(tmp / "from_memory.dat"), std::uint64_t{1} << 20);
}

// ---- one replacement of each kind ----

TEST(PackTest, EachReplaceableKindComesBackAndEverythingElseStays) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  const Files before = Convert(original, tmp / "out");
  fs::copy(tmp / "out", tmp / "edit");

  // CF: noise in the picture, so the entry grows and its group must move.
  const std::string cfName = Name(every.Group0(1).offset);
  Image32 cf = ReadPicture(tmp / "edit" / cfName);
  for (std::size_t i = 0; i < cf.byteSize(); ++i) {
    if (i % 4 != 3) cf.pixels()[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
  ASSERT_TRUE(cf.SavePNG(PathToUtf8(tmp / "edit" / cfName), 6));
  // CX: new alpha in one corner.
  const std::string cxName = Name(every.Group0(2).offset);
  Image32 cx = ReadPicture(tmp / "edit" / cxName);
  cx.row(0)[3] = 7;
  cx.row(1)[2] = 99;
  ASSERT_TRUE(cx.SavePNG(PathToUtf8(tmp / "edit" / cxName), 6));
  // CP: the second picture of the set, saved as BMP instead of PNG.
  const std::string cpName = Name(every.Group0(3).offset + 1);
  Image32 cp = ReadPicture(tmp / "edit" / cpName);
  cp.row(3)[8] = 1;
  fs::remove(tmp / "edit" / cpName);
  ASSERT_TRUE(cp.SaveBMP(PathToUtf8(tmp / "edit" / Name(every.Group0(3).offset + 1, ".bmp"))));
  // Raw: longer bytes of the same kind.
  const std::string rawName = Name(every.Group1(1).offset, "");
  const std::vector<std::uint8_t> raw =
      Text("DATA a raw entry that is now much longer than before");
  std::ofstream(tmp / "edit" / rawName, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()), raw.size());
  // A file no conversion names.
  std::ofstream(tmp / "edit" / "notes.txt") << "ignored";

  const fs::path target = tmp / "Arch_new.dat";
  const PackReport report = RunPack(original, tmp / "edit", target);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Replaced(), 4u);
  EXPECT_EQ(report.RefusedFiles(), 0u);
  ASSERT_EQ(report.ignored.size(), 1u);
  EXPECT_EQ(report.ignored[0].name, "notes.txt");

  // The CF entry grew past the gap before group 1: group 0 moved, group 1 grew in place.
  std::vector<ArchiveEntry> newEntries;
  auto newSource = FileSource::Open(PathToUtf8(target));
  ReadIndex(*newSource, newEntries, nullptr);
  ASSERT_EQ(newEntries.size(), every.entries.size());
  EXPECT_EQ(newEntries[0].offset, every.Group1(0).offset);
  EXPECT_EQ(newEntries[1].offset, every.Group1(1).offset);
  EXPECT_GT(newEntries[2].offset, every.Group1(1).offset);
  EXPECT_LT(newEntries[2].offset, kIndexPosition2);

  // Names in the new conversion: the old ones, moved as the report says.
  std::map<std::string, std::string> renamed;
  for (const EntryReport& e : report.entries) {
    for (const auto& [from, to] : e.renamed) renamed[from] = to;
  }
  EXPECT_FALSE(renamed.empty());
  const Files after = Convert(target, tmp / "after");
  std::size_t checked = 0;
  for (const auto& [name, bytes] : before) {
    const std::string now = renamed.count(name) ? renamed[name] : name;
    ASSERT_TRUE(after.count(now)) << name << " -> " << now;
    if (name == cfName) {
      EXPECT_EQ(PixelsOf(ReadPicture(tmp / "after" / now)), PixelsOf(cf));
    } else if (name == cxName) {
      EXPECT_EQ(PixelsOf(ReadPicture(tmp / "after" / now)), PixelsOf(cx));
    } else if (name == cpName) {
      EXPECT_EQ(PixelsOf(ReadPicture(tmp / "after" / now)), PixelsOf(cp));
    } else if (name == rawName) {
      EXPECT_EQ(after.at(now), raw);
    } else {
      EXPECT_EQ(after.at(now), bytes) << name << " -> " << now;
      ++checked;
    }
  }
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(checked, before.size() - 4);
}

TEST(PackTest, VoiceClipThatGrowsMovesToTheEndAndOthersStay) {
  TempDir tmp;
  const SparseBytes voice = MakeVoice();
  const fs::path original = tmp / "Voice_x.dat";
  ASSERT_TRUE(voice.WriteTo(PathToUtf8(original)));
  const Files before = Convert(original, tmp / "out");
  fs::copy(tmp / "out", tmp / "edit");
  // Clip 0 grows (and stops being RIFF), clip 2 shrinks.
  const std::vector<std::uint8_t> grown =
      Text("OggS this clip is now a good deal longer than the WAV it was");
  const std::vector<std::uint8_t> shrunk = Text("short");
  std::string name0, name2;
  for (const auto& [name, bytes] : before) {
    if (name.ends_with(".wav")) name0 = name;
    if (name.find('.') == std::string::npos) name2 = name;
  }
  ASSERT_FALSE(name0.empty());
  ASSERT_FALSE(name2.empty());
  std::ofstream(tmp / "edit" / name0, std::ios::binary)
      .write(reinterpret_cast<const char*>(grown.data()), grown.size());
  std::ofstream(tmp / "edit" / name2, std::ios::binary)
      .write(reinterpret_cast<const char*>(shrunk.data()), shrunk.size());

  const fs::path target = tmp / "Voice_new.dat";
  const PackReport report = RunPack(original, tmp / "edit", target);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Replaced(), 2u);
  ASSERT_EQ(report.Moved(), 1u);
  std::map<std::string, std::string> renamed;
  for (const EntryReport& e : report.entries) {
    for (const auto& [from, to] : e.renamed) renamed[from] = to;
    if (e.moved()) {
      EXPECT_EQ(e.newOffset, voice.Size());  // appended at the end
    }
  }
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_TRUE(renamed.at(name0).ends_with(".ogg"));
  const Files after = Convert(target, tmp / "after");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.at(renamed.at(name0)), grown);
  EXPECT_EQ(after.at(name2), shrunk);  // stayed, with its name
  for (const auto& [name, bytes] : before) {
    if (name != name0 && name != name2) {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
  // The 4 uninterpreted bytes of each record are kept.
  const std::vector<std::uint8_t> bytes = ReadFileBytes(target);
  EXPECT_EQ(LoadU32(bytes.data() + 2), 0xA5A5A5A5u);
}

// ---- refusals ----

struct Refusal {
  const char* name;
  // Edits the conversion in `dir`; returns the file that must be refused.
  std::function<std::string(const EveryKind&, const fs::path& dir)> edit;
  const char* reasonPart;
};

void Touch(const fs::path& p, int byteIndex) {
  Image32 img = ReadPicture(p);
  img.pixels()[byteIndex] ^= 0x55;
  ASSERT_TRUE(img.SavePNG(PathToUtf8(p), 6));
}

class PackRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackRefusalTest, RefusesWithItsReasonAndWritesNothing) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  // Also one good replacement, which must not be written either.
  Touch(tmp / "edit" / Name(every.Group1(0).offset), 0);
  const std::string refusedFile = GetParam().edit(every, tmp / "edit");
  fs::create_directories(tmp / "new");
  const fs::path target = tmp / "new" / "Arch_new.dat";

  const PackReport report = RunPack(original, tmp / "edit", target);
  EXPECT_EQ(report.status, PackStatus::Refused);
  EXPECT_FALSE(report.written);
  EXPECT_TRUE(fs::is_empty(tmp / "new"));
  bool found = false;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) {
      if (f.file == refusedFile) {
        EXPECT_EQ(f.status, FileStatus::Refused);
        EXPECT_NE(f.reason.find(GetParam().reasonPart), std::string::npos) << f.reason;
        found = true;
      }
    }
  }
  EXPECT_TRUE(found) << refusedFile;

  // With --skip-refused the rest is written; the refused entry stays as it was.
  const PackReport skipped = RunPack(original, tmp / "edit", target, false, true);
  EXPECT_EQ(skipped.status, PackStatus::Refused);
  ASSERT_TRUE(skipped.written) << skipped.error;
  EXPECT_EQ(skipped.Replaced(), 1u);
  const Files orig = Convert(original, tmp / "a");
  const Files now = Convert(target, tmp / "b");
  EXPECT_EQ(now.at(Name(every.Group1(0).offset)) == orig.at(Name(every.Group1(0).offset)), false);
  if (orig.count(refusedFile)) {
    EXPECT_EQ(now.at(refusedFile), orig.at(refusedFile));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackRefusalTest,
    ::testing::Values(
        Refusal{"CbFrame",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(4).offset + 1);
                  Touch(d / n, 40);
                  return n;
                },
                "CB frame"},
        Refusal{"PixelBlock",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(5).offset);
                  Touch(d / n, 0);
                  return n;
                },
                "palette"},
        Refusal{"Resize",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(1).offset);
                  EXPECT_TRUE(Picture(30, 21, 9, false).SavePNG(PathToUtf8(d / n), 6));
                  return n;
                },
                "--allow-resize"},
        Refusal{"CorruptPng",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(2).offset);
                  std::vector<std::uint8_t> bytes = ReadFileBytes(d / n);
                  bytes.resize(bytes.size() / 2);
                  bytes[bytes.size() - 5] ^= 0xFF;
                  std::ofstream(d / n, std::ios::binary)
                      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                  return n;
                },
                "cannot be read"},
        Refusal{"CfWithAlpha",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(1).offset);
                  Touch(d / n, 3);
                  return n;
                },
                "opaque"},
        Refusal{"RawThatWouldReadAsCF",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(0).offset, "");
                  std::ofstream(d / n, std::ios::binary) << "CF looks like a picture now";
                  return n;
                },
                "CF"},
        Refusal{"TwoFilesForOnePicture",
                [](const EveryKind& e, const fs::path& d) {
                  const std::string n = Name(e.Group0(2).offset, ".bmp");
                  EXPECT_TRUE(ReadPicture(d / Name(e.Group0(2).offset)).SaveBMP(PathToUtf8(d / n)));
                  return n;
                },
                "two files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackTest, ResizeWithTheFlagChangesTheSize) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  const Image32 bigger = Picture(50, 44, 11, false);
  const std::string n = Name(every.Group1(0).offset);
  ASSERT_TRUE(bigger.SavePNG(PathToUtf8(tmp / "edit" / n), 6));
  // A CP set takes a new size only for all its pictures.
  const std::string cp0 = Name(every.Group0(3).offset);
  ASSERT_TRUE(Picture(5, 5, 1, true).SavePNG(PathToUtf8(tmp / "edit" / cp0), 6));
  const fs::path target = tmp / "Arch_new.dat";
  const PackReport refused = RunPack(original, tmp / "edit", target, true);
  EXPECT_EQ(refused.status, PackStatus::Refused);
  EXPECT_EQ(refused.RefusedFiles(), 1u);
  fs::remove(tmp / "edit" / cp0);
  const PackReport report = RunPack(original, tmp / "edit", target, true);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  const Files after = Convert(target, tmp / "after");
  const Image32 got = ReadPicture(tmp / "after" / n);
  EXPECT_EQ(got.width(), 50);
  EXPECT_EQ(PixelsOf(got), PixelsOf(bigger));
}

TEST(PackTest, GroupThatStillFitsKeepsItsBase) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  // 20 more bytes in group 0's last entry fit in the 64-byte gap.
  const std::string n = Name(every.Group0(7).offset, "");
  std::vector<std::uint8_t> raw = ReadFileBytes(tmp / "edit" / n);
  raw.insert(raw.end(), 20, 'z');
  std::ofstream(tmp / "edit" / n, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()), raw.size());
  const fs::path target = tmp / "Arch_new.dat";
  const PackReport report = RunPack(original, tmp / "edit", target);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Moved(), 0u);
  const std::vector<ArchiveEntry> now = IndexOf(target);
  for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].offset, every.entries[i].offset);
  EXPECT_EQ(Convert(target, tmp / "after").at(n), raw);
}

// A new archive that does not read back as planned is removed, and the
// failure names the entry.
TEST(PackTest, FailedVerificationRemovesTheNewArchive) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  fs::create_directories(tmp / "new");
  struct Case {
    const char* name;
    std::uint64_t at;     // the byte damaged in the new archive
    std::string inError;  // what the failure names
  };
  const ArchiveEntry raw = every.Group1(1);
  const ArchiveEntry cf = every.Group1(0);
  // The CF picture is replaced, so its entry is decoded back; the raw
  // entry is not, so its bytes are compared.
  Touch(tmp / "edit" / Name(cf.offset), 0);
  const std::vector<Case> cases = {{"unchanged entry", raw.offset + 6, Name(raw.offset, "")},
                                   {"replaced entry", cf.offset + 4 + 20, Name(cf.offset, "")},
                                   {"index", kIndexPosition1 + 12, "index"}};
  for (const Case& c : cases) {
    PackOptions o;
    o.original = PathToUtf8(original);
    o.replacements = PathToUtf8(tmp / "edit");
    o.output = PathToUtf8(tmp / "new" / "Arch_new.dat");
    o.beforeVerify = [&](const std::string& temp) {
      std::fstream f(PathFromUtf8(temp), std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(static_cast<std::streamoff>(c.at));
      const char byte = static_cast<char>(f.get() ^ 0x5A);
      f.seekp(static_cast<std::streamoff>(c.at));
      f.put(byte);
    };
    const PackReport report = Pack(o);
    EXPECT_EQ(report.status, PackStatus::Failed) << c.name;
    EXPECT_FALSE(report.written) << c.name;
    EXPECT_NE(report.error.find("verification failed"), std::string::npos) << report.error;
    EXPECT_NE(report.error.find(c.inError), std::string::npos) << c.name << ": " << report.error;
    EXPECT_TRUE(fs::is_empty(tmp / "new")) << c.name;
  }
}

TEST(PackTest, WrongNamesAreUsageErrors) {
  TempDir tmp;
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(MakeEveryKind().archive.WriteTo(PathToUtf8(original)));
  fs::create_directories(tmp / "edit");
  EXPECT_EQ(RunPack(original, tmp / "edit", tmp / "Voice_new.dat").status, PackStatus::Usage);
  EXPECT_EQ(RunPack(original, tmp / "edit", original).status, PackStatus::Usage);
  EXPECT_EQ(RunPack(tmp / "other.dat", tmp / "edit", tmp / "Arch_x.dat").status, PackStatus::Usage);
  EXPECT_FALSE(fs::exists(tmp / "Voice_new.dat"));
}

// The every-kind archive written in `tmp` and converted into tmp/edit;
// returns its path.
fs::path EveryKindConverted(const TempDir& tmp, const EveryKind& every) {
  const fs::path original = tmp / "Arch_every.dat";
  EXPECT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  return original;
}

// A stop request ends the pack after the task in hand, whether it comes
// before the plan or while the new archive is read back: nothing is left
// under the new name or beside it.
TEST(PackTest, StopRequestEndsThePackAndLeavesNothing) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = EveryKindConverted(tmp, every);
  Touch(tmp / "edit" / Name(every.Group1(0).offset), 0);
  fs::create_directories(tmp / "new");
  for (const bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "before the plan" : "before the verification");
    std::atomic<bool> stop{atOnce};
    PackOptions o;
    o.original = PathToUtf8(original);
    o.replacements = PathToUtf8(tmp / "edit");
    o.output = PathToUtf8(tmp / "new" / "Arch_new.dat");
    o.stop = &stop;
    o.beforeVerify = [&](const std::string&) { stop = true; };
    const PackReport report = Pack(o);
    EXPECT_EQ(report.status, PackStatus::Stopped) << report.error;
    EXPECT_FALSE(report.written);
    EXPECT_TRUE(fs::is_empty(tmp / "new"));
  }
}

// A CF refusal for alpha counts the pixels, with the right plural, and
// says where the first one is; a CX replacement that drops all the
// transparency its original had is taken, with a warning.
TEST(PackTest, AlphaOutcomesCountThePixelsAndWarn) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = EveryKindConverted(tmp, every);
  const std::string cf = Name(every.Group1(0).offset);
  struct Case {
    std::vector<std::pair<int, int>> pixels;  // x, y made half transparent
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {{{2, 1}}, "has 1 pixel that is not fully opaque (at x 2, y 1 "},
           {{{5, 3}, {1, 4}}, "has 2 pixels that are not fully opaque (the first at x 5, y 3 "}}) {
    Image32 img = ReadPicture(tmp / "edit" / cf);
    for (const auto& [x, y] : c.pixels) img.row(y)[4 * x + 3] = 128;
    const fs::path file = tmp / "alpha" / cf;
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(img.SavePNG(PathToUtf8(file), 6));
    const PackReport report = RunPack(original, tmp / "alpha", tmp / "Arch_new.dat");
    EXPECT_EQ(report.status, PackStatus::Refused);
    ASSERT_EQ(report.entries.size(), 1u);
    ASSERT_EQ(report.entries[0].files.size(), 1u);
    EXPECT_NE(report.entries[0].files[0].reason.find(c.reason), std::string::npos)
        << report.entries[0].files[0].reason;
  }
  const std::string cx = Name(every.Group0(2).offset);
  Image32 opaque = ReadPicture(tmp / "edit" / cx);
  for (std::size_t i = 3; i < opaque.byteSize(); i += 4) opaque.pixels()[i] = 255;
  fs::create_directories(tmp / "opaque");
  ASSERT_TRUE(opaque.SavePNG(PathToUtf8(tmp / "opaque" / cx), 6));
  const PackReport report = RunPack(original, tmp / "opaque", tmp / "Arch_new.dat");
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Replaced(), 1u);
  // Beside the line that says the folder has no manifest, one names the file.
  ASSERT_EQ(report.warnings.size(), 2u);
  EXPECT_EQ(std::count_if(report.warnings.begin(), report.warnings.end(),
                          [&](const std::string& w) { return w.find(cx) != std::string::npos; }),
            1);
}

// A file named after an entry that cannot be loaded (here: it inflates past
// the memory limit) is refused with the loader's reason, not listed as a
// name that no entry gives, and nothing is written.
TEST(PackTest, FileOfAnEntryThatCannotBeLoadedIsRefusedWithTheReason) {
  TempDir tmp;
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Compressed(std::vector<std::uint8_t>(300 << 10, 'a')),
              ImageEntrySpec::Stored(EncodeCF(Flat(4, 4, 90)))});
  const fs::path original = tmp / "Arch_a.dat";
  ASSERT_TRUE(b.Build().WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  const ArchiveEntry big = b.Entries().front();
  PackOptions o;
  o.original = PathToUtf8(original);
  o.replacements = PathToUtf8(tmp / "edit");
  o.output = PathToUtf8(tmp / "Arch_new.dat");
  o.limits.maxEntryBytes = 64 << 10;  // the raw entry inflates to 300 KiB
  const PackReport report = Pack(o);
  EXPECT_EQ(report.status, PackStatus::Refused) << report.error;
  EXPECT_FALSE(report.written);
  EXPECT_FALSE(fs::exists(tmp / "Arch_new.dat"));
  bool refused = false;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) {
      if (f.file != Name(big.offset, "")) continue;
      refused =
          f.status == FileStatus::Refused && f.reason.find("cannot be read") != std::string::npos;
    }
  }
  EXPECT_TRUE(refused);
  for (const NamedFile& f : report.ignored) EXPECT_NE(f.name, Name(big.offset, ""));
}

#ifndef _WIN32
// Every replaced clip's file is open only while it is read: a pack of more
// replaced clips than the process may hold files open still writes them.
TEST(PackTest, MoreReplacedClipsThanOpenFilesArePacked) {
  TempDir tmp;
  constexpr int kClips = 300;
  VoiceArchiveBuilder v;
  for (int i = 0; i < kClips; ++i) v.AddClip(Text("OggS clip " + std::to_string(i)));
  const fs::path original = tmp / "Voice_many.dat";
  ASSERT_TRUE(v.Build().WriteTo(PathToUtf8(original)));
  const Files before = Convert(original, tmp / "edit");
  ASSERT_EQ(before.size(), std::size_t{kClips});
  for (const auto& [name, bytes] : before) {
    // Each grows by a byte, so each moves to the end.
    std::ofstream(tmp / "edit" / name, std::ios::binary | std::ios::app) << '!';
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const PackReport report = RunPack(original, tmp / "edit", tmp / "Voice_new.dat", false, false, 1);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Replaced(), std::size_t{kClips});
  const Files after = Convert(tmp / "Voice_new.dat", tmp / "after");
  std::size_t edited = 0;
  for (const auto& [name, bytes] : after) edited += !bytes.empty() && bytes.back() == '!';
  EXPECT_EQ(edited, std::size_t{kClips});
}
#endif

// A group that moves never lands where another entry's offset is, not even
// that of an empty entry, which has no bytes to be in the way.
TEST(PackTest, MovedGroupTakesNoOtherEntrysOffset) {
  TempDir tmp;
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Stored(EncodeCF(Flat(16, 16, 40)))});
  b.AddGroup({ImageEntrySpec::Stored(Text("RAW right after the picture"))});
  const ArchiveEntry last = b.Entries().front();
  const std::uint32_t empty = last.offset + last.size + 4;
  b.AddRawGroup({empty, 1}, {0});
  const fs::path original = tmp / "Arch_a.dat";
  ASSERT_TRUE(b.Build().WriteTo(PathToUtf8(original)));
  const std::vector<ArchiveEntry> entries = b.Entries();
  Convert(original, tmp / "edit");
  const std::string cf = Name(entries.back().offset);
  ASSERT_TRUE(Picture(16, 16, 5, false).SavePNG(PathToUtf8(tmp / "edit" / cf), 6));
  const fs::path target = tmp / "Arch_new.dat";
  const PackReport report = RunPack(original, tmp / "edit", target);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_EQ(report.Moved(), 1u);
  const std::vector<ArchiveEntry> now = IndexOf(target);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_NE(now[2].offset, entries[2].offset);
  for (std::size_t i = 0; i < now.size(); ++i) {
    for (std::size_t j = i + 1; j < now.size(); ++j) EXPECT_NE(now[i].offset, now[j].offset);
  }
}

// ---- random layouts ----

// An image archive of random groups: CF, CX, CP and raw entries, stored or
// compressed under either word, some groups after gaps, one perhaps right
// below the second index position, one perhaps with end values that do not
// follow one another (in a gap of zeros), empty records, and either index
// position.
SparseBytes RandomArchive(std::mt19937& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto entry = [&]() {
    const std::uint32_t words[] = {0, 1, 0xFFFFFFFF};
    const std::uint32_t word = words[pick(3)];
    const int w = 1 + pick(12), h = 1 + pick(9);
    const auto seed = static_cast<std::uint32_t>(rng());
    std::vector<std::uint8_t> data;
    switch (pick(4)) {
      case 0:
        data = EncodeCF(pick(2) ? Flat(w, h, static_cast<std::uint8_t>(seed))
                                : Picture(w, h, seed, false));
        break;
      case 1:
        data = EncodeCX(Picture(w, h, seed, true));
        break;
      case 2: {
        std::vector<Image32> set;
        for (int k = 0, n = 1 + pick(3); k < n; ++k) set.push_back(Picture(w, h, seed + k, true));
        data = MakeCP(w, h, set);
        break;
      }
      default:
        data = Text("DATA " + std::string(static_cast<std::size_t>(1 + pick(40)), 'a' + pick(26)));
    }
    return ImageEntrySpec{std::move(data), word, 6};
  };
  ImageArchiveBuilder b;
  std::uint64_t next = 16;
  for (int g = 0, groups = 1 + pick(4); g < groups; ++g) {
    std::vector<ImageEntrySpec> entries;
    for (int k = 0, n = 1 + pick(4); k < n; ++k) entries.push_back(entry());
    const std::uint32_t gap = pick(3) == 0 ? static_cast<std::uint32_t>(pick(200)) : 0;
    b.AddGroupAt(static_cast<std::uint32_t>(next + gap), std::move(entries));
    for (const ArchiveEntry& e : b.Entries()) {
      if (!IsEmptyEntry(e))
        next = std::max<std::uint64_t>(next, std::uint64_t{e.offset} + e.size + 4);
    }
  }
  if (pick(3) == 0) {
    // End values that step back: an entry of 4 zero bytes, then an empty one.
    b.AddRawGroup({static_cast<std::uint32_t>(next + 16), 2}, {8, 6});
    next += 32;
  }
  if (pick(4) == 0) b.AddRawGroup({static_cast<std::uint32_t>(pick(1000)), pick(2) ? 0 : -3}, {});
  if (pick(3) == 0) {
    std::vector<ImageEntrySpec> entries = {entry(), entry()};
    for (ImageEntrySpec& e : entries) e.compressionWord = 0;
    const std::uint64_t length = 8 + entries[0].data.size() + entries[1].data.size();
    b.AddGroupAt(static_cast<std::uint32_t>(kIndexPosition2 - length - 1 - pick(8)),
                 std::move(entries));
  }
  return b.Build(pick(2) ? IndexPlacement::First : IndexPlacement::Second);
}

// Packs an edited conversion of random archives and converts the result:
// every file comes out as its edit when the report says it was replaced and
// as it was otherwise, under the name the report gives, and the new
// archive converts to as many files as the original.
TEST(PackTest, RandomLayoutsPackToTheEditOrTheOriginal) {
  std::size_t replacedFiles = 0, moved = 0, refused = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir tmp;
    const fs::path original = tmp / "Arch_r.dat";
    ASSERT_TRUE(RandomArchive(rng).WriteTo(PathToUtf8(original)));
    const Files before = Convert(original, tmp / "out");
    fs::copy(tmp / "out", tmp / "edit");
    std::map<std::string, std::vector<std::uint8_t>> edits;  // raw bytes or picture pixels
    for (const auto& [name, bytes] : before) {
      if (rng() % 2) continue;
      const fs::path file = tmp / "edit" / name;
      if (name.size() == 8) {
        std::vector<std::uint8_t> raw = bytes;
        raw.insert(raw.end(), 1 + rng() % 30, static_cast<std::uint8_t>('A' + rng() % 26));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()),
                   static_cast<std::streamsize>(raw.size()));
        edits[name] = raw;
        continue;
      }
      Image32 img = ReadPicture(file);
      const bool opaque = std::all_of(
          img.pixels(), img.pixels() + img.byteSize(),
          [&](const std::uint8_t& p) { return (&p - img.pixels()) % 4 != 3 || p == 255; });
      for (std::size_t i = 0; i < img.byteSize(); ++i) {
        if (i % 4 == 3 && opaque) continue;
        if (rng() % 3 == 0) img.pixels()[i] = static_cast<std::uint8_t>(rng());
      }
      ASSERT_TRUE(img.SavePNG(PathToUtf8(file), 1));
      edits[name] = PixelsOf(img);
    }
    if (edits.empty()) continue;
    const fs::path target = tmp / "Arch_new.dat";
    const PackReport report = RunPack(original, tmp / "edit", target, false, true, 1 + rng() % 3);
    ASSERT_TRUE(report.written) << report.error;
    moved += report.Moved();
    refused += report.RefusedFiles();
    std::map<std::string, FileStatus> outcome;
    std::map<std::string, std::string> renamed;
    for (const EntryReport& e : report.entries) {
      for (const ReplacementOutcome& f : e.files) outcome[f.file] = f.status;
      for (const auto& [from, to] : e.renamed) renamed[from] = to;
    }
    const Files after = Convert(target, tmp / "after");
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      const std::string now = renamed.count(name) ? renamed.at(name) : name;
      ASSERT_TRUE(after.count(now)) << name << " -> " << now;
      const bool replaced = outcome.count(name) && outcome.at(name) == FileStatus::Replaced;
      if (!replaced) {
        EXPECT_EQ(after.at(now), bytes) << name << " -> " << now;
      } else if (name.size() == 8) {
        ++replacedFiles;
        EXPECT_EQ(after.at(now), edits.at(name)) << name;
      } else {
        ++replacedFiles;
        EXPECT_EQ(PixelsOf(ReadPicture(tmp / "after" / now)), edits.at(name)) << name;
      }
    }
  }
  // The layouts reach the paths that matter: edits taken, groups moved,
  // edits in groups that cannot be rewritten refused.
  EXPECT_GT(replacedFiles, 30u);
  EXPECT_GT(moved, 10u);
  EXPECT_GT(refused, 0u);
}

// ---- the command line ----

int RunCli(const std::vector<std::string>& args) {
  return test::RunProcess(test::CliProgram(), args).status;
}

TEST(PackCliTest, ExitStatusesAndJsonReport) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(PathToUtf8(original)));
  Convert(original, tmp / "edit");
  const auto pack = [&](const char* name, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"pack", PathToUtf8(original), PathToUtf8(tmp / "edit"), "-o",
                                     PathToUtf8(tmp / name)};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  };
  EXPECT_EQ(pack("Arch_a.dat"), 0);
  EXPECT_TRUE(SameContents(original, tmp / "Arch_a.dat"));
  EXPECT_EQ(pack("Voice_a.dat"), 64);
  EXPECT_EQ(RunCli({"pack", PathToUtf8(original)}), 64);

  Touch(tmp / "edit" / Name(every.Group0(4).offset), 0);  // a CB frame: refused
  Touch(tmp / "edit" / Name(every.Group1(0).offset), 0);
  const fs::path json = tmp / "report.json";
  EXPECT_EQ(pack("Arch_b.dat", {"--report", PathToUtf8(json)}), 1);
  EXPECT_FALSE(fs::exists(tmp / "Arch_b.dat"));
  const auto doc = nlohmann::json::parse(std::ifstream(json));
  EXPECT_EQ(doc["written"], false);
  EXPECT_EQ(doc["totals"]["refused"], 1);
  EXPECT_EQ(doc["totals"]["accepted"], 1);  // nothing written: not replaced
  bool sawRefused = false;
  for (const auto& e : doc["entries"]) {
    if (e["status"] == "refused") {
      sawRefused = true;
      EXPECT_EQ(e["kind"], "MC");
      EXPECT_EQ(e["files"][0]["file"], Name(every.Group0(4).offset));
      EXPECT_TRUE(e["files"][0]["reason"].get<std::string>().find("CB frame") != std::string::npos);
    }
  }
  EXPECT_TRUE(sawRefused);
  EXPECT_EQ(pack("Arch_b.dat", {"--skip-refused"}), 2);
  EXPECT_TRUE(fs::exists(tmp / "Arch_b.dat"));
}

}  // namespace
}  // namespace qm
