// The catalogue of texts and the language the programs speak.

#include "base/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/messages.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// The printf conversions of a text, in order ("%s", "%.4s", "%u", ...).
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z|j|t)?[diouxXcsp%]");
  std::vector<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), conversion), end; m != end; ++m) {
    if (m->str() != "%%") found.push_back(m->str());
  }
  return found;
}

// Every text has its form in both languages the source texts are written
// in, and every translation keeps the placeholders of its source, in order.
TEST(LanguageTest, EveryTextHasBothFormsAndKeepsItsPlaceholders) {
  const std::vector<CatalogueText> texts = CatalogueTexts();
  ASSERT_GT(texts.size(), 50u);
  const std::vector<std::string>& codes = LanguageCodes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], "ja");
  EXPECT_EQ(codes[1], "en");
  for (const CatalogueText& text : texts) {
    const Language other = text.sourceLanguage == kJapanese ? kEnglish : kJapanese;
    EXPECT_NE(text.translations[static_cast<std::size_t>(other.index)], nullptr)
        << text.context << ": " << text.source << " has no " << codes[other.index];
    EXPECT_STREQ(Translate(text.source, text.sourceLanguage), text.source);
    EXPECT_STREQ(Translate(text.source, kSourceTexts), text.source);
    for (std::size_t i = 0; i < text.translations.size(); ++i) {
      const char* translation = text.translations[i];
      if (!translation) continue;
      EXPECT_EQ(Placeholders(translation), Placeholders(text.source))
          << codes[i] << ": " << text.source << " -> " << translation;
    }
  }
  // A text the catalogue does not hold is its own translation.
  const char unknown[] = "no such text";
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
    std::optional<Language> language;
  };
  const Case cases[] = {
      {"", std::nullopt},        {"C", kSourceTexts},      {"POSIX", kSourceTexts},
      {"C.UTF-8", kSourceTexts}, {"ja", kJapanese},        {"ja_JP.UTF-8", kJapanese},
      {"en_GB.UTF-8", kEnglish}, {"de_DE@euro", kEnglish}, {"fr", kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// The real program in an environment of exactly `env`.
test::ProcessRun RunWithEnvironment(const std::vector<std::string>& env,
                                    const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> words = {"-i"};
  words.insert(words.end(), env.begin(), env.end());
  words.push_back(test::CliProgram());
  words.insert(words.end(), args.begin(), args.end());
  test::ProcessOptions options;
  options.cwd = cwd;
  return test::RunProcess("/usr/bin/env", words, options);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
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
    for (const char* word : {"convert", "Voice_missing.dat", "-o", "out"}) args.push_back(word);
    const test::ProcessRun run = RunWithEnvironment(c.env, args, dir.path());
    std::string label;
    for (const std::string& word : c.env) label += word + " ";
    for (const std::string& word : c.lang) label += word + " ";
    EXPECT_EQ(run.status, 1) << label << run.err;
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
  arch.AddGroup({ImageEntrySpec::Stored(Bytes("TEXT")), ImageEntrySpec::Stored(Bytes("RIFFdata")),
                 ImageEntrySpec::Compressed(Bytes("compressed raw data"))});
  ASSERT_TRUE(arch.Build().WriteTo((dir.path() / "Arch1.dat").string()));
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
    const std::string out = std::string("out-") + forms[f].lang;
    const std::vector<std::string> args = {"--lang",    forms[f].lang, "convert",
                                           "Arch1.dat", "-o",          out};
    const test::ProcessRun first = RunWithEnvironment({}, args, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> again = args;
    again.push_back("--skip-existing");
    const test::ProcessRun second = RunWithEnvironment({}, again, dir.path());
    ASSERT_EQ(second.status, 0) << second.err;
    std::size_t written = 0;
    for (const std::string& line : SplitLines(first.out)) {
      std::smatch m;
      if (std::regex_match(line, m, forms[f].written)) {
        names[f].push_back(m[1].str() + m[2].str());
        ++written;
      } else {
        others[f].push_back(line);
      }
    }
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

// The README's tables of log lines and job messages give each text's
// English form as the catalogue has it (placeholders shown as NAME and
// XXXX).
TEST(LanguageTest, ReadmeTablesMatchTheCatalogue) {
  const std::string readme = ReadText(fs::path(QM_SOURCE_DIR) / "README.md");
  ASSERT_FALSE(readme.empty());
  auto shown = [](std::string text) {
    text = std::regex_replace(text, std::regex("%\\.4s"), "XXXX");
    return std::regex_replace(text, std::regex("%s"), "NAME");
  };
  std::size_t rows = 0;
  for (const CatalogueText& text : CatalogueTexts()) {
    if (std::string(text.context) != "log") continue;
    const std::string row =
        "| `" + shown(text.source) + "` | `" + shown(Translate(text.source, kEnglish)) + "` |";
    EXPECT_TRUE(Contains(readme, row)) << row;
    ++rows;
  }
  EXPECT_GT(rows, 20u);
}

}  // namespace
}  // namespace qm
