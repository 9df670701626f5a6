// The command line through the real `quillmoor` binary: output folders,
// exit status, diagnostics on standard error, option checks, the counter,
// signals, and list for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/platform.h"
#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/process.h"
#include "support/system.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Contains;
using test::FilesIn;
using test::Lines;
using test::ReadText;
using test::RunCli;
using test::TempDir;

// A voice archive of `clips` clips whose bytes begin with `tag`: two such
// archives have the same offsets, so their files have the same names.
void WriteVoice(const fs::path& path, const std::string& tag, int clips) {
  VoiceArchiveBuilder voice;
  // Clip i holds the tag and its number, such as "a0" and "a1", which lets a test tell from a
  // file's text which archive and which clip it came from. The offsets of two archives agree as
  // long as their tags have the same length.
  for (int i = 0; i < clips; ++i) voice.AddClip(Bytes(tag + std::to_string(i)));
  // A failed ASSERT returns from this helper and not from the test that called it. The test is
  // marked as failed but runs on.
  ASSERT_TRUE(voice.Build().WriteTo(path.string()));
}

// Compares the whole of standard output, line ends included, and then the folders. The clips begin
// with RIFF and OggS, which give .wav and .ogg, while the stored TEXT entry has no known beginning
// and is written without an extension.
TEST(CliTest, ConvertPrintsExactlyTheLogLinesAndEachArchiveGetsItsFolder) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFdata"));
  voice.AddClip(Bytes("OggSdata"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT"))});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));

  // Relative paths mean what the user typed, and -o is created.
  const test::ProcessRun o =
      RunCli({"convert", "Voice1.dat", "Arch1.dat", "-o", "out/sub"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  // The names are offsets in hexadecimal. The first clip lies at 0x1a = 26 and is 8 bytes long, so
  // the second lies at 26 + 8 = 34 = 0x22. Changing the length of the first clip changes the
  // second name.
  EXPECT_EQ(o.out,
            "0000001a.wavを出力しました\n"
            "00000022.oggを出力しました\n"
            "        10          1\n"
            "00000010を出力しました TEXT\n");
  // With more than one archive, each gets a folder named after it without ".dat". The names come
  // back sorted, so Arch1 stands first although Voice1 was converted first.
  EXPECT_EQ(FilesIn(dir / "out/sub"), (std::vector<std::string>{"Arch1", "Voice1"}));
  EXPECT_EQ(FilesIn(dir / "out/sub/Voice1"),
            (std::vector<std::string>{"0000001a.wav", "00000022.ogg"}));
  EXPECT_EQ(FilesIn(dir / "out/sub/Arch1"), std::vector<std::string>{"00000010"});

  // One archive goes into DIR itself; --quiet silences standard output.
  const test::ProcessRun quiet =
      RunCli({"convert", "Voice1.dat", "-o", "one", "--quiet"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  // The summary that convert otherwise prints on standard error is silenced as well, so a
  // successful quiet run leaves both streams empty.
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(FilesIn(dir / "one"), (std::vector<std::string>{"0000001a.wav", "00000022.ogg"}));
}

// The two archives have clips at equal offsets and so equal file names, the case in which one
// conversion could overwrite the other. The contents, not the names, show which archive a file
// came from.
TEST(CliTest, SeveralArchivesWithTheSameOffsetsKeepEveryFileUnlessMerged) {
  TempDir dir;
  WriteVoice(dir / "Voice_a.dat", "a", 5);
  WriteVoice(dir / "Voice_b.dat", "b", 5);

  const test::ProcessRun o =
      RunCli({"convert", "Voice_a.dat", "Voice_b.dat", "-o", "out"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> names = FilesIn(dir / "out/Voice_a");
  // Stops the test if the number is wrong, because the loops below pair names[i] with clip i. That
  // pairing holds since the names are offsets of fixed width, so their sorted order is the order
  // of the clips.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(FilesIn(dir / "out/Voice_b"), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadText(dir / "out/Voice_a" / names[i]), "a" + std::to_string(i));
    EXPECT_EQ(ReadText(dir / "out/Voice_b" / names[i]), "b" + std::to_string(i));
  }

  // --merge: one folder, the later archive's file replaces the earlier one.
  const test::ProcessRun merged =
      RunCli({"convert", "Voice_a.dat", "Voice_b.dat", "-o", "merged", "--merge"}, dir.path());
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(FilesIn(dir / "merged"), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadText(dir / "merged" / names[i]), "b" + std::to_string(i));
  }
  // Five lines for each archive: the files of the first were written and logged too, and then
  // replaced. They were not left out in advance.
  EXPECT_EQ(Lines(merged.out), 10u);
}

// Every case runs twice, without and with --quiet. The log line on standard output disappears in
// the second run, while the diagnostic and status 1 stay.
TEST(CliTest, FailedJobsExplainThemselvesOnStandardErrorEvenWhenQuiet) {
  TempDir dir;
  WriteVoice(dir / "Voice1.dat", "RIFF", 1);
  // A folder under an archive's name, so that the path exists and the failure is about its kind.
  fs::create_directory(dir / "Voice_dir.dat");
  // A proper voice archive inside, so the refusal can only be due to its name.
  WriteVoice(dir / "bgm.dat", "x", 1);
  // A plain file where an output folder is asked for, used both as the folder itself and as the
  // parent of one.
  std::ofstream(dir / "a_file") << "x";
  struct Case {
    std::vector<std::string> args;
    std::string stdoutLine;  // the log line of the failed job, without --quiet
    std::string diagnostic;
  };
  const std::vector<Case> cases = {
      {{"Voice_a.dat"},
       "変換元ファイルを開けませんでした。",
       "quillmoor: Voice_a.dat: No such file or directory\n"},
      {{"Voice_dir.dat"},
       "変換元ファイルを開けませんでした。",
       "quillmoor: Voice_dir.dat: Is a directory\n"},
      {{"bgm.dat"},
       "未対応のファイルです",
       "quillmoor: bgm.dat: not an archive this converter reads (the file name must begin with "
       "Voice or Arch)\n"},
      {{"Voice1.dat", "-o", "a_file"},
       "変換先フォルダへの移動に失敗しました。",
       "quillmoor: Voice1.dat: cannot use the output folder a_file: Not a directory\n"},
      {{"Voice1.dat", "-o", "a_file/sub"},
       "変換先フォルダへの移動に失敗しました。",
       "quillmoor: Voice1.dat: cannot use the output folder a_file/sub: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The cases about the input say nothing of an output folder. They get one here, because
    // convert without -o would be refused with status 64 before it looked at the archive.
    if (std::find(args.begin(), args.end(), "-o") == args.end()) {
      args.insert(args.end(), {"-o", "out"});
    }
    const test::ProcessRun loud = RunCli(args, dir.path());
    EXPECT_EQ(loud.status, 1);
    EXPECT_EQ(loud.out, c.stdoutLine + "\n");
    // The run without --quiet may add further lines, so the diagnostic is looked for as a part.
    // The quiet run below must print it and nothing else.
    EXPECT_TRUE(Contains(loud.err, c.diagnostic)) << loud.err;
    args.push_back("--quiet");
    const test::ProcessRun quiet = RunCli(args, dir.path());
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, c.diagnostic);
  }

  // The next archive still runs, and the status stays 1.
  const test::ProcessRun o = RunCli({"convert", "bgm.dat", "Voice1.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // The log shows the failed archive first and then the clip of the second. With a single clip the
  // data begins at 0x0e = 14; with two, as in the first test, it begins at 0x1a = 26, so a further
  // clip moves the start by 12 bytes.
  EXPECT_EQ(o.out, "未対応のファイルです\n0000000e.wavを出力しました\n");
  // No folder is left behind for the archive that gave nothing.
  EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"Voice1"});
}

// The names a voice archive's clips are written under.
std::vector<std::string> ClipNames(const VoiceArchiveBuilder& voice, const char* ext) {
  std::vector<std::string> names;
  for (const ArchiveEntry& r : voice.Records()) {
    char name[24];
    // Eight hexadecimal digits with leading zeros, then the extension: offset 26 with ".wav" gives
    // "0000001a.wav". The same extension goes on every name, so for an archive of mixed clips the
    // caller picks the names that apply.
    std::snprintf(name, sizeof name, "%08x%s", static_cast<unsigned>(r.offset), ext);
    names.push_back(name);
  }
  return names;
}

// Blocks one name out of three and checks that the clips around it are still written, that the
// status is 2, and that standard error gives the file and the reason.
TEST(CliTest, BlockedNameGivesStatusTwoAndNamesTheFileAndTheReason) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 3; ++i) voice.AddClip(Bytes("RIFF" + std::to_string(i)));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  WriteVoice(dir / "bgm.dat", "x", 1);
  const std::vector<std::string> names = ClipNames(voice, ".wav");
  // A folder with something in it stands under the second clip's name.
  fs::create_directories(dir / "out" / names[1] / "inside");
  const std::string diagnostic = "quillmoor: Voice1.dat: " + names[1] + ": Is a directory\n";

  const test::ProcessRun o = RunCli({"convert", "Voice1.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(o.status, 2);
  // The lines keep the order of the clips, with the failure in its place between the two that were
  // written.
  EXPECT_EQ(o.out, names[0] + "を出力しました\n" + names[1] + "の出力に失敗しました\n" + names[2] +
                       "を出力しました\n");
  // The reason comes first and the summary after it. The counts add up to the three clips: 2 + 1 +
  // 0.
  EXPECT_EQ(o.err, diagnostic + "quillmoor: Voice1.dat: 2 written, 1 failed, 0 skipped\n");
  EXPECT_EQ(ReadText(dir / "out" / names[0]), "RIFF0");
  EXPECT_EQ(ReadText(dir / "out" / names[2]), "RIFF2");
  EXPECT_TRUE(fs::exists(dir / "out" / names[1] / "inside"));

  const test::ProcessRun quiet =
      RunCli({"convert", "Voice1.dat", "-o", "out", "--quiet"}, dir.path());
  EXPECT_EQ(quiet.status, 2);
  EXPECT_EQ(quiet.out, "");
  // --quiet drops the summary but keeps the diagnostic, so a script still learns which file is
  // missing and why.
  EXPECT_EQ(quiet.err, diagnostic);

  // A failed job outranks a file that could not be written.
  fs::create_directories(dir / "both/Voice1" / names[1] / "inside");
  const test::ProcessRun both =
      RunCli({"convert", "Voice1.dat", "bgm.dat", "-o", "both", "-q"}, dir.path());
  // Voice1 alone would give 2 and bgm.dat alone gives 1. The smaller number wins here, so the
  // status is not simply the highest one met.
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(Contains(both.err, diagnostic)) << both.err;
}

// A file system of 64 KiB fills part way through 24 clips of 8 KiB.
TEST(CliTest, FullDiskGivesStatusTwoAndNoSpaceLeftOnDevice) {
  std::string why;
  test::SmallFileSystem disk(64 * 1024, why);
  // Making such a file system may not be possible on every machine. The reason is then left in why
  // and shown with the skip.
  if (!disk.valid()) GTEST_SKIP() << why;
  TempDir dir;
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 24; ++i) {
    // 24 clips of 8192 bytes are 196608 bytes, against 65536 on the disk. At most 8 could fit even
    // if the file system needed no room for itself, so at least 16 must fail.
    std::vector<std::uint8_t> clip(8192, std::uint8_t(i));
    // Only the first four bytes are overwritten, so the length stays 8192, which the size check
    // below relies on.
    std::copy_n("RIFF", 4, clip.begin());
    voice.AddClip(std::move(clip));
  }
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));

  const test::ProcessRun o =
      RunCli({"convert", "Voice1.dat", "-o", disk.path().string(), "--jobs", "1"}, dir.path());
  EXPECT_EQ(o.status, 2) << o.err;
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  // Taken from the log, because the exact number depends on how much room the file system keeps
  // for itself. The later checks are all measured against this count.
  const std::size_t failed = count(o.out, "の出力に失敗しました\n");
  EXPECT_GT(failed, 0u);
  // Every failure in the log has its own reason on standard error, and the same one: no clip
  // failed for something other than the full disk.
  EXPECT_EQ(count(o.err, ": No space left on device\n"), failed) << o.err;
  EXPECT_TRUE(o.err.starts_with("quillmoor: Voice1.dat: ")) << o.err;
  // What did get its name is whole; nothing half-written is left.
  const std::vector<std::string> names = FilesIn(disk.path());
  for (const std::string& name : names) {
    EXPECT_EQ(fs::file_size(disk.path() / name), 8192u) << name;
  }
  // Every clip is either a file or a failure. A file left under a temporary name would be listed
  // too and make the sum too large.
  EXPECT_EQ(names.size(), 24u - failed);
}

// Prepares a file under the second clip's name with other contents, then converts into that folder
// twice: with --skip-existing the file must survive, without it the clip must take its place.
TEST(CliTest, SkipExistingLeavesAPreparedFileAndConvertsTheRest) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  for (int i = 0; i < 3; ++i) voice.AddClip(Bytes("RIFF" + std::to_string(i)));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  const std::vector<std::string> names = ClipNames(voice, ".wav");
  fs::create_directory(dir / "out");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(dir / "out" / names[1]) << "prepared";

  const test::ProcessRun o =
      RunCli({"convert", "Voice1.dat", "-o", "out", "--skip-existing"}, dir.path());
  // A skipped file is no failure: the status stays 0 and the summary counts it on its own.
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, names[0] + "を出力しました\n" + names[1] +
                       "は既に存在するため、スキップしました\n" + names[2] + "を出力しました\n");
  EXPECT_EQ(o.err, "quillmoor: Voice1.dat: 2 written, 0 failed, 1 skipped\n");
  EXPECT_EQ(ReadText(dir / "out" / names[0]), "RIFF0");
  EXPECT_EQ(ReadText(dir / "out" / names[1]), "prepared");
  EXPECT_EQ(ReadText(dir / "out" / names[2]), "RIFF2");

  // By default the existing file is replaced.
  const test::ProcessRun replace = RunCli({"convert", "Voice1.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(replace.status, 0);
  // All three names exist by now, two from the run before and one prepared by hand, and all three
  // are written again.
  EXPECT_EQ(replace.err, "quillmoor: Voice1.dat: 3 written, 0 failed, 0 skipped\n");
  EXPECT_EQ(ReadText(dir / "out" / names[1]), "RIFF1");
}

// After "--" every word is an archive, even one that looks like an option
// or is named like a command.
TEST(CliTest, WordsAfterTheSeparatorAreArchives) {
  TempDir dir;
  fs::create_directory(dir / "-x");
  WriteVoice(dir / "-x/Voice1.dat", "x", 1);
  WriteVoice(dir / "Voice2.dat", "y", 1);
  const test::ProcessRun o =
      RunCli({"convert", "-o", "out", "--", "-x/Voice1.dat", "Voice2.dat"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  // Both words after the separator were taken as archives: with two of them, each has its own
  // folder, named after the file and not after the "-x" folder it lies in.
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"Voice1", "Voice2"}));
  const test::ProcessRun listed = RunCli({"list", "--json", "--", "-x/Voice1.dat"}, dir.path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  // A command's name is a file name there, not a command.
  WriteVoice(dir / "list", "z", 1);
  const test::ProcessRun named = RunCli({"convert", "-o", "out2", "--", "list"}, dir.path());
  // Status 1 and not 64 is the point: the word passed the command line as a name, and the archive
  // was then turned down because its name begins with neither Voice nor Arch.
  EXPECT_EQ(named.status, 1);
  EXPECT_TRUE(Contains(named.err, "list: not an archive this converter reads")) << named.err;
  // Before it, a word that begins with '-' is still an unknown option.
  const test::ProcessRun refused = RunCli({"convert", "-o", "out3", "-x/Voice1.dat"}, dir.path());
  // The same word as in the first run, now without "--", fails as an option and before an archive
  // is opened.
  EXPECT_EQ(refused.status, 64);
  EXPECT_TRUE(Contains(refused.err, "convert has no option \"-x/Voice1.dat\"")) << refused.err;
}

// Every word that is not a '-' option is a name, in each spelling of an
// absolute path that this system's users give ("/tmp/x" and "\\?\Z:\x" on
// Windows too, which a parser of "/option"s would take for options), before
// "--" and after it, in every command, for archives, folders and outputs.
TEST(CliTest, AbsolutePathsInEverySpellingAreNamesBeforeAndAfterTheSeparator) {
  // The scratch folder is made under a parent chosen for this test, because the paths below it
  // have to be writable in each of the forms that are tried.
  TempDir dir(test::SpellableScratchParent());
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFclip"));
  voice.AddClip(Bytes("OggSclip"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  // The first clip is a .wav and the second an .ogg, so one name is taken from each list to give
  // the two files a conversion writes.
  const std::vector<std::string> clips = {ClipNames(voice, ".wav")[0], ClipNames(voice, ".ogg")[1]};
  fs::create_directory(dir / "edits");
  std::ofstream(dir / "edits" / clips[0], std::ios::binary) << "RIFFedited";

  // Every path in one test case is written in the same form.
  const std::vector<test::PathSpelling> archives = test::SpellingsOf(dir / "Voice1.dat");
  // Goes by index because the spellings of different paths are matched by position. SpellingsOf
  // must therefore give the same forms in the same order for the archive, the folders and the
  // outputs.
  for (std::size_t form = 0; form < archives.size(); ++form) {
    const std::string& archive = archives[form].text;
    const auto spell = [form](const fs::path& path) { return test::SpellingsOf(path)[form].text; };
    const std::string edits = spell(dir / "edits");
    for (const bool separated : {false, true}) {
      SCOPED_TRACE(archives[form].form + (separated ? ", after --" : ", before --") + ": " +
                   archive);
      // A tag for this pass, such as "0a" for the first form before "--" and "0b" after it.
      // Outputs of different passes never share a name, so a file from an earlier pass cannot make
      // a later check succeed.
      const std::string n = std::to_string(form) + (separated ? "b" : "a");
      const fs::path out = dir / ("out" + n);
      // In the separated form the options have to stand before "--", since anything after it would
      // be read as another archive.
      const std::vector<std::string> convert =
          separated ? std::vector<std::string>{"convert", "-o", spell(out), "--", archive}
                    : std::vector<std::string>{"convert", archive, "-o", spell(out)};
      const test::ProcessRun converted = RunCli(convert, dir.path());
      EXPECT_EQ(converted.status, 0) << converted.err;
      // If the conversion made no folder, an empty list is compared instead, so the failure shows
      // as missing files.
      EXPECT_EQ(fs::is_directory(out) ? FilesIn(out) : std::vector<std::string>{}, clips);

      const test::ProcessRun listed =
          RunCli(separated ? std::vector<std::string>{"list", "--json", "--", archive}
                           : std::vector<std::string>{"list", "--json", archive},
                 dir.path());
      // Stops here on failure, because parse throws on text that is not JSON.
      ASSERT_EQ(listed.status, 0) << listed.err;
      const nlohmann::json doc = nlohmann::json::parse(listed.out);
      // The path is given back as it was typed, not turned into another spelling of the same file.
      EXPECT_EQ(doc.at("archives")[0].at("path"), archive);
      EXPECT_EQ(doc.at("archives")[0].at("entries").size(), 2u);

      const fs::path packed = dir / ("Voice_new" + n + ".dat");
      const std::vector<std::string> pack =
          separated ? std::vector<std::string>{"pack", "-o", spell(packed), "--", archive, edits}
                    : std::vector<std::string>{"pack", archive, edits, "-o", spell(packed)};
      const test::ProcessRun repacked = RunCli(pack, dir.path());
      EXPECT_EQ(repacked.status, 0) << repacked.err;
      // The edited text can only come from the edits folder, as the original clip holds
      // "RIFFclip". Finding it shows that both the archive and the folder were read as names.
      EXPECT_TRUE(Contains(ReadText(packed), "RIFFedited"));
    }
  }
}

// Runs refusals of every kind through the same checks: status 64, nothing on standard output, one
// line on standard error and no output folder. The messages are matched in part, so a row may name
// just the option.
TEST(CliTest, BadCommandLinesAreRefusedByNameWithStatus64AndWriteNothing) {
  TempDir dir;
  WriteVoice(dir / "Voice.dat", "x", 1);
  fs::create_directory(dir / "sub");
  // Differs from Voice.dat in case alone, apart from its folder. On a file system that ignores
  // case, out/Voice and out/voice are the same folder, so the pair must be refused on every
  // system.
  WriteVoice(dir / "sub/voice.dat", "y", 1);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no command given"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"help", "unpack"}, "unknown command \"unpack\""},
      {{"unpack", "x"}, "unknown command \"unpack\""},
      {{"convert"}, "convert needs at least one archive"},
      {{"convert", "Voice.dat"}, "convert needs -o DIR"},
      {{"convert", "Voice.dat", "--bogus"}, "convert has no option \"--bogus\""},
      {{"convert", "--frobnicate", "Voice.dat", "-o", "out"},
       "convert has no option \"--frobnicate\""},
      {{"convert", "Voice.dat", "-o", ""}, "--output needs the name of a folder, not \"\""},
      {{"convert", "Voice.dat", "-o"}, "-o needs a value"},
      {{"convert", "Voice.dat", "-o", "out", "--level", "10"},
       "--level must be a whole number from 0 to 9, not \"10\""},
      {{"convert", "Voice.dat", "-o", "out", "--level", "-1"}, "--level"},
      {{"convert", "Voice.dat", "-o", "out", "--format", "jpeg"},
       "--format takes png, bmp or png-alpha, not \"jpeg\""},
      {{"convert", "Voice.dat", "-o", "out", "--jobs", "0"}, "--jobs"},
      // Two archives whose files would share a folder are refused before
      // anything is written.
      {{"convert", "Voice.dat", "sub/voice.dat", "-o", "out"},
       "Voice.dat and sub/voice.dat would both be written into out/voice"},
      {{"convert", "Voice.dat", "Voice.dat", "-o", "out"}, "would both be written"},
      {{"list"}, "list needs at least one archive"},
      {{"list", "Voice.dat", "--bogus"}, "list has no option \"--bogus\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const test::ProcessRun o = RunCli(c.args, dir.path());
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.out, "");
    // One line also means that the usage text is not printed along with the message.
    EXPECT_EQ(Lines(o.err), 1u) << o.err;
    EXPECT_TRUE(o.err.starts_with("quillmoor: ")) << o.err;
    EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
    // Checked after each row, so the trace names the command line that created the folder.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// Looks for single facts in the help of convert and not for its full text, so the wording around
// them can change. Defaults are among these facts and have to be changed here too when they change
// in the program.
TEST(CliTest, HelpShowsDefaultsExitCodesAndExamples) {
  TempDir dir;
  const test::ProcessRun help = RunCli({"convert", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* part :
       {"--merge", "--skip-existing", "--no-progress", "default: png", "default: 6", "default: 512",
        "130", "143", "64", "Examples:", "quillmoor convert Voice.dat Arch0.dat -o extracted"}) {
    EXPECT_TRUE(Contains(help.out, part)) << part;
  }
  // Options that exclude each other say so in words, not in the parser's
  // "Excludes:" after the name.
  EXPECT_FALSE(Contains(help.out, "Excludes")) << help.out;
  EXPECT_TRUE(Contains(help.out, "the last one given counts")) << help.out;
  // The stops as this system's users make them.
#ifdef _WIN32
  const std::vector<const char*> stops = {"Ctrl-C", "Ctrl-Break", "closing the console window"};
  // Names that mean nothing to this system's users must be absent, so each branch lists some of
  // the other's.
  const std::vector<const char*> foreign = {"SIGINT", "SIGTERM"};
#else
  const std::vector<const char*> stops = {"Ctrl-C", "SIGINT", "SIGTERM"};
  const std::vector<const char*> foreign = {"Ctrl-Break"};
#endif
  for (const char* part : stops) EXPECT_TRUE(Contains(help.out, part)) << part;
  for (const char* part : foreign) EXPECT_FALSE(Contains(help.out, part)) << part;
  EXPECT_TRUE(Contains(RunCli({"--help"}, dir.path()).out, "Exit status"));
  const test::ProcessRun version = RunCli({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quillmoor "));
}

// Sends stop requests during a conversion of two archives. The status must tell the kind of stop,
// the second archive must not be started, and files under their final names must be complete.
TEST(CliTest, SignalsFinishTheEntryAndStartNoFurtherArchive) {
  struct Case {
    std::vector<int> stops;  // SIGINT (Ctrl-C) or SIGTERM, sent one after the other
    int status;
  };
  constexpr int kInt = platform::kStopInterrupt, kTerm = platform::kStopTerminate;
  // Only the cases whose stop requests this system can send to a child.
  std::vector<Case> cases;
  std::string why;
  for (const Case& c : std::vector<Case>{{{kInt}, 130}, {{kTerm}, 143}, {{kInt, kInt}, 130}}) {
    // A case with two stops counts as sendable only if both are. why is captured by reference and
    // holds the reason for the skip message below.
    const bool sendable = std::all_of(c.stops.begin(), c.stops.end(),
                                      [&](int s) { return test::CanSendStop(s, why); });
    if (sendable) cases.push_back(c);
  }
  if (cases.empty()) GTEST_SKIP() << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TempDir dir;
    VoiceArchiveBuilder voice;
    // 3000 clips of 4096 bytes are about 12 MB per archive, enough that work is still left when
    // the stop arrives. The fill byte repeats after 256 clips, which does no harm, as the test
    // looks at sizes and not at contents.
    for (int i = 0; i < 3000; ++i) voice.AddClip(std::vector<std::uint8_t>(4096, std::uint8_t(i)));
    ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
    ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice2.dat").string()));
    test::ProcessOptions stop;
    stop.stops = c.stops;
    stop.stopAfter = 1;
    const test::ProcessRun o =
        RunCli({"convert", "Voice1.dat", "Voice2.dat", "-o", "out"}, dir.path(), stop);
    EXPECT_EQ(o.status, c.status);
    // A finished archive logs one line per clip, 3000 in all, so fewer lines mean that the
    // conversion was cut short.
    EXPECT_LT(Lines(o.out), 3000u);  // stopped in the first archive
    EXPECT_FALSE(fs::exists(dir / "out/Voice2"));
    // Every file under a final name is whole.
    for (const auto& e : fs::directory_iterator(dir / "out/Voice1")) {
      // Names that begin with a dot are the temporary ones, which are not bound to be complete.
      if (e.path().filename().string().starts_with(".")) continue;
      EXPECT_EQ(fs::file_size(e.path()), 4096u) << e.path();
    }
  }
}

// Lists a voice archive, an image archive and an empty one in a single document and asks for the
// same keys in every entry. It then converts the image archive to compare the promised names with
// real files, and ends with an archive that is missing.
TEST(CliTest, ListJsonParsesWithOneShapeForBothKinds) {
  TempDir dir;
  VoiceArchiveBuilder voice;
  voice.AddClip(Bytes("RIFFdata"));
  // Begins with no known signature, so it is listed as raw and its file name has no extension.
  voice.AddClip(Bytes("clip"));
  ASSERT_TRUE(voice.Build().WriteTo((dir / "Voice1.dat").string()));
  Image32 picture(3, 2);
  std::fill(picture.pixels(), picture.pixels() + picture.byteSize(), std::uint8_t{0x80});
  ImageArchiveBuilder arch;
  // The group is placed at 0x100 so that the offset and the name 00000100 in the checks below are
  // fixed by the test itself.
  arch.AddGroupAt(0x100, {ImageEntrySpec::Stored(Bytes("TEXT")),
                          ImageEntrySpec::Compressed(EncodeCF(picture))});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));
  ASSERT_TRUE(ImageArchiveBuilder().Build().WriteTo((dir / "Arch_empty.dat").string()));

  const test::ProcessRun o =
      RunCli({"list", "--json", "Voice1.dat", "Arch1.dat", "Arch_empty.dat"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json doc = nlohmann::json::parse(o.out);
  const auto& archives = doc.at("archives");
  ASSERT_EQ(archives.size(), 3u);
  // The keys every entry must have, whichever kind its archive is. A value that does not apply is
  // null, such as the width of a stored text, and is not left out, so a script can read it without
  // asking first.
  const std::vector<std::string> keys = {"offset", "size",   "storage", "dataLength", "format",
                                         "width",  "height", "count",   "files"};
  for (const auto& a : archives) {
    EXPECT_TRUE(a.at("error").is_null());
    for (const auto& e : a.at("entries")) {
      for (const auto& key : keys) EXPECT_TRUE(e.contains(key)) << key;
      // Offsets and sizes must be JSON numbers, not strings in hexadecimal as in the file names:
      // 0x1a appears as 26.
      EXPECT_TRUE(e.at("offset").is_number_unsigned());
      EXPECT_TRUE(e.at("size").is_number_unsigned());
      EXPECT_TRUE(e.at("dataLength").is_number_unsigned());
    }
  }

  EXPECT_EQ(archives[0].at("path"), "Voice1.dat");
  EXPECT_EQ(archives[0].at("kind"), "voice");
  const auto& clips = archives[0].at("entries");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].at("offset"), 0x1a);
  EXPECT_EQ(clips[0].at("size"), 8);
  EXPECT_EQ(clips[0].at("format"), "wav");
  EXPECT_EQ(clips[0].at("files"), nlohmann::json::array({"0000001a.wav"}));
  EXPECT_EQ(clips[1].at("format"), "raw");
  // 0x1a + 8 = 0x22, the first clip's offset plus its size.
  EXPECT_EQ(clips[1].at("files"), nlohmann::json::array({"00000022"}));

  EXPECT_EQ(archives[1].at("kind"), "image");
  const auto& entries = archives[1].at("entries");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("offset"), 0x100);
  EXPECT_EQ(entries[0].at("storage"), "stored");
  EXPECT_EQ(entries[0].at("format"), "raw");
  EXPECT_TRUE(entries[0].at("width").is_null());
  EXPECT_EQ(entries[0].at("files"), nlohmann::json::array({"00000100"}));
  EXPECT_EQ(entries[1].at("storage"), "compressed");
  EXPECT_EQ(entries[1].at("format"), "CF");
  EXPECT_EQ(entries[1].at("width"), 3);
  EXPECT_EQ(entries[1].at("height"), 2);
  char name[16];
  // The second offset is read from the listing, as it depends on where the builder puts the entry.
  // Eight digits, ".png" and the closing zero take 13 of the 16 bytes.
  std::snprintf(name, sizeof name, "%08x.png", entries[1].at("offset").get<unsigned>());
  EXPECT_EQ(entries[1].at("files"), nlohmann::json::array({name}));

  EXPECT_EQ(archives[2].at("kind"), "image");
  EXPECT_TRUE(archives[2].at("entries").empty());

  // The files listed are the ones a conversion writes.
  ASSERT_EQ(RunCli({"convert", "Arch1.dat", "-o", "out"}, dir.path()).status, 0);
  // A single archive is written into the folder itself, so both names stand directly in "out".
  EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"00000100", name}));

  // An archive that cannot be read keeps its place, with the reason.
  const test::ProcessRun missing =
      RunCli({"list", "--json", "Arch9.dat", "Voice1.dat"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quillmoor: Arch9.dat: No such file or directory\n");
  const nlohmann::json both = nlohmann::json::parse(missing.out);
  // The place of the missing archive holds both texts: the reason as on standard error, and the
  // message that convert logs for a file it cannot open.
  EXPECT_EQ(both.at("archives")[0].at("error").at("reason"), "No such file or directory");
  EXPECT_EQ(both.at("archives")[0].at("error").at("message"), "変換元ファイルを開けませんでした。");
  // The missing archive raises the status to 1 but does not stop the listing of the one after it.
  EXPECT_EQ(both.at("archives")[1].at("entries").size(), 2u);
}

TEST(CliTest, ListTextShowsEntriesInConversionOrder) {
  TempDir dir;
  ImageArchiveBuilder arch;
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT")),
                 ImageEntrySpec::Compressed({0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0})});
  ASSERT_TRUE(arch.Build().WriteTo((dir / "Arch1.dat").string()));
  const test::ProcessRun text = RunCli({"list", "Arch1.dat"}, dir.path());
  EXPECT_EQ(text.status, 0);
  // The spaces are part of the match, so a change to the column widths has to be made here as
  // well.
  EXPECT_TRUE(Contains(text.out, "00000010   00000004   stored              4  raw")) << text.out;
  EXPECT_TRUE(Contains(text.out, "compressed          8  palette")) << text.out;
  // The name a conversion would have used for the first entry: list must not write it.
  EXPECT_FALSE(fs::exists(dir / "00000010"));
}

// Every text the core logs has its row in the README's tables, and its
// entry in the Windows README (the text as printed on a line of its own,
// its meaning indented below): the constants of the messages headers, with
// printf fields shown as NAME and XXXX.
TEST(CliTest, ReadmeExplainsEveryLogText) {
  const std::string readme = ReadText(fs::path(QM_SOURCE_DIR) / "README.md");
  // The checks below search this text, so a README that is empty stops the test with a clear cause
  // and not with one failure per message.
  ASSERT_FALSE(readme.empty());
  const std::string windows = ReadText(fs::path(QM_SOURCE_DIR) / "share/win/README.txt");
  ASSERT_FALSE(windows.empty());
  // Group 1 is the constant's name, used in the failure text, and group 3 the message itself. The
  // raw string needs its "re" delimiter because the pattern contains a closing bracket followed by
  // a quote, which would end a plain one. A message declared in another form is not seen by this
  // test.
  const std::regex constant(R"re(inline constexpr char (k(Msg|Log)\w+)\[\] = "([^"]*)";)re");
  std::size_t seen = 0;
  for (const char* header :
       {"src/base/messages.h", "src/archive/messages.h", "src/codec/messages.h"}) {
    // Kept in a variable because the regex iterators point into it; they must not outlive the
    // text.
    const std::string text = ReadText(fs::path(QM_SOURCE_DIR) / header);
    for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m) {
      std::string shown = (*m)[3];
      if (shown == "%s") continue;  // the message line itself
      shown = std::regex_replace(shown, std::regex("%\\.4s"), "XXXX");
      // The two replacements do not disturb each other, as "%.4s" does not contain "%s". A text
      // such as "%s (%.4s)" becomes "NAME (XXXX)".
      shown = std::regex_replace(shown, std::regex("%s"), "NAME");
      // The bars and backticks ask for a table cell that holds this text and nothing more, so a
      // message quoted in a sentence does not count.
      EXPECT_TRUE(Contains(readme, "| `" + shown + "` |")) << (*m)[1] << ": " << shown;
      EXPECT_TRUE(Contains(windows, "\n  " + shown + "\n      ")) << (*m)[1] << ": " << shown;
      ++seen;
    }
  }
  // If the declarations changed so that the pattern matched nothing, the loop would check nothing
  // and pass. At least 21 messages must have been compared.
  EXPECT_GT(seen, 20u);
}

}  // namespace
}  // namespace qm
