// The help's paragraphs wrapped by the columns a terminal gives them, so that
// Japanese text (two columns a character, no spaces between words) keeps
// within the width as English does, breaks where Japanese allows a line to
// end, and loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console.h"
#include "support/test_support.h"

namespace qm {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "the last line has no newline";
  return lines;
}

std::string WithoutSpaces(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n') kept.push_back(c);
  }
  return kept;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (c != ' ' && c != '\n') {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// A paragraph of help as it reads in Japanese: sentences without spaces,
// option names and values in ASCII among them, brackets and punctuation
// that a line must not begin or end with.
constexpr char kJapaneseHelp[] =
    "アーカイブの中身を、変換元と同じ名前の規則でフォルダに書き出します。"
    "画像は --format で選んだ形式（png、bmp、alpha）で、音声はそのまま書き出されます。"
    "「--only」に名前を指定すると、その項目だけを書き出します。既にあるファイルは"
    "置き換えられ、書き出せなかったファイルはログに残ります。 終了状態は 0 が成功、"
    "1 が失敗、64 が使い方の誤りです。";
constexpr char kEnglishHelp[] =
    "Convert archives into files in a folder: pictures as PNG or BMP, clips as they "
    "are, the other entries as raw dumps; a file that cannot be written is logged and "
    "the conversion goes on.";

TEST(HelpWrapTest, EveryLineKeepsWithinTheWidthAndNothingIsLost) {
  struct Case {
    const char* text;
    std::size_t column, indent, width;
  };
  const std::vector<Case> cases = {
      {kJapaneseHelp, 0, 0, 80}, {kJapaneseHelp, 24, 24, 80}, {kJapaneseHelp, 12, 12, 41},
      {kJapaneseHelp, 0, 0, 30}, {kEnglishHelp, 0, 0, 80},    {kEnglishHelp, 24, 24, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 12) + " width " + std::to_string(c.width) +
                 " from " + std::to_string(c.column));
    std::string out(c.column, ' ');
    cli::AppendWrapped(out, c.text, c.column, c.indent, c.width);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GT(lines.size(), 1u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      EXPECT_LE(test::ColumnsOf(line), c.width) << line;
      // Each line starts where the paragraph does, and none stops far
      // short of the width: pieces that stay together are short here.
      EXPECT_EQ(line.find_first_not_of(' '), i == 0 ? c.column : c.indent) << line;
      if (i + 1 < lines.size()) {
        EXPECT_GT(test::ColumnsOf(line) + 10, c.width) << line;
      }
      // Japanese line breaking: no line begins with closing punctuation or
      // a small kana, none ends with an opening bracket.
      const std::string text = line.substr(line.find_first_not_of(' '));
      for (const char* closing : {"、", "。", "）", "」", "ッ", "ー"}) {
        EXPECT_FALSE(text.starts_with(closing)) << line;
      }
      for (const char* opening : {"（", "「"}) EXPECT_FALSE(text.ends_with(opening)) << line;
    }
    // Nothing lost, nothing added: the characters in order, and where the
    // text has spaces (English), the same words.
    EXPECT_EQ(WithoutSpaces(out), WithoutSpaces(c.text));
    if (c.text == kEnglishHelp) {
      EXPECT_EQ(Words(out), Words(c.text));
    }
  }
}

TEST(HelpWrapTest, JapaneseBreaksBetweenCharactersButKeepsPunctuationAndBracketsOnTheirLine) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* wrapped;
  };
  const std::vector<Case> cases = {
      // Ten columns a line; the full stop stays with the character before.
      {"変換元ファイルを開けませんでした。", 10, "変換元ファ\nイルを開け\nませんでし\nた。\n"},
      // A bracketed ASCII word stays whole with its brackets.
      {"これは「convert」です", 12, "これは\n「convert」\nです\n"},
      // A space between Japanese and ASCII is a break too, and is dropped
      // there.
      {"形式は png です", 8, "形式は\npng です\n"},
      // A piece wider than the line is kept whole on a line of its own.
      {"「abcdefghij」を", 6, "「abcdefghij」\nを\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    cli::AppendWrapped(out, c.text, 0, 0, c.width);
    EXPECT_EQ(out, c.wrapped) << c.text;
  }
}

TEST(HelpWrapTest, ColumnsCountWideCharactersTwiceAndCombiningMarksNot) {
  EXPECT_EQ(cli::TextColumns("convert"), 7u);
  EXPECT_EQ(cli::TextColumns("変換"), 4u);
  EXPECT_EQ(cli::TextColumns("ＡＢ"), 4u);      // fullwidth Latin
  EXPECT_EQ(cli::TextColumns("ｱｲ"), 2u);        // halfwidth katakana
  EXPECT_EQ(cli::TextColumns("e\u0301"), 1u);   // e and a combining acute
  EXPECT_EQ(cli::TextColumns("か\u3099"), 2u);  // か and a combining voiced mark
  EXPECT_EQ(cli::TextColumns("\xff"), 1u);      // a byte that is not UTF-8
}

}  // namespace
}  // namespace qm
