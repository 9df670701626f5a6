// The catalogue of texts and the language the programs speak.

#include "base/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/messages.h"
#include "codec/cf_cx_encoder.h"
#include "image/image32.h"
#include "pack/messages.h"
#include "pack/picture_messages.h"
#include "support/archive_builder.h"
#include "support/cli_run.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Contains;
using test::ReadText;
using test::TempDir;

// The printf conversions of a text, in order ("%s", "%.4s", "%u", ...).
std::vector<std::string> Placeholders(const std::string& text) {
  // The percent sign is among the closing letters so that an escaped percent is consumed as one
  // match. Without it, "%%s" would be searched again from its second percent and give a false
  // "%s". The pattern is static, so it is compiled on the first call and kept.
  static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z|j|t)?[diouxXcsp%]");
  std::vector<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), conversion), end; m != end; ++m) {
    // An escaped percent takes no argument, so a translation may have more or fewer of them than
    // its source.
    if (m->str() != "%%") found.push_back(m->str());
  }
  return found;
}

// Every text has its form in both languages the source texts are written
// in, and every translation keeps the placeholders of its source, in order.
TEST(LanguageTest, EveryTextHasBothFormsAndKeepsItsPlaceholders) {
  const std::vector<CatalogueText> texts = CatalogueTexts();
  // Guards the loop below, which would pass without checking anything if the catalogue came back
  // empty.
  ASSERT_GT(texts.size(), 50u);
  const std::vector<std::string>& codes = LanguageCodes();
  // Fatal, because the two lines after it index the first two codes.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], "ja");
  EXPECT_EQ(codes[1], "en");
  for (const CatalogueText& text : texts) {
    // The form demanded is the one in the other of the two source languages. A text's slot for its
    // own language may stay null, and so may the slot of any further language.
    const Language other = text.sourceLanguage == kJapanese ? kEnglish : kJapanese;
    EXPECT_NE(text.translations[static_cast<std::size_t>(other.index)], nullptr)
        << text.context << ": " << text.source << " has no " << codes[other.index];
    // Compares characters, not addresses. Asking for a text in the language it is written in, or
    // in the source texts, must give the same words back.
    EXPECT_STREQ(Translate(text.source, text.sourceLanguage), text.source);
    EXPECT_STREQ(Translate(text.source, kSourceTexts), text.source);
    for (std::size_t i = 0; i < text.translations.size(); ++i) {
      const char* translation = text.translations[i];
      if (!translation) continue;
      // Order matters as well as content, since printf arguments are matched by position: a
      // translation that turned "%s ... %u" into "%u ... %s" would read a string as a number. A
      // changed precision, such as "%s" for "%.4s", fails too.
      EXPECT_EQ(Placeholders(translation), Placeholders(text.source))
          << codes[i] << ": " << text.source << " -> " << translation;
    }
  }
  // A text the catalogue does not hold is its own translation.
  const char unknown[] = "no such text";
  // Both sides are character pointers here, so this compares addresses: the lookup must hand back
  // the caller's own pointer, not a copy or an equal text from elsewhere.
  EXPECT_EQ(Translate(unknown, kEnglish), unknown);
}

TEST(LanguageTest, JobMessagesAndLogLinesInEnglish) {
  EXPECT_STREQ(Translate(kMsgSourceFile, kEnglish), "Could not open the source file.");
  EXPECT_STREQ(Translate(kLogWritten, kEnglish), "%s written");
  EXPECT_STREQ(Translate(kLogWriteFailed, kEnglish), "%s could not be written");
  EXPECT_STREQ(Translate(kLogSkipped, kEnglish), "%s skipped: it exists already");
  EXPECT_STREQ(Translate(kMsgSourceFile, kJapanese), kMsgSourceFile);
}

TEST(LanguageTest, LocaleNames) {
  struct Case {
    const char* locale;
    // Empty means that the name makes no choice and something else may decide. That differs from
    // kSourceTexts, which is a choice: each text as it was written.
    std::optional<Language> language;
  };
  // Territory, encoding and modifier do not affect the result: "de_DE@euro" counts as "de". A
  // named language that is neither Japanese nor the C locale gives English in these cases, as "de"
  // and "fr" show, while C and POSIX keep the source texts, with or without an encoding.
  const Case cases[] = {
      {"", std::nullopt},        {"C", kSourceTexts},      {"POSIX", kSourceTexts},
      {"C.UTF-8", kSourceTexts}, {"ja", kJapanese},        {"ja_JP.UTF-8", kJapanese},
      {"en_GB.UTF-8", kEnglish}, {"de_DE@euro", kEnglish}, {"fr", kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
  }
}

// A line the pack formatted from its English texts, read back into the
// chosen language: numbers and names carried over, a reason within a
// reason translated too, a line of no text left as it stands.
TEST(LanguageTest, FormattedLinesReadBackIntoJapanese) {
  struct Case {
    std::string english;
    std::string japanese;
  };
  // The reader has to match a finished line against the format texts and put the found values into
  // the translated form, as 0x0 and 3x2 in the first case. In the second, the value is itself a
  // catalogue text and is translated in turn. The name "a: b.png" contains a colon and a space, so
  // cutting at the first such pair would split it wrongly. The system's "No such file or
  // directory" is not a catalogue text and passes through.
  const Case cases[] = {
      {"is 0x0 but the original picture is 3x2 (pass --allow-resize to change the size)",
       "サイズが 0x0 ですが、元の画像は 3x2 です (サイズを変えるには --allow-resize "
       "を指定してください)"},
      {"cannot be read as a picture: neither a PNG nor a BMP file",
       "画像として読み込めません: PNG ファイルでも BMP ファイルでもありません"},
      {"cannot be read as a picture: the BMP header gives a negative width (-3)",
       "画像として読み込めません: BMP ヘッダーの幅が負です (-3)"},
      {"verification failed at entry 0000abcd: its bytes differ from the original's",
       "エントリ 0000abcd の検証に失敗しました: バイト列が元と異なります"},
      {"a: b.png: the original picture has transparency and this one is fully opaque (was the "
       "alpha channel dropped when it was saved?)",
       "a: b.png: 元の画像には透明部分がありますが、この画像は完全に不透明です "
       "(保存時にアルファチャンネルが失われませんでしたか?)"},
      {"cannot open the original archive: No such file or directory",
       "元のアーカイブを開けません: No such file or directory"},
      {"a line of no text", "a line of no text"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateLine(c.english, "pack", kJapanese), c.japanese) << c.english;
    // The pack's lines are already in English, their source language, so both the source texts and
    // English must leave them untouched, including the line that matches nothing.
    EXPECT_EQ(TranslateLine(c.english, "pack", kSourceTexts), c.english);
    EXPECT_EQ(TranslateLine(c.english, "pack", kEnglish), c.english);
  }
  // Only the texts of the context named are read.
  EXPECT_EQ(TranslateLine(kFailOutOfMemory, "pack", kJapanese), "メモリが不足しました");
  // The same text under another context is not looked up, so it comes back in English although a
  // Japanese form exists under "pack".
  EXPECT_EQ(TranslateLine(kFailOutOfMemory, "log", kJapanese), kFailOutOfMemory);
}

#ifndef _WIN32
// The real program in an environment of exactly `env`.
test::ProcessRun RunWithEnvironment(const std::vector<std::string>& env,
                                    const std::vector<std::string>& args, const fs::path& cwd) {
  test::ProcessOptions options;
  options.environment = env;
  // Keeps the locale variables of whoever runs the tests out of the child. Without it, a case with
  // an empty environment would depend on the machine.
  options.environmentOnly = true;
  return test::RunCli(args, cwd, options);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // With no newline left, find gives npos and the minimum turns it into the end of the text. The
    // next start then lies past the end and stops the loop. "a\n\nb" gives "a", "" and "b", while
    // a newline at the very end adds no empty line.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
#endif

// The language of the log, as the job message of an archive that cannot
// be opened shows it.
TEST(LanguageTest, ChoiceThroughTheCommandLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the locale variables are those of POSIX systems";
#else
  const std::string ja = kMsgSourceFile;
  const std::string en = "Could not open the source file.";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> lang;  // the global option before the command
    std::string shown;
  };
  // The cases fix the order of precedence: --lang beats QUILLMOOR_LANG, which beats the locale
  // variables, and among those LC_ALL beats LC_MESSAGES, which beats LANG. The first variable that
  // decides ends the search, so QUILLMOOR_LANG=C gives the source text, here Japanese, despite an
  // English LANG. LANGUAGE is a list that overrides LANG: "fr:ja" skips French and takes Japanese,
  // "fr" alone ends in English, and the whole list is ignored when the locale is C.
  const Case cases[] = {
      {{}, {}, ja},
      {{}, {"--lang", "en"}, en},
      {{"LANG=en_US.UTF-8"}, {"--lang", "ja"}, ja},
      {{"QUILLMOOR_LANG=en"}, {"--lang", "ja"}, ja},
      {{"QUILLMOOR_LANG=en"}, {}, en},
      {{"QUILLMOOR_LANG=ja", "LANG=en_US.UTF-8"}, {}, ja},
      {{"QUILLMOOR_LANG=C", "LANG=en_US.UTF-8"}, {}, ja},
      {{"LANG=en_US.UTF-8"}, {}, en},
      {{"LANG=ja_JP.UTF-8"}, {}, ja},
      {{"LANG=de_DE.UTF-8"}, {}, en},
      {{"LANG=C"}, {}, ja},
      {{"LANG=POSIX"}, {}, ja},
      {{"LANG=C.UTF-8"}, {}, ja},
      {{"LC_MESSAGES=en_US.UTF-8", "LANG=ja_JP.UTF-8"}, {}, en},
      {{"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, {}, ja},
      {{"LC_ALL=C", "LANG=en_US.UTF-8"}, {}, ja},
      {{"LANGUAGE=en:ja", "LANG=ja_JP.UTF-8"}, {}, en},
      {{"LANGUAGE=fr:ja", "LANG=en_US.UTF-8"}, {}, ja},
      {{"LANGUAGE=fr", "LANG=ja_JP.UTF-8"}, {}, en},
      {{"LANGUAGE=en", "LANG=C"}, {}, ja},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.lang;
    // The archive is never created, so each run fails at opening it and prints a single job
    // message, which makes the chosen language easy to see.
    for (const char* word : {"convert", "Voice_missing.dat", "-o", "out"}) args.push_back(word);
    const test::ProcessRun run = RunWithEnvironment(c.env, args, dir.path());
    std::string label;
    for (const std::string& word : c.env) label += word + " ";
    for (const std::string& word : c.lang) label += word + " ";
    EXPECT_EQ(run.status, 1) << label << run.err;
    // Equality, not a search: standard output must hold this one line and nothing else.
    EXPECT_EQ(run.out, c.shown + "\n") << label;
    // The diagnostics on standard error are the command line's, in English.
    EXPECT_TRUE(Contains(run.err, "Voice_missing.dat")) << label << run.err;
  }
  // A language there is no catalogue for is a usage error that names the
  // languages there are.
  const test::ProcessRun unknown = RunWithEnvironment(
      {}, {"--lang", "xx", "convert", "Voice_missing.dat", "-o", "out"}, dir.path());
  EXPECT_EQ(unknown.status, 64);
  EXPECT_TRUE(Contains(unknown.err, "xx")) << unknown.err;
  // Taken from the catalogue's own list, so a language added there must also appear in the error.
  for (const std::string& code : LanguageCodes()) {
    EXPECT_TRUE(Contains(unknown.err, code)) << unknown.err;
  }
  EXPECT_TRUE(unknown.out.empty()) << unknown.out;
#endif
}

// One conversion in each language: the same files, the log line for line
// in each language's form, the trace lines the same.
TEST(LanguageTest, ConversionInEachLanguage) {
#ifdef _WIN32
  GTEST_SKIP() << "the environment is set through env(1)";
#else
  TempDir dir;
  ImageArchiveBuilder arch;
  // Three raw entries, two stored and one compressed, each giving one file. The counts of 3 below
  // come from here.
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT")), ImageEntrySpec::Stored(Bytes("RIFFdata")),
                 ImageEntrySpec::Compressed(Bytes("compressed raw data"))});
  ASSERT_TRUE(arch.Build().WriteTo((dir.path() / "Arch1.dat").string()));
  // In both patterns the first group is the file name. The written form has a second group for
  // whatever follows the verb, which lets the details be compared between languages.
  struct Form {
    const char* lang;
    std::regex written;
    std::regex skipped;
  };
  const Form forms[] = {
      {"ja", std::regex("^(\\S+)を出力しました( .*)?$"),
       std::regex("^(\\S+)は既に存在するため、スキップしました$")},
      {"en", std::regex("^(\\S+) written( .*)?$"),
       std::regex("^(\\S+) skipped: it exists already$")},
  };
  std::vector<std::vector<std::string> > names(2);
  std::vector<std::vector<std::string> > others(2);
  for (std::size_t f = 0; f < 2; ++f) {
    // Each language gets a folder of its own; in a shared one the second conversion would meet the
    // files of the first.
    const std::string out = std::string("out-") + forms[f].lang;
    const std::vector<std::string> args = {"--lang",    forms[f].lang, "convert",
                                           "Arch1.dat", "-o",          out};
    const test::ProcessRun first = RunWithEnvironment({}, args, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> again = args;
    again.push_back("--skip-existing");
    // Runs over the folder that the first run filled, so all three files exist and have to be
    // reported as skipped.
    const test::ProcessRun second = RunWithEnvironment({}, again, dir.path());
    ASSERT_EQ(second.status, 0) << second.err;
    std::size_t written = 0;
    for (const std::string& line : SplitLines(first.out)) {
      std::smatch m;
      if (std::regex_match(line, m, forms[f].written)) {
        // Joining name and trailing details removes just the translated words. What remains must
        // be equal in both languages, and lines that do not match go to the other list, where they
        // must be identical as they stand.
        names[f].push_back(m[1].str() + m[2].str());
        ++written;
      } else {
        others[f].push_back(line);
      }
    }
    // Without this count, a pattern that matched nothing would leave both name lists empty and
    // therefore equal.
    EXPECT_EQ(written, 3u) << first.out;
    std::size_t skipped = 0;
    for (const std::string& line : SplitLines(second.out)) {
      std::smatch m;
      if (std::regex_match(line, m, forms[f].skipped)) {
        EXPECT_TRUE(fs::exists(dir.path() / out / m[1].str())) << line;
        ++skipped;
      }
    }
    EXPECT_EQ(skipped, 3u) << second.out;
  }
  EXPECT_EQ(names[0], names[1]);
  EXPECT_EQ(others[0], others[1]);
  std::vector<std::string> files[2];
  for (std::size_t f = 0; f < 2; ++f) {
    const fs::path out = dir.path() / (std::string("out-") + forms[f].lang);
    for (const auto& e : fs::directory_iterator(out))
      files[f].push_back(e.path().filename().string());
    // A directory iterator gives names in no specified order, so they are sorted before the two
    // folders are compared.
    std::sort(files[f].begin(), files[f].end());
  }
  ASSERT_EQ(files[0], files[1]);
  ASSERT_EQ(files[0].size(), 3u);
  for (const std::string& name : files[0]) {
    EXPECT_EQ(ReadText(dir.path() / "out-ja" / name), ReadText(dir.path() / "out-en" / name))
        << name;
  }
#endif
}

// The command line's diagnostics in Japanese when it is chosen, wherever
// --lang stands; and exactly today's English with no language, the C
// locale or --lang en. A missing archive's reason is the system's own text
// in every language.
TEST(LanguageTest, DiagnosticsInJapaneseOrAsTheyWere) {
#ifdef _WIN32
  GTEST_SKIP() << "the environment is set through env(1)";
#else
  TempDir dir;
  // Bytes under an image archive's name: no entries, so a warning.
  std::ofstream(dir.path() / "Arch_junk.dat") << "not one of the game's archives";
  // A picture whose replacement is no picture at all: refused.
  ImageArchiveBuilder arch;
  // A blank 3 by 2 picture is enough: the replacement is refused because it cannot be read, before
  // its pixels could matter.
  arch.AddGroup({ImageEntrySpec::Stored(EncodeCF(Image32(3, 2)))});
  ASSERT_TRUE(arch.Build().WriteTo((dir.path() / "Arch_a.dat").string()));
  char pngName[16];
  // The file is named after the entry's offset, which is how pack finds the entry it replaces.
  // Eight hex digits, ".png" and the terminating zero take 13 of the 16 bytes.
  std::snprintf(pngName, sizeof pngName, "%08x.png",
                static_cast<unsigned>(arch.Entries()[0].offset));
  const std::string png = pngName;
  fs::create_directories(dir.path() / "edit");
  std::ofstream(dir.path() / "edit" / png) << "not a picture";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string english;
    std::string japanese;
  };
  // Each case holds the complete standard error, so a changed space or line break fails too. The
  // row labels keep their column in both languages: "refused" with 4 spaces and the Japanese
  // label, two double-width characters with 7 spaces, both fill 11 columns. The junk archive exits
  // with 0, as a warning is no failure.
  const Case cases[] = {
      {"missing archive",
       {"convert", "Voice_missing.dat", "-o", "out"},
       1,
       "quillmoor: Voice_missing.dat: No such file or directory\n"
       "quillmoor: Voice_missing.dat: 0 written, 0 failed, 0 skipped\n",
       "quillmoor: Voice_missing.dat: No such file or directory\n"
       "quillmoor: Voice_missing.dat: 出力 0 件、失敗 0 件、スキップ 0 件\n"},
      {"no command",
       {},
       64,
       "quillmoor: no command given: use convert, list, pack or help (see 'quillmoor --help')\n",
       "quillmoor: コマンドがありません: convert、list、pack、help のどれかを指定してください "
       "('quillmoor --help' を参照)\n"},
      {"value out of range",
       {"convert", "Arch_a.dat", "-o", "out", "--level", "12"},
       64,
       "quillmoor: --level must be a whole number from 0 to 9, not \"12\" (see 'quillmoor "
       "convert --help')\n",
       "quillmoor: --level には 0 から 9 までの整数を指定してください (「12」は使えません) "
       "('quillmoor convert --help' を参照)\n"},
      {"junk archive",
       {"convert", "Arch_junk.dat", "-o", "junk"},
       0,
       "quillmoor: Arch_junk.dat: warning: no files in this archive (is it one of the game's "
       "archives?)\nquillmoor: Arch_junk.dat: 0 written, 0 failed, 0 skipped\n",
       "quillmoor: Arch_junk.dat: 警告: このアーカイブからは何も出力されませんでした "
       "(このゲームのアーカイブですか?)\nquillmoor: Arch_junk.dat: 出力 0 件、失敗 0 件、スキップ "
       "0 "
       "件\n"},
      {"pack refusal",
       {"pack", "Arch_a.dat", "edit", "-o", "Arch_b.dat"},
       1,
       "refused    " + png +
           ": cannot be read as a picture: neither a PNG nor a BMP file\n"
           "warning    the folder holds no quillmoor-manifest.json, so it could not be checked "
           "against the archive (convert with --manifest to have it checked)\n"
           "1 entry in the archive; 1 named by files: 0 accepted, 0 unchanged, 1 refused; 0 "
           "files ignored\nnothing written\n"
           "quillmoor: pack: nothing written: 1 replacement refused (--skip-refused writes the "
           "rest)\n",
       "拒否       " + png +
           ": 画像として読み込めません: PNG ファイルでも BMP ファイルでもありません\n"
           "警告       フォルダに quillmoor-manifest.json がないため、アーカイブと照合できません"
           "でした (照合するには --manifest を付けて変換してください)\n"
           "アーカイブのエントリ 1 件; ファイルが指すエントリ 1 件: 0 件を受理、変更なし 0 "
           "件、拒否 1 件; 無視したファイル 0 件\n何も書き出していません\n"
           "quillmoor: pack: 何も書き出していません: 差し替え 1 件を拒否しました "
           "(--skip-refused で残りを書き出せます)\n"},
  };
  struct Choice {
    std::vector<std::string> env;
    std::vector<std::string> lang;  // after the command's words
    bool japanese;
  };
  // With nothing set the diagnostics are English, because that is their source language, while the
  // log in the same situation is Japanese. Here the option follows the command's words, in both
  // its separate and its joined form.
  const Choice choices[] = {
      {{}, {}, false},
      {{"LC_ALL=C", "LANG=ja_JP.UTF-8"}, {}, false},
      {{"LANG=ja_JP.UTF-8"}, {"--lang", "en"}, false},
      {{}, {"--lang=ja"}, true},
      {{"LANG=ja_JP.UTF-8"}, {}, true},
      {{"LANG=en_US.UTF-8", "QUILLMOOR_LANG=ja"}, {}, true},
  };
  // All combinations share one folder, so a case must give the same result when repeated. The
  // refused pack qualifies because it writes no archive.
  for (const Case& c : cases) {
    for (const Choice& choice : choices) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), choice.lang.begin(), choice.lang.end());
      std::string label = std::string(c.what) + ":";
      for (const std::string& word : choice.env) label += " " + word;
      for (const std::string& word : choice.lang) label += " " + word;
      const test::ProcessRun run = RunWithEnvironment(choice.env, args, dir.path());
      EXPECT_EQ(run.status, c.status) << label << "\n" << run.err;
      EXPECT_EQ(run.err, choice.japanese ? c.japanese : c.english) << label;
    }
  }

  // What programs read stays English: convert --json's reasons and pack's
  // --report, while the lines beside them are Japanese.
  std::ofstream(dir.path() / "Other.dat") << "x";
  const test::ProcessRun json = RunWithEnvironment(
      {}, {"convert", "--json", "Other.dat", "-o", "other", "--lang", "ja"}, dir.path());
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_TRUE(Contains(json.err, "このコンバーターで読めるアーカイブではありません")) << json.err;
  // Records that a job event was seen at all; otherwise output without one would pass the loop
  // unchecked.
  bool job = false;
  for (const std::string& line : SplitLines(json.out)) {
    // Parsing throws on anything that is not JSON, so a translated log line slipping into this
    // output would fail the test.
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] != "job") continue;
    job = true;
    EXPECT_EQ(event["reason"],
              "not an archive this converter reads (the file name must begin with Voice or "
              "Arch)");
  }
  EXPECT_TRUE(job) << json.out;
  const test::ProcessRun pack = RunWithEnvironment(
      {}, {"--lang", "ja", "pack", "Arch_a.dat", "edit", "-o", "Arch_b.dat", "--report", "r.json"},
      dir.path());
  EXPECT_EQ(pack.status, 1) << pack.err;
  EXPECT_TRUE(Contains(pack.err, "何も書き出していません")) << pack.err;
  // The report has to exist although the pack was refused and wrote no archive.
  const nlohmann::json report = nlohmann::json::parse(ReadText(dir.path() / "r.json"));
  EXPECT_EQ(report["error"],
            "nothing written: 1 replacement refused (--skip-refused writes the rest)");
  EXPECT_EQ(report["entries"][0]["files"][0]["reason"],
            "cannot be read as a picture: neither a PNG nor a BMP file");
#endif
}

// The README's tables of log lines and job messages give each text's
// English form as the catalogue has it (placeholders shown as NAME and
// XXXX).
TEST(LanguageTest, ReadmeTablesMatchTheCatalogue) {
  const std::string readme = ReadText(fs::path(QM_SOURCE_DIR) / "README.md");
  // An unreadable README stops the test here with one failure instead of one for each catalogue
  // row.
  ASSERT_FALSE(readme.empty());
  // Takes the text by value because it rewrites it: "%s written" becomes "NAME written", and
  // "%.4s" becomes "XXXX".
  auto shown = [](std::string text) {
    text = std::regex_replace(text, std::regex("%\\.4s"), "XXXX");
    return std::regex_replace(text, std::regex("%s"), "NAME");
  };
  std::size_t rows = 0;
  for (const CatalogueText& text : CatalogueTexts()) {
    // The conversion to a string makes this a comparison of characters; two plain pointers would
    // compare addresses.
    if (std::string(text.context) != "log") continue;
    // Source and English form are searched for as one whole table row, so a right translation
    // beside the wrong source text is not accepted.
    const std::string row =
        "| `" + shown(text.source) + "` | `" + shown(Translate(text.source, kEnglish)) + "` |";
    EXPECT_TRUE(Contains(readme, row)) << row;
    ++rows;
  }
  // Fails if the context name no longer selects the log texts, in which case the loop would have
  // checked few rows or none.
  EXPECT_GT(rows, 20u);
}

}  // namespace
}  // namespace qm
