// The conversion manifest through the real command line: what it records
// for every kind of file (checked against the files on disk), and what
// `pack` does with it: a folder of another archive refused, earlier
// archives of the run replayed, untouched folders packed back byte for
// byte, and a warning when a folder has none.
#include "pack/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "pack/pack.h"
#include "pack/picture_file.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFileBytes;
using test::SameFileBytes;
using test::TempDir;

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

std::string Name(std::uint32_t number, const char* ext = ".png") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08x%s", number, ext);
  return buf;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return DigestHex(Sha256Of(bytes)); }

// A picture whose pixels are noise enough that an edit changes its size.
Image32 Noise(int w, int h, std::uint32_t seed, bool alpha) {
  Image32 img(w, h);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < img.byteSize(); ++i) {
    x = x * 1103515245u + 12345u;
    img.pixels()[i] = static_cast<std::uint8_t>(x >> 24);
    if (i % 4 == 3 && !alpha) img.pixels()[i] = 255;
  }
  return img;
}

std::vector<std::uint8_t> Frame(int w, int h, std::uint8_t index) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, index);
}

std::vector<CbRgb> CbPalette() {
  std::vector<CbRgb> palette;
  for (int i = 0; i < 8; ++i) palette.push_back({std::uint8_t(30 * i), 200, std::uint8_t(255 - i)});
  return palette;
}

// An image archive with an entry of every kind, and what the conversion
// writes for each: name -> entry index, kind, width, height.
struct Expected {
  std::size_t entry;
  std::string kind;
  int width, height;
};
struct EveryKind {
  SparseBytes archive;
  std::vector<ArchiveEntry> entries;
  std::map<std::string, Expected> files;
};

EveryKind MakeEveryKind() {
  std::vector<Image32> set;
  for (std::uint32_t k = 0; k < 3; ++k) set.push_back(Noise(9, 7, 3 + k, true));
  std::vector<std::vector<std::uint8_t>> blockFrames = {Frame(12, 10, 1), Frame(12, 10, 7)};
  std::vector<std::array<std::uint8_t, 3>> bgr;
  for (int i = 0; i < 256; ++i) bgr.push_back({std::uint8_t(255 - i), std::uint8_t(i / 2), 9});
  const auto palette = CbPalette();
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Stored(Text("TEXT: a raw entry\n")),
              ImageEntrySpec::Compressed(EncodeCF(Noise(33, 21, 1, false))),
              ImageEntrySpec::Compressed(EncodeCX(Noise(17, 12, 2, true))),
              ImageEntrySpec::Compressed(MakeCP(9, 7, set)),
              ImageEntrySpec::Stored(EncodeMC({EncodeCB(24, 16, palette, Frame(24, 16, 2)),
                                               EncodeCB(20, 8, palette, Frame(20, 8, 255))})),
              ImageEntrySpec::Stored(MakePixelBlock(12, 10, blockFrames)),
              ImageEntrySpec::Stored(MakePalette(bgr)),
              ImageEntrySpec::Compressed(Text("SCRP compressed raw bytes"), 0xFFFFFFFF)});
  EveryKind every{b.Build(), b.Entries(), {}};
  const auto at = [&](std::size_t j) { return every.entries[j].offset; };
  every.files = {
      {Name(at(0), ""), {0, "raw", 0, 0}},       {Name(at(1)), {1, "CF", 33, 21}},
      {Name(at(2)), {2, "CX", 17, 12}},          {Name(at(3)), {3, "CP", 9, 7}},
      {Name(at(3) + 1), {3, "CP", 9, 7}},        {Name(at(3) + 2), {3, "CP", 9, 7}},
      {Name(at(4)), {4, "CB", 24, 16}},          {Name(at(4) + 1), {4, "CB", 20, 8}},
      {Name(at(5)), {6, "pixel block", 12, 10}}, {Name(at(5) + 1), {6, "pixel block", 12, 10}},
      {Name(at(7), ""), {7, "raw", 0, 0}}};
  // The palette's files are named after the block but written by the palette.
  return every;
}

test::ProcessRun Cli(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  test::ProcessOptions options;
  options.cwd = cwd;
  return test::RunProcess(test::CliProgram(), args, options);
}

std::string P(const fs::path& p) { return PathToUtf8(p); }

json ReadManifest(const fs::path& dir) {
  std::ifstream in(dir / kManifestName);
  return json::parse(in);
}

void Touch(const fs::path& p) {
  ReplacementPicture f = ReadPictureFile(P(p), std::size_t{64} << 20);
  ASSERT_TRUE(f.image.valid()) << f.error;
  f.image.pixels()[0] ^= 0x55;
  ASSERT_TRUE(f.image.SavePNG(P(p), 6));
}

TEST(Sha256Test, KnownVectorsInOneCallAndInPieces) {
  EXPECT_EQ(DigestHex(Sha256Of({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto abc = Text("abc");
  EXPECT_EQ(DigestHex(Sha256Of(abc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, fed in uneven pieces.
  const auto two = Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  const char* twoDigest = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
  EXPECT_EQ(DigestHex(Sha256Of(two)), twoDigest);
  Sha256 hash;
  hash.Update(std::span(two).first(5));
  hash.Update({});
  hash.Update(std::span(two).subspan(5));
  EXPECT_EQ(DigestHex(hash.Finish()), twoDigest);
}

// Every field of every file, against the files on disk; the order of the
// entries is the order of the log, on several threads too.
TEST(ManifestTest, RecordsEveryFileOfEveryKindAsWritten) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  ASSERT_TRUE(every.archive.WriteTo(P(tmp / "Arch_every.dat")));
  VoiceArchiveBuilder v;
  v.AddClip(Text("RIFF....WAVEfmt pcm"));
  v.AddClip(Text("OggS a stream"));
  v.AddClip(Text("neither"));
  ASSERT_TRUE(v.Build().WriteTo(P(tmp / "Voice_a.dat")));

  const auto run = Cli({"convert", "Voice_a.dat", "Arch_every.dat", "-o", "out", "--manifest",
                        "--jobs", "4", "--level", "3"},
                       tmp.path());
  ASSERT_EQ(run.status, 0) << run.err;

  const fs::path dir = tmp / "out" / "Arch_every";
  const json doc = ReadManifest(dir);
  EXPECT_EQ(doc["format"], "quillmoor-manifest");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["complete"], true);
  EXPECT_EQ(doc["result"], "done");
  EXPECT_TRUE(doc["error"].is_null());
  EXPECT_EQ(doc["archive"]["name"], "Arch_every.dat");
  EXPECT_EQ(doc["archive"]["path"], "Arch_every.dat");
  EXPECT_EQ(doc["archive"]["size"], fs::file_size(tmp / "Arch_every.dat"));
  EXPECT_EQ(doc["archive"]["sha256"], Hex(ReadFileBytes(tmp / "Arch_every.dat")));
  ASSERT_EQ(doc["before"].size(), 1u);
  EXPECT_EQ(doc["before"][0]["name"], "Voice_a.dat");
  EXPECT_EQ(doc["before"][0]["size"], fs::file_size(tmp / "Voice_a.dat"));
  EXPECT_EQ(doc["before"][0]["sha256"], Hex(ReadFileBytes(tmp / "Voice_a.dat")));
  EXPECT_EQ(doc["options"]["format"], "png");
  EXPECT_EQ(doc["options"]["pngLevel"], 3);
  EXPECT_TRUE(doc["notWritten"].empty());

  std::vector<std::string> listed;
  for (const json& f : doc["files"]) {
    const std::string name = f["name"];
    listed.push_back(name);
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir / name));
    EXPECT_EQ(f["sha256"], Hex(ReadFileBytes(dir / name)));
    ASSERT_TRUE(every.files.count(name));
    const Expected& e = every.files.at(name);
    EXPECT_EQ(f["entry"], e.entry);
    EXPECT_EQ(f["offset"], every.entries[e.entry].offset);
    EXPECT_EQ(f["kind"], e.kind);
    if (e.width) {
      const ReplacementPicture pic = ReadPictureFile(P(dir / name), std::size_t{1} << 20);
      ASSERT_TRUE(pic.image.valid());
      EXPECT_EQ(f["width"], pic.image.width());
      EXPECT_EQ(f["height"], pic.image.height());
      EXPECT_EQ(pic.image.width(), e.width);
      EXPECT_EQ(pic.image.height(), e.height);
    } else {
      EXPECT_FALSE(f.contains("width"));
    }
  }
  // Every file of the folder but the manifest, each once, in log order.
  std::vector<std::string> inFolder;
  for (const auto& e : fs::directory_iterator(dir)) inFolder.push_back(P(e.path().filename()));
  inFolder.erase(std::find(inFolder.begin(), inFolder.end(), kManifestName));
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  std::sort(inFolder.begin(), inFolder.end());
  EXPECT_EQ(sorted, inFolder);
  EXPECT_EQ(listed.size(), every.files.size());
  // The written lines of the log name them in the same order.
  std::size_t from = 0;
  for (const std::string& name : listed) {
    const std::size_t at = run.out.find(name + "を出力しました", from);
    EXPECT_NE(at, std::string::npos) << name << " out of the log's order";
    if (at != std::string::npos) from = at;
  }

  // The voice archive's folder: clips by their kind, no earlier archive.
  const json voice = ReadManifest(tmp / "out" / "Voice_a");
  EXPECT_TRUE(voice["before"].empty());
  const std::vector<std::string> kinds = {"wav", "ogg", "clip"};
  ASSERT_EQ(voice["files"].size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const json& f = voice["files"][k];
    EXPECT_EQ(f["entry"], k);
    EXPECT_EQ(f["offset"], v.Records()[k].offset);
    EXPECT_EQ(f["kind"], kinds[k]);
    EXPECT_EQ(f["sha256"],
              Hex(ReadFileBytes(tmp / "out" / "Voice_a" / f["name"].get<std::string>())));
  }
}

// A job that fails still leaves its manifest, saying so; a manifest that
// cannot be written is reported and gives status 2.
TEST(ManifestTest, FailedJobsAndUnwritableManifestsAreSaidSo) {
  TempDir tmp;
  ImageArchiveBuilder b;
  std::vector<std::uint8_t> broken = EncodeCF(Noise(8, 8, 1, false));
  broken.resize(20);  // the code stream ends early
  b.AddGroup(
      {ImageEntrySpec::Stored(EncodeCF(Noise(8, 8, 2, false))), ImageEntrySpec::Stored(broken)});
  ASSERT_TRUE(b.Build().WriteTo(P(tmp / "Arch_bad.dat")));
  auto run = Cli({"convert", P(tmp / "Arch_bad.dat"), "-o", P(tmp / "out"), "--manifest"});
  EXPECT_EQ(run.status, 1) << run.err;
  const json doc = ReadManifest(tmp / "out");
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["result"], "failed");
  EXPECT_FALSE(doc["error"].is_null());
  ASSERT_EQ(doc["files"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["name"], Name(b.Entries()[0].offset));

  ImageArchiveBuilder good;
  good.AddGroup({ImageEntrySpec::Stored(EncodeCF(Noise(8, 8, 2, false)))});
  ASSERT_TRUE(good.Build().WriteTo(P(tmp / "Arch_good.dat")));
  fs::create_directories(tmp / "blocked" / kManifestName / "x");
  run = Cli({"convert", P(tmp / "Arch_good.dat"), "-o", P(tmp / "blocked"), "--manifest"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write the manifest"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(tmp / "blocked" / Name(good.Entries()[0].offset)));

  run = Cli({"convert", P(tmp / "Arch_good.dat"), P(tmp / "Arch_bad.dat"), "-o", P(tmp / "m"),
             "--merge", "--manifest"});
  EXPECT_EQ(run.status, 64);
}

// A job stopped by Ctrl-C leaves a manifest of the files it wrote.
TEST(ManifestTest, StoppedJobSaysSoAndListsWhatItWrote) {
  std::string why;
  if (!test::CanSendStop(platform::kStopInterrupt, why)) GTEST_SKIP() << why;
  TempDir tmp;
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 3000; ++i) voice.AddClip(std::vector<std::uint8_t>(4096, std::uint8_t(i)));
  ASSERT_TRUE(voice.Build().WriteTo(P(tmp / "Voice1.dat")));
  test::ProcessOptions options;
  options.cwd = tmp.path();
  options.stops = {platform::kStopInterrupt};
  options.stopAfter = 1;
  const auto run = test::RunProcess(test::CliProgram(),
                                    {"convert", "Voice1.dat", "-o", "out", "--manifest"}, options);
  ASSERT_EQ(run.status, 130) << run.err;
  const json doc = ReadManifest(tmp / "out");
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["result"], "stopped");
  std::vector<std::string> listed, onDisk;
  for (const json& f : doc["files"]) listed.push_back(f["name"]);
  for (const auto& e : fs::directory_iterator(tmp / "out")) {
    const std::string name = P(e.path().filename());
    if (name != kManifestName && !name.starts_with(".")) onDisk.push_back(name);
  }
  std::sort(onDisk.begin(), onDisk.end());
  EXPECT_LT(listed.size(), 3000u);
  EXPECT_EQ(listed, onDisk);  // clips in table order are in name order here
}

// An untouched conversion packs back byte for byte, with and without the
// manifest; without it the report warns that the folder was not checked,
// and the manifest itself is never an ignored file.
TEST(ManifestTest, UntouchedFolderPacksBackAndAFolderWithoutOneIsWarnedAbout) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path original = tmp / "Arch_every.dat";
  ASSERT_TRUE(every.archive.WriteTo(P(original)));
  auto run = Cli({"convert", P(original), "-o", P(tmp / "out"), "--manifest"});
  ASSERT_EQ(run.status, 0) << run.err;

  run = Cli({"pack", P(original), P(tmp / "out"), "-o", P(tmp / "Arch_new.dat")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(SameFileBytes(original, tmp / "Arch_new.dat"));
  EXPECT_EQ(run.err.find(kManifestName), std::string::npos) << run.err;

  PackOptions o;
  o.original = P(original);
  o.replacements = P(tmp / "out");
  o.output = P(tmp / "Arch_api.dat");
  PackReport report = Pack(o);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_TRUE(report.ignored.empty());
  EXPECT_EQ(report.Unchanged(), every.entries.size() - 1);  // all but the pixel block's palette

  fs::remove(tmp / "out" / kManifestName);
  fs::remove(tmp / "Arch_api.dat");
  report = Pack(o);
  ASSERT_EQ(report.status, PackStatus::Done) << report.error;
  EXPECT_TRUE(SameFileBytes(original, tmp / "Arch_api.dat"));
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("could not be checked"), std::string::npos);
  EXPECT_NE(report.warnings[0].find("--manifest"), std::string::npos);
}

// Reproduction 7: A packed into A2 with folder F converted from A; F is
// then refused for A2, whose offsets are not F's, with the name of A.
TEST(ManifestTest, FolderOfAnotherArchiveIsRefusedNamingIt) {
  TempDir tmp;
  const EveryKind every = MakeEveryKind();
  const fs::path a = tmp / "Arch_A.dat";
  ASSERT_TRUE(every.archive.WriteTo(P(a)));
  ASSERT_EQ(Cli({"convert", P(a), "-o", P(tmp / "F"), "--manifest"}).status, 0);
  // A picture that no longer fits where it was: its group moves.
  ASSERT_TRUE(Noise(40, 30, 9, false).SavePNG(P(tmp / "F" / Name(every.entries[1].offset)), 6));
  auto run = Cli({"pack", P(a), P(tmp / "F"), "-o", P(tmp / "Arch_A2.dat"), "--allow-resize"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.err.find("moved"), std::string::npos) << run.err;

  Touch(tmp / "F" / Name(every.entries[3].offset + 2));
  run = Cli({"pack", P(tmp / "Arch_A2.dat"), P(tmp / "F"), "-o", P(tmp / "Arch_A3.dat")});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(tmp / "Arch_A3.dat"));
  for (const std::string& part :
       {std::string("converted from Arch_A.dat"), std::to_string(every.archive.Size()),
        Hex(ReadFileBytes(a)).substr(0, 12), std::string("pack Arch_A.dat")}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
  }
  EXPECT_EQ(run.err.find("replaced   "), std::string::npos) << run.err;
}

// Reproduction 9: the second archive of a run starts from the canvas the
// first left. Its CB frame, saved again with other bytes but the same
// pixels, packs as unchanged once the first archive is replayed; without
// the manifest it is refused. A first archive that is gone or changed is
// refused by name, and one moved beside the original is found there.
TEST(ManifestTest, EarlierArchivesOfTheRunAreReplayed) {
  TempDir tmp;
  const auto palette = CbPalette();
  ImageArchiveBuilder first, second;
  first.AddGroup({ImageEntrySpec::Stored(EncodeMC({EncodeCB(24, 16, palette, Frame(24, 16, 3))}))});
  // All transparent: the frame shows the canvas that Arch_1 painted.
  second.AddGroup(
      {ImageEntrySpec::Stored(Text("TEXT raw")),
       ImageEntrySpec::Stored(EncodeMC({EncodeCB(24, 16, palette, Frame(24, 16, 255))}))});
  fs::create_directories(tmp / "games");
  ASSERT_TRUE(first.Build().WriteTo(P(tmp / "games" / "Arch_1.dat")));
  ASSERT_TRUE(second.Build().WriteTo(P(tmp / "games" / "Arch_2.dat")));
  ASSERT_EQ(Cli({"convert", "games/Arch_1.dat", "games/Arch_2.dat", "-o", "out", "--manifest"},
                tmp.path())
                .status,
            0);
  ASSERT_EQ(Cli({"convert", "games/Arch_1.dat", "games/Arch_2.dat", "-o", "again", "--level", "0"},
                tmp.path())
                .status,
            0);
  const std::string frame = Name(second.Entries()[1].offset);
  ASSERT_FALSE(SameFileBytes(tmp / "out" / "Arch_2" / frame, tmp / "again" / "Arch_2" / frame));
  // (Removed first: overwrite_existing fails on some systems' libraries.)
  fs::remove(tmp / "out" / "Arch_2" / frame);
  fs::copy_file(tmp / "again" / "Arch_2" / frame, tmp / "out" / "Arch_2" / frame);

  const auto pack = [&](const fs::path& original, const char* out) {
    return Cli({"pack", P(original), "out/Arch_2", "-o", out}, tmp.path());
  };
  auto run = pack(tmp / "games" / "Arch_2.dat", "Arch_2a.dat");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(SameFileBytes(tmp / "games" / "Arch_2.dat", tmp / "Arch_2a.dat"));

  // The folder moved with both archives: Arch_1 is found beside Arch_2.
  fs::create_directories(tmp / "moved");
  fs::rename(tmp / "games" / "Arch_1.dat", tmp / "moved" / "Arch_1.dat");
  // Written again rather than copied: a copy would fill the archive's hole.
  ASSERT_TRUE(second.Build().WriteTo(P(tmp / "moved" / "Arch_2.dat")));
  run = pack(tmp / "moved" / "Arch_2.dat", "Arch_2b.dat");
  EXPECT_EQ(run.status, 0) << run.err;

  // Gone, then changed: refused by name before anything is decoded.
  fs::remove(tmp / "moved" / "Arch_1.dat");
  run = pack(tmp / "moved" / "Arch_2.dat", "Arch_2c.dat");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("converted after Arch_1.dat"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no such file was found"), std::string::npos) << run.err;
  std::ofstream(tmp / "moved" / "Arch_1.dat") << "not the first archive";
  run = pack(tmp / "moved" / "Arch_2.dat", "Arch_2c.dat");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is not that archive"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(tmp / "Arch_2c.dat"));

  // Without the manifest nothing carries the canvas: the frame is refused.
  fs::remove(tmp / "out" / "Arch_2" / kManifestName);
  run = pack(tmp / "games" / "Arch_2.dat", "Arch_2d.dat");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("CB frame"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qm
