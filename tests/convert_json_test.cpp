// `convert --json` through the real command line: every line one JSON
// object, every file event matching the file on disk (name, size, the
// picture size in its header), the job end and the summary of each
// archive; files that failed or were skipped; names that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;

std::vector<json> Events(const std::string& out) {
  std::vector<json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(json::accept(line)) << line;
    if (json::accept(line)) events.push_back(json::parse(line));
  }
  return events;
}

test::ProcessRun Cli(const std::vector<std::string>& args, const fs::path& cwd) {
  test::ProcessOptions options;
  options.cwd = cwd;
  return test::RunProcess(test::CliProgram(), args, options);
}

Image32 Noise(int w, int h, std::uint32_t seed) {
  Image32 img(w, h);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < img.byteSize(); ++i) {
    x = x * 1103515245u + 12345u;
    img.pixels()[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return img;
}

std::vector<std::uint8_t> Frame(int w, int h, std::uint8_t index) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, index);
}

// An image archive with an entry of every kind.
SparseBytes EveryKind() {
  std::vector<Image32> set;
  set.push_back(Noise(9, 7, 3));
  set.push_back(Noise(9, 7, 4));
  std::vector<CbRgb> cbPalette;
  for (int i = 0; i < 8; ++i) cbPalette.push_back({std::uint8_t(30 * i), 200, 7});
  std::vector<std::array<std::uint8_t, 3>> bgr(256, {40, 80, 120});
  ImageArchiveBuilder b;
  b.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT: a raw entry\n")),
              ImageEntrySpec::Compressed(EncodeCF(Noise(33, 21, 1))),
              ImageEntrySpec::Compressed(EncodeCX(Noise(17, 12, 2))),
              ImageEntrySpec::Compressed(MakeCP(9, 7, set)),
              ImageEntrySpec::Stored(EncodeMC({EncodeCB(24, 16, cbPalette, Frame(24, 16, 2)),
                                               EncodeCB(20, 8, cbPalette, Frame(20, 8, 5))})),
              ImageEntrySpec::Stored(MakePixelBlock(12, 10, {Frame(12, 10, 1), Frame(12, 10, 7)})),
              ImageEntrySpec::Stored(MakePalette(bgr))});
  return b.Build();
}

SparseBytes Voices() {
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFF....WAVEfmt a wave clip"));
  voice.AddClip(Bytes("OggS an ogg clip"));
  voice.AddClip(Bytes("a clip of no known kind"));
  return voice.Build();
}

std::uint32_t U32BE(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::int32_t I32LE(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
                                   std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24);
}

// Width and height from a PNG's IHDR or a BMP's info header.
std::pair<std::int64_t, std::int64_t> PictureSize(const std::vector<std::uint8_t>& file) {
  if (file.size() >= 24 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G') {
    return {U32BE(file, 16), U32BE(file, 20)};
  }
  if (file.size() >= 26 && file[0] == 'B' && file[1] == 'M') {
    const std::int32_t h = I32LE(file, 22);
    return {I32LE(file, 18), h < 0 ? -std::int64_t{h} : h};
  }
  return {-1, -1};
}

// The file events of one archive against its folder: one event per file,
// each naming a file there of that size, a picture's width and height as
// its header gives them. Returns the kinds of entry seen.
std::set<std::string> CheckFiles(const std::vector<json>& events, const std::string& archive,
                                 const fs::path& folder, const std::string& pictureFormat) {
  std::set<std::string> onDisk, listed, kinds;
  for (const auto& e : fs::directory_iterator(folder)) onDisk.insert(e.path().filename().string());
  for (const json& e : events) {
    if (e.at("event") != "file" || e.at("archive") != archive) continue;
    const std::string name = e.at("name");
    SCOPED_TRACE(name);
    listed.insert(name);
    kinds.insert(e.at("kind").get<std::string>());
    EXPECT_EQ(e.at("outcome"), "written");
    EXPECT_TRUE(e.at("reason").is_null());
    EXPECT_TRUE(e.at("entry").is_number_unsigned());
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x", e.at("offset").get<unsigned>());
    // A file is named after its entry's offset, or a number past it (the
    // pictures of a set, a block's frames named after the block).
    EXPECT_GE(name.size(), 8u);
    if (name.size() < 8) continue;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(folder / name);
    EXPECT_EQ(e.at("bytes"), bytes.size());
    const std::string format = e.at("format");
    if (format == "png" || format == "bmp") {
      EXPECT_EQ(format, pictureFormat);
      EXPECT_EQ(name.substr(8), "." + format);
      const auto [w, h] = PictureSize(bytes);
      EXPECT_EQ(e.at("width"), w);
      EXPECT_EQ(e.at("height"), h);
    } else {
      EXPECT_TRUE(e.at("width").is_null());
      EXPECT_TRUE(e.at("height").is_null());
      EXPECT_EQ(name.substr(8), format == "raw" ? "" : "." + format);
      EXPECT_EQ(name.substr(0, 8), expected);
    }
  }
  EXPECT_EQ(listed, onDisk);
  return kinds;
}

TEST(ConvertJsonTest, EveryFileOfEveryKindMatchesTheFileOnDisk) {
  TempDir dir;
  ASSERT_TRUE(EveryKind().WriteTo((dir / "Arch_every.dat").string()));
  ASSERT_TRUE(Voices().WriteTo((dir / "Voice1.dat").string()));
  for (const std::string format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string out = "out-" + format;
    const test::ProcessRun run =
        Cli({"convert", "--json", "--format", format, "Arch_every.dat", "Voice1.dat", "-o", out},
            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> events = Events(run.out);

    const std::set<std::string> imageKinds =
        CheckFiles(events, "Arch_every.dat", dir / out / "Arch_every", format);
    EXPECT_EQ(imageKinds, (std::set<std::string>{"raw", "CF", "CX", "CP", "CB", "pixel block"}));
    const std::set<std::string> voiceKinds =
        CheckFiles(events, "Voice1.dat", dir / out / "Voice1", format);
    EXPECT_EQ(voiceKinds, (std::set<std::string>{"wav", "ogg", "clip"}));

    // Each archive ends with its job and its summary, in the order given.
    std::vector<json> ends;
    for (const json& e : events) {
      if (e.at("event") != "file") ends.push_back(e);
    }
    ASSERT_EQ(ends.size(), 4u);
    const std::array<std::string, 2> archives = {"Arch_every.dat", "Voice1.dat"};
    const std::array<std::size_t, 2> counts = {
        static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / out / "Arch_every"),
                                               fs::directory_iterator())),
        3};
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(ends[2 * i], (json{{"event", "job"},
                                   {"archive", archives[i]},
                                   {"status", "done"},
                                   {"message", nullptr},
                                   {"reason", nullptr}}));
      const json& summary = ends[2 * i + 1];
      EXPECT_EQ(summary.at("event"), "summary");
      EXPECT_EQ(summary.at("archive"), archives[i]);
      // As the folder plan spells it, with '/' on every system.
      EXPECT_EQ(summary.at("folder"), out + "/" + fs::path(archives[i]).stem().string());
      EXPECT_EQ(summary.at("written"), counts[i]);
      EXPECT_EQ(summary.at("failed"), 0);
      EXPECT_EQ(summary.at("skipped"), 0);
    }
    EXPECT_EQ(events.back().at("event"), "summary");
  }
}

TEST(ConvertJsonTest, FailedSkippedFilesAndAFailedJob) {
  TempDir dir;
  ASSERT_TRUE(Voices().WriteTo((dir / "Voice1.dat").string()));
  ASSERT_EQ(Cli({"convert", "Voice1.dat", "-o", "out"}, dir.path()).status, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);

  // Every name stands already: each file is skipped, and says why.
  const test::ProcessRun skip =
      Cli({"convert", "--json", "--skip-existing", "Voice1.dat", "-o", "out"}, dir.path());
  ASSERT_EQ(skip.status, 0) << skip.err;
  std::vector<json> events = Events(skip.out);
  ASSERT_EQ(events.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].at("outcome"), "skipped");
    EXPECT_EQ(events[i].at("name"), names[i]);
    EXPECT_TRUE(events[i].at("bytes").is_null());
    EXPECT_TRUE(events[i].at("reason").is_string());
  }
  EXPECT_EQ(events[4].at("skipped"), 3);

  // A folder where a file goes: that file fails, with the system's reason,
  // and the others are written.
  fs::remove(dir / "out" / names[1]);
  fs::create_directory(dir / "out" / names[1]);
  const test::ProcessRun failed = Cli({"convert", "--json", "Voice1.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(failed.status, 2) << failed.err;
  events = Events(failed.out);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].at("outcome"), "failed");
  EXPECT_EQ(events[1].at("name"), names[1]);
  EXPECT_TRUE(events[1].at("bytes").is_null());
  EXPECT_FALSE(events[1].at("reason").get<std::string>().empty());
  EXPECT_EQ(events[0].at("outcome"), "written");
  EXPECT_EQ(events[3].at("status"), "done");
  EXPECT_EQ(events[4].at("written"), 2);
  EXPECT_EQ(events[4].at("failed"), 1);

  // An archive that cannot be opened: its job fails with the log's message
  // and the system's reason, and nothing else is said of it.
  const test::ProcessRun missing =
      Cli({"convert", "--json", "Voice9.dat", "-o", "out9"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  events = Events(missing.out);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (json{{"event", "job"},
                             {"archive", "Voice9.dat"},
                             {"status", "failed"},
                             {"message", "変換元ファイルを開けませんでした。"},
                             {"reason", "No such file or directory"}}));
  EXPECT_EQ(events[1].at("written"), 0);
}

#ifndef _WIN32
// A name that is not UTF-8 is spelled with U+FFFD, and its bytes beside it
// name the real file.
TEST(ConvertJsonTest, NamesThatAreNotUtf8KeepTheirBytes) {
  TempDir dir;
  const std::string archive = "Voice\xff\xfe.dat";
  const std::string folder = "out\xe9";
  ASSERT_TRUE(Voices().WriteTo((dir / archive).string()));
  auto unhex = [](const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  };

  const test::ProcessRun run = Cli({"convert", "--json", archive, "-o", folder}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> events = Events(run.out);
  ASSERT_FALSE(events.empty());
  for (const json& e : events) {
    EXPECT_EQ(e.at("archive"), "Voice\xef\xbf\xbd\xef\xbf\xbd.dat");
    EXPECT_EQ(unhex(e.at("archiveBytes")), archive);
    EXPECT_FALSE(e.contains("nameBytes"));
  }
  EXPECT_EQ(unhex(events.back().at("folderBytes")), folder);
  EXPECT_TRUE(fs::is_directory(dir / unhex(events.back().at("folderBytes"))));

  const test::ProcessRun listed = Cli({"list", "--json", archive}, dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json doc = json::parse(listed.out);
  const std::string bytes = unhex(doc.at("archives")[0].at("pathBytes"));
  EXPECT_EQ(bytes, archive);
  EXPECT_TRUE(fs::is_regular_file(dir / bytes));
}
#endif

}  // namespace
}  // namespace qm
