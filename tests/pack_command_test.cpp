// `quillmoor pack` through the real binary: nothing but the new archive is
// ever written (the report's place is checked first, it is renamed into
// place, temporaries of killed packs are named and removed later), names
// that are not UTF-8, unknown words on the command line, the exit
// statuses, and stop requests.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_source.h"
#include "archive/image_index.h"
#include "base/platform.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "pack/archive_file.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/process.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Contains;
using test::FilesIn;
using test::Lines;
using test::ReadFileBytes;
using test::RunCli;
using test::TempDir;

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A clip a conversion writes as NAME.wav: "RIFF", then `size` - 4 bytes of
// `fill` (never 0, so that no block of it is a hole).
std::vector<std::uint8_t> Clip(std::size_t size, std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(fill | 1));
  std::copy_n("RIFF", 4, bytes.begin());
  return bytes;
}

// A voice archive of `clips` clips of `size` bytes at `path`; returns the
// names a conversion gives them.
std::vector<std::string> WriteVoice(const fs::path& path, int clips, std::size_t size) {
  VoiceArchiveBuilder voice;
  for (int i = 0; i < clips; ++i) voice.AddClip(Clip(size, static_cast<std::uint8_t>(i)));
  EXPECT_TRUE(voice.Build().WriteTo(PathToUtf8(path)));
  std::vector<std::string> names;
  for (const ArchiveEntry& r : voice.Records()) {
    char name[24];
    std::snprintf(name, sizeof name, "%08x.wav", static_cast<unsigned>(r.offset));
    names.push_back(name);
  }
  return names;
}

// An image archive of two compressed CX pictures of `side` x `side`, each
// replaced (in `edit`) by a BMP that differs in one pixel. At the default
// side, a pack that decodes, compares, re-encodes and deflates both, then
// reads them back, which takes long enough (most of a second) to be caught
// at work.
void WritePicturePack(const fs::path& archive, const fs::path& edit, int side = 1536) {
  const int kSide = side;
  Image32 picture(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = picture.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  }
  const std::vector<std::uint8_t> cx = EncodeCX(picture);
  ImageArchiveBuilder builder;
  builder.AddGroup({ImageEntrySpec::Compressed(cx), ImageEntrySpec::Compressed(cx)});
  ASSERT_TRUE(builder.Build().WriteTo(PathToUtf8(archive)));
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(ReadIndex(*FileSource::Open(PathToUtf8(archive)), entries, nullptr));
  ASSERT_EQ(entries.size(), 2u);
  fs::create_directories(edit);
  picture.pixels()[0] ^= 0x55;
  for (const ArchiveEntry& e : entries) {
    char name[24];
    std::snprintf(name, sizeof name, "%08x.bmp", static_cast<unsigned>(e.offset));
    ASSERT_TRUE(picture.SaveBMP(PathToUtf8(edit / name)));
  }
}

// A file's SHA-256, holes hashed without being read: an image archive is
// 262 MiB long at least, most of it a hole.
Sha256Digest DigestOf(const fs::path& path) {
  Sha256Digest digest{};
  std::uint64_t size = 0;
  int error = 0;
  EXPECT_TRUE(HashFile(PathToUtf8(path), digest, size, error)) << error;
  return digest;
}

bool HasPackTemporary(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = PathToUtf8(e.path().filename());
    if (name.starts_with(kPackTempPrefix) && name.ends_with(kPackTempSuffix)) return true;
  }
  return false;
}

// The report may name nothing that pack reads or writes besides itself:
// the original (by any spelling or link), the new archive (also before it
// exists), the replacements folder or a file in it. Each is a usage error
// before any work; so is -o naming a folder.
TEST(PackCommandTest, ReportOrOutputOverWhatPackUsesIsRefusedBeforeAnyWork) {
  TempDir dir;
  const std::vector<std::string> names = WriteVoice(dir / "Voice_a.dat", 3, 64);
  const std::vector<std::uint8_t> original = ReadFileBytes(dir / "Voice_a.dat");
  fs::create_directories(dir / "edit");
  fs::create_directories(dir / "new");
  fs::create_directories(dir / "Voice_dir.dat");
  WriteFile(dir / "edit" / names[0], Clip(64, 0x40));
  const auto base = [&](const std::string& output) {
    return std::vector<std::string>{"pack", "Voice_a.dat", "edit", "-o", output};
  };
  ASSERT_EQ(RunCli(base("new/Voice_b.dat"), dir.path()).status, 0);
  const std::vector<std::uint8_t> packed = ReadFileBytes(dir / "new/Voice_b.dat");

  struct Case {
    std::string output;
    std::string report;
    std::string message;
  };
  std::vector<Case> cases = {
      {"new/Voice_n.dat", "Voice_a.dat", "names the original archive"},
      {"new/Voice_n.dat", "new/../Voice_a.dat", "names the original archive"},
      {"new/Voice_n.dat", "new/Voice_n.dat", "names the new archive"},
      {"new/Voice_n.dat", "./new/./Voice_n.dat", "names the new archive"},
      {"new/Voice_b.dat", "new/../new/Voice_b.dat", "names the new archive"},
      {"new/Voice_n.dat", "edit/" + names[0], "lies in the replacements folder"},
      {"new/Voice_n.dat", "edit/pack.json", "lies in the replacements folder"},
      {"new/Voice_n.dat", "edit", "names a folder"},
      {"Voice_dir.dat", "", "would replace a folder"},
  };
  // A hard link is the original under another name, where the file system
  // makes them.
  std::error_code linked;
  fs::create_hard_link(dir / "Voice_a.dat", dir / "linked.json", linked);
  if (!linked) cases.push_back({"new/Voice_n.dat", "linked.json", "names the original archive"});
  std::string why;
  if (test::CanCreateSymlinks(why)) {
    fs::create_symlink(dir / "Voice_a.dat", dir / "to_original.json");
    cases.push_back({"new/Voice_n.dat", "to_original.json", "names the original archive"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.report);
    std::vector<std::string> args = base(c.output);
    if (!c.report.empty()) args.insert(args.end(), {"--report", c.report});
    const test::ProcessRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 64);
    // One line: the mistake and the hint, no report lines before it.
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("quillmoor: pack: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(ReadFileBytes(dir / "Voice_a.dat"), original);
    EXPECT_EQ(ReadFileBytes(dir / "new/Voice_b.dat"), packed);
    EXPECT_EQ(FilesIn(dir / "new"), std::vector<std::string>{"Voice_b.dat"});
    EXPECT_EQ(FilesIn(dir / "edit"), std::vector<std::string>{names[0]});
    EXPECT_TRUE(fs::is_empty(dir / "Voice_dir.dat"));
  }

  // A symlink under the report's name is replaced, not written through.
  if (test::CanCreateSymlinks(why)) {
    WriteFile(dir / "victim", {'k', 'e', 'e', 'p'});
    fs::create_symlink(dir / "victim", dir / "report.json");
    std::vector<std::string> args = base("new/Voice_c.dat");
    args.insert(args.end(), {"--report", "report.json"});
    const test::ProcessRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::is_symlink(dir / "report.json"));
    EXPECT_EQ(ReadFileBytes(dir / "victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    const auto doc = nlohmann::json::parse(std::ifstream(dir / "report.json"));
    EXPECT_TRUE(doc.at("error").is_null());
    EXPECT_EQ(doc.at("written"), true);
    for (const std::string& name : FilesIn(dir.path())) EXPECT_FALSE(IsPackTemporary(name)) << name;
  }
}

#ifndef _WIN32
// Linux names are bytes: the original's path and a file of the folder that
// are not UTF-8 are spelled with U+FFFD in the report, their bytes beside.
TEST(PackCommandTest, NamesThatAreNotUtf8AreReportedWithTheirBytes) {
  TempDir dir;
  const std::string archive = "Voice\xfe.dat";
  const std::vector<std::string> names = WriteVoice(dir / archive, 2, 64);
  fs::create_directories(dir / "edit");
  WriteFile(dir / "edit" / names[1], Clip(64, 0x70));
  WriteFile(dir / "edit" / "\xff.wav", Clip(8, 0));
  const test::ProcessRun run = RunCli(
      {"pack", archive, "edit", "-o", "Voice_new.dat", "--report", "report.json"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "Voice_new.dat"));
  const auto doc = nlohmann::json::parse(std::ifstream(dir / "report.json"));
  EXPECT_EQ(doc.at("original"), "Voice\xEF\xBF\xBD.dat");
  EXPECT_EQ(doc.at("originalBytes"), "566f696365fe2e646174");
  EXPECT_EQ(doc.at("output"), "Voice_new.dat");
  EXPECT_FALSE(doc.contains("outputBytes"));
  ASSERT_EQ(doc.at("ignored").size(), 1u);
  EXPECT_EQ(doc.at("ignored")[0].at("file"), "\xEF\xBF\xBD.wav");
  EXPECT_EQ(doc.at("ignored")[0].at("fileBytes"), "ff2e776176");
  ASSERT_EQ(doc.at("entries").size(), 1u);
  EXPECT_EQ(doc.at("entries")[0].at("files")[0].at("file"), names[1]);
  EXPECT_FALSE(doc.at("entries")[0].at("files")[0].contains("fileBytes"));
}
#endif

// Words pack does not know are usage errors that name the word, before
// anything is read or written; --max-memory is checked as convert's is.
TEST(PackCommandTest, UnknownWordsAndBadValuesAreUsageErrors) {
  TempDir dir;
  const std::vector<std::string> names = WriteVoice(dir / "Voice_a.dat", 2, 64);
  fs::create_directories(dir / "edit");
  WriteFile(dir / "edit" / names[0], Clip(64, 0x40));
  struct Case {
    std::vector<std::string> more;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--reprot", "r.json"}, "pack has no option \"--reprot\""},
      {{"--allow-rezise"}, "pack has no option \"--allow-rezise\""},
      {{"-x"}, "pack has no option \"-x\""},
      {{"third"}, "\"third\" is one name too many"},
      {{"--max-memory", "0"}, "--max-memory must be a whole number of MiB from 1 to 1048576"},
      {{"--max-memory", "many"}, "--max-memory"},
      {{"--jobs", "0"}, "--jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"pack", "Voice_a.dat", "edit", "-o", "Voice_n.dat"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const test::ProcessRun run = RunCli(args, dir.path());
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("quillmoor: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_FALSE(fs::exists(dir / "Voice_n.dat"));
    EXPECT_FALSE(fs::exists(dir / "r.json"));
  }
  // The limit reaches the pack: pictures of 1.4 MiB are not taken under 1 MiB.
  WritePicturePack(dir / "Arch_a.dat", dir / "pictures", 600);
  const std::vector<std::string> pack = {"pack", "Arch_a.dat", "pictures", "-o", "Arch_n.dat"};
  const test::ProcessRun fits = RunCli(pack, dir.path());
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_TRUE(Contains(fits.err, " 2 replaced,")) << fits.err;
  std::vector<std::string> limited = pack;
  limited.insert(limited.end(), {"--max-memory", "1"});
  const test::ProcessRun tight = RunCli(limited, dir.path());
  EXPECT_FALSE(Contains(tight.err, " 2 replaced,")) << tight.err;
}

// 0 written and verified, 1 nothing written, 2 written with --skip-refused
// while a file was refused; the report says which, and its totals add up.
TEST(PackCommandTest, ExitStatusAndReportSayWhatWasWritten) {
  TempDir dir;
  const std::vector<std::string> names = WriteVoice(dir / "Voice_a.dat", 4, 64);
  fs::create_directories(dir / "edit");
  WriteFile(dir / "edit" / names[0], Clip(64, 0x40));  // replaced
  WriteFile(dir / "edit" / names[1], Clip(64, 1));     // the original's bytes: unchanged
  // Two files for one clip: both refused.
  const std::string stem = names[2].substr(0, 8);
  WriteFile(dir / "edit" / (stem + ".wav"), Clip(64, 0x50));
  WriteFile(dir / "edit" / (stem + ".ogg"), Clip(64, 0x50));
  const auto pack = [&](const std::string& output, std::vector<std::string> more) {
    std::vector<std::string> args = {"pack", "Voice_a.dat", "edit",  "-o",
                                     output, "--report",    "r.json"};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, dir.path());
  };
  const auto report = [&] { return nlohmann::json::parse(std::ifstream(dir / "r.json")); };
  const auto addsUp = [](const nlohmann::json& t) {
    EXPECT_EQ(t.at("named"), t.at("replaced").get<int>() + t.at("accepted").get<int>() +
                                 t.at("unchanged").get<int>() + t.at("refused").get<int>());
  };

  const test::ProcessRun refused = pack("Voice_b.dat", {});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "Voice_b.dat"));
  // Nothing was written, so nothing is called replaced.
  EXPECT_FALSE(Contains(refused.err, "replaced   ")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "accepted   " + names[0])) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "2 replacements refused")) << refused.err;
  auto doc = report();
  EXPECT_EQ(doc.at("written"), false);
  EXPECT_EQ(doc.at("status"), "refused");
  EXPECT_TRUE(doc.at("error").is_string());
  EXPECT_EQ(doc.at("totals").at("entries"), 4);
  EXPECT_EQ(doc.at("totals").at("named"), 3);
  EXPECT_EQ(doc.at("totals").at("accepted"), 1);
  EXPECT_EQ(doc.at("totals").at("replaced"), 0);
  EXPECT_EQ(doc.at("totals").at("unchanged"), 1);
  EXPECT_EQ(doc.at("totals").at("refused"), 1);
  EXPECT_EQ(doc.at("totals").at("refusedFiles"), 2);
  addsUp(doc.at("totals"));

  const test::ProcessRun skipped = pack("Voice_b.dat", {"--skip-refused"});
  EXPECT_EQ(skipped.status, 2) << skipped.err;
  EXPECT_TRUE(fs::exists(dir / "Voice_b.dat"));
  EXPECT_TRUE(Contains(skipped.err, "replaced   " + names[0])) << skipped.err;
  doc = report();
  EXPECT_EQ(doc.at("written"), true);
  EXPECT_TRUE(doc.at("error").is_null());
  EXPECT_EQ(doc.at("totals").at("replaced"), 1);
  EXPECT_EQ(doc.at("totals").at("refused"), 1);
  addsUp(doc.at("totals"));

  fs::remove(dir / "edit" / (stem + ".ogg"));
  const test::ProcessRun done = pack("Voice_c.dat", {});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(Contains(done.err,
                       "4 entries in the archive; 3 named by files: 2 replaced, "
                       "1 unchanged, 0 refused; 0 moved; 0 files ignored"))
      << done.err;
  doc = report();
  EXPECT_EQ(doc.at("status"), "done");
  EXPECT_TRUE(doc.at("error").is_null());
  // The folder holds no manifest: the one warning says it was not checked.
  ASSERT_EQ(doc.at("warnings").size(), 1u);
  EXPECT_TRUE(Contains(doc.at("warnings")[0].get<std::string>(), "quillmoor-manifest.json"));
  EXPECT_EQ(doc.at("totals").at("replaced"), 2);
  EXPECT_EQ(doc.at("totals").at("unchanged"), 1);
  addsUp(doc.at("totals"));
}

// The first SIGINT or SIGTERM stops the pack after the task in hand:
// nothing is renamed into place, no temporary is left, and the status
// tells which signal it was. The pack prints nothing while it works; it
// is known to be at work once it has removed the leftover planted in the
// output folder, which it does first.
TEST(PackCommandTest, FirstSignalStopsThePackAndWritesNothing) {
  struct Case {
    int signal;
    int status;
  };
  std::vector<Case> cases;
  std::string why;
  for (const Case& c : std::vector<Case>{{SIGINT, 130}, {SIGTERM, 143}}) {
    if (test::CanSendStop(c.signal == SIGTERM ? platform::kStopTerminate : platform::kStopInterrupt,
                          why)) {
      cases.push_back(c);
    }
  }
  if (cases.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WritePicturePack(dir / "Arch_a.dat", dir / "edit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const fs::path out = dir / ("out" + std::to_string(c.status));
    fs::create_directories(out);
    const fs::path leftover = out / ".quillmoor-pack-00000000-Arch_n.dat.unfinished";
    WriteFile(leftover, {1, 2, 3});
    test::ProcessOptions options;
    options.stops = {c.signal == SIGTERM ? platform::kStopTerminate : platform::kStopInterrupt};
    options.stopWhen = [&] { return !fs::exists(leftover); };
    const test::ProcessRun run =
        RunCli({"pack", "Arch_a.dat", "edit", "-o", PathToUtf8(out / "Arch_n.dat"), "--jobs", "1"},
               dir.path(), options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(Contains(run.err, "stopped by a signal")) << run.err;
    EXPECT_TRUE(run.err.ends_with("nothing written\nquillmoor: pack: stopped by a signal\n"))
        << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << testing::PrintToString(FilesIn(out));
  }
}

// A pack killed at once (SIGKILL, TerminateProcess) while it writes leaves
// the original as it was, nothing under the new name, and temporaries
// named as such; the next pack into that folder removes those no running
// pack holds, and says so.
TEST(PackCommandTest, KilledPackLeavesNamedTemporariesThatTheNextPackRemoves) {
  TempDir dir;
  const fs::path original = dir / "Arch_a.dat";
  WritePicturePack(original, dir / "edit");
  const Sha256Digest before = DigestOf(original);
  fs::create_directories(dir / "out");
  test::BackgroundProcess run(test::CliProgram(),
                              {"pack", PathToUtf8(original), PathToUtf8(dir / "edit"), "-o",
                               PathToUtf8(dir / "out/Arch_n.dat"), "--jobs", "1"});
  ASSERT_TRUE(run.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HasPackTemporary(dir / "out") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(run.Kill()) << "the pack ended before it was killed";
  EXPECT_EQ(DigestOf(original), before);
  const std::vector<std::string> left = FilesIn(dir / "out");
  ASSERT_FALSE(left.empty());
  for (const std::string& name : left) EXPECT_TRUE(IsPackTemporary(name)) << name;

  // A temporary that a running pack holds (this test, here) is kept.
  const std::string held = ".quillmoor-pack-0badf00d-Voice_x.dat.unfinished";
  WriteFile(dir / "out" / held, {1});
  int error = 0;
  platform::File holder = platform::OpenForReading(PathToUtf8(dir / "out" / held), error);
  ASSERT_EQ(holder.TryLock(), 0);

  const std::vector<std::string> small = WriteVoice(dir / "Voice_s.dat", 2, 64);
  fs::create_directories(dir / "edit_s");
  WriteFile(dir / "edit_s" / small[0], Clip(64, 0x40));
  const auto packSmall = [&](const char* output) {
    return RunCli({"pack", "Voice_s.dat", "edit_s", "-o", PathToUtf8(dir / "out" / output)},
                  dir.path());
  };
  const test::ProcessRun next = packSmall("Voice_s1.dat");
  EXPECT_EQ(next.status, 0) << next.err;
  for (const std::string& name : left) {
    EXPECT_TRUE(Contains(next.err, "warning    removed " + name +
                                       ", left by a pack that did not "
                                       "finish\n"))
        << next.err;
  }
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{held, "Voice_s1.dat"}));

  holder.Close();
  EXPECT_EQ(packSmall("Voice_s2.dat").status, 0);
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"Voice_s1.dat", "Voice_s2.dat"}));
}

}  // namespace
}  // namespace qm
