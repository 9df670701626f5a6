// quillmoor-cli-doc: writes the manual pages of `quillmoor` and its
// commands and the bash, zsh and fish completions, all from the command
// line's own parser, so that none of them can drift from the help.
//
//   quillmoor-cli-doc OUT_DIR VERSION DATE
//       quillmoor.1 and quillmoor-COMMAND.1 for each command of
//       src/cli/manual_texts.h; quillmoor.bash, _quillmoor (zsh) and
//       quillmoor.fish
//   quillmoor-cli-doc --stamp PAGE OUT VERSION DATE
//       copies a hand-written page, giving its .TH line this date and version
//
// DATE is the date of the version (YYYY-MM-DD); SOURCE_DATE_EPOCH, when set,
// takes its place, so that a rebuild of the same source gives the same pages.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder_output.h"
#include "cli/manual_texts.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "pack/archive_file.h"
#include "pack/manifest.h"

namespace {

namespace manual = qm::cli::manual;

// The files the pages name are the writers' own.
constexpr bool StartsWith(std::string_view text, std::string_view start) {
  // substr clamps its count to the text, so a text shorter than the prefix compares unequal
  // instead of throwing: "-" against "--" gives false.
  return text.substr(0, start.size()) == start;
}
constexpr bool EndsWith(std::string_view text, std::string_view end) {
  // The size test has to come first, since the unsigned subtraction would wrap for a shorter text
  // and substr would throw on the resulting position.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
// These checks go by position in kFiles. Reordering that table, or renaming a file in the code
// that writes it, stops the build here until the two agree again.
static_assert(std::string_view(manual::kFiles[0].name) == qm::kManifestName);
static_assert(StartsWith(manual::kFiles[1].name, qm::kTempPrefix) &&
              EndsWith(manual::kFiles[1].name, qm::kTempSuffix));
static_assert(StartsWith(manual::kFiles[2].name, qm::kTempPrefix) &&
              EndsWith(manual::kFiles[2].name, qm::kLockSuffix));
static_assert(StartsWith(manual::kFiles[3].name, qm::kPackTempPrefix) &&
              EndsWith(manual::kFiles[3].name, qm::kPackTempSuffix));
static_assert(StartsWith(manual::kFiles[4].name, qm::kPackTempPrefix) &&
              EndsWith(manual::kFiles[4].name, qm::kPackScratchSuffix));

// ---- what the parser says ----

enum class ValueKind { None, File, Dir };

// One option or positional argument, reduced to what the page and completion writers need. A
// non-empty positional is what marks an argument; the writers test that, not whether names is
// empty.
struct OptionDoc {
  std::vector<std::string> names;  // as the help lists them: "-o", "--output"
  std::string positional;          // the name of a positional argument
  std::string value;               // "DIR", "png|bmp|png-alpha"; empty for a flag
  std::string description;
  // Filled when value holds a '|': "png|bmp|png-alpha" gives three. While it is non-empty, the
  // completions offer these words and do not look at kind.
  std::vector<std::string> choices;  // the values a word of them may take
  // Long names of the options that cannot be given together with this one; the zsh completion
  // reads them.
  std::vector<std::string> excludes;
  ValueKind kind = ValueKind::None;
  bool required = false;
  bool many = false;  // a positional that takes every name left
};

// One command with its options, positional arguments first. Page writing and the three completions
// all work from a list of these, in which the program itself comes first.
struct CommandDoc {
  std::string name;  // "" for the program
  std::string description;
  std::string footer;
  std::vector<OptionDoc> options;
  // Points into the static table manual::kPages, so copying a CommandDoc keeps it valid. Null
  // means the command gets no page of its own, though the completions and the program's page still
  // list it.
  const manual::Page* page = nullptr;
  // The page's bits, matched against those of each environment variable and file in WriteItems; 0
  // without a page.
  unsigned mask = 0;
};

// Empty parts are dropped, so a run of separators counts as one: "a  b" split at a space gives "a"
// and "b". WriteFilled and Stamp both rely on this.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Compares whole words after taking off trailing full stops, so "DIR..." contains DIR, while
// "DIRECTORY" does not.
bool HasWord(const std::string& text, const std::string& word) {
  for (const std::string& part : Split(text, ' ')) {
    std::string bare = part;
    while (!bare.empty() && bare.back() == '.') bare.pop_back();
    if (bare == word) return true;
  }
  return false;
}

OptionDoc Describe(const CLI::Option& option) {
  OptionDoc doc;
  // CLI11 keeps names without their dashes. Short names go in first, and SynopsisWord depends on
  // that order when it takes the front or the back of the list.
  for (const std::string& name : option.get_snames()) doc.names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) doc.names.push_back("--" + name);
  if (option.get_positional()) doc.positional = option.get_name(true);
  doc.description = option.get_description();
  doc.required = option.get_required();
  // A named option that accepts no value at all is a flag. Its value stays empty, which is how the
  // writers later recognise it.
  const bool flag = !option.get_positional() && option.get_expected_max() == 0;
  if (!flag) {
    // A text set for the option replaces its type name, as it does in the help that CLI11 prints.
    // The choices and the kind below are both derived from this string.
    doc.value =
        option.get_option_text().empty() ? option.get_type_name() : option.get_option_text();
  }
  if (doc.value.find('|') != std::string::npos) doc.choices = Split(doc.value, '|');
  // The file test follows the folder test, so a value naming both ends up as File, whose
  // completion offers folders as well.
  if (HasWord(doc.value, "DIR")) doc.kind = ValueKind::Dir;
  // A file's value is named FILE, or after the archive it is (NEW_ARCHIVE).
  if (HasWord(doc.value, "FILE") || doc.value.ends_with("ARCHIVE")) doc.kind = ValueKind::File;
  // Taken from the number of items the argument accepts, not from dots in its name. It makes the
  // pages print "..." and the completions use a catch-all position.
  doc.many = option.get_positional() && option.get_items_expected_max() > 1;
  for (const CLI::Option* other : option.get_excludes()) {
    for (const std::string& name : other->get_lnames()) doc.excludes.push_back("--" + name);
  }
  return doc;
}

// The options of a command, and those of its option groups (commands
// without a name), which the help lists with it.
void CollectOptions(const CLI::App& app, bool positional, std::vector<OptionDoc>& into) {
  // One call collects either the positional arguments or the named options, so DescribeCommand
  // calls it twice to get them in order.
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() == positional) into.push_back(Describe(*option));
  }
  // The filter that accepts everything matters: without one, CLI11 returns the commands that were
  // parsed, and no command line is parsed here.
  for (const CLI::App* group : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (group->get_name().empty()) CollectOptions(*group, positional, into);
  }
}

CommandDoc DescribeCommand(const CLI::App& app, std::string name) {
  CommandDoc doc;
  doc.name = std::move(name);
  doc.description = app.get_description();
  doc.footer = app.get_footer();
  // Positional arguments first, then the options in the help's order.
  CollectOptions(app, true, doc.options);
  CollectOptions(app, false, doc.options);
  // The page is found by name. The program's own name is "" here, so its page is the table entry
  // whose command is the empty string.
  for (const manual::Page& page : manual::kPages) {
    if (doc.name == page.command) {
      doc.page = &page;
      doc.mask = page.mask;
    }
  }
  return doc;
}

// The program first, then its commands in the help's order.
std::vector<CommandDoc> DescribeAll(const CLI::App& app) {
  // The writers of completions take commands.front() to be the program, so it has to stay first.
  // Only one level of commands is described; nameless ones are option groups, whose options
  // CollectOptions has already merged into their parent.
  std::vector<CommandDoc> commands{DescribeCommand(app, "")};
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!command->get_name().empty())
      commands.push_back(DescribeCommand(*command, command->get_name()));
  }
  return commands;
}

// The name with a hyphen, used for a page's title, its file and references to it. Typed gives the
// same command with a space, as it is entered in a shell.
std::string ProgramName(const CommandDoc& command) {
  return command.name.empty() ? std::string(qm::cli::kProgram)
                              : std::string(qm::cli::kProgram) + "-" + command.name;
}

std::string Typed(const CommandDoc& command) {
  return command.name.empty() ? std::string(qm::cli::kProgram)
                              : std::string(qm::cli::kProgram) + " " + command.name;
}

// A description cut to its first clause: the summary a shell shows beside
// a completion, and the NAME line of a page.
std::string FirstClause(const std::string& text) {
  // find returns npos, the largest size_t, when a stop is missing, so min then keeps the current
  // end. "Unpack an archive; existing files stay" becomes "Unpack an archive". The space in ". "
  // keeps "1.2" from being cut.
  std::size_t end = text.size();
  for (const char* stop : {";", ":", " (", ". "}) {
    end = std::min(end, text.find(stop));
  }
  std::string clause = text.substr(0, end);
  // The result goes to places that do not pass through Inline, where a backtick would be shown as
  // it is.
  std::erase(clause, '`');
  return clause;
}

// ---- roff ----

std::string Escape(std::string_view text) {
  // Turns plain text into roff: a backslash becomes \e and a hyphen \-, which prints as the minus
  // sign a user types. Apply it exactly once, because a second pass would make its own escapes
  // visible. A full stop at the start of a line is left to WriteFilled.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// The help's descriptions end without a full stop; a page's sentences do.
std::string Sentence(std::string text) {
  // Empty text stays empty, so an option without a description does not get a lone full stop.
  if (!text.empty() && std::string_view(".!?").find(text.back()) == std::string_view::npos) {
    text += '.';
  }
  return text;
}

// Names in bold are never hyphenated (\%), so that they can be typed as
// they read.
std::string Bold(std::string_view text) { return "\\fB\\%" + Escape(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Escape(text) + "\\fR"; }

// The hyphen belongs to a word, so "--output" is looked up whole and "png-alpha" cannot match as
// "png". The cast is needed because isalnum is undefined for negative char values.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Running text: `literal` in bold, the option names of `options` in bold,
// the placeholders in italic, the rest escaped.
class Inline {
 public:
  // Keeps a reference to the option names, so that set must outlive this object. The placeholders
  // are copied into a set of its own, which AddPlaceholder can extend for a single command.
  explicit Inline(const std::set<std::string>& options) : options_(options) {
    for (const char* word : manual::kPlaceholders) placeholders_.insert(word);
  }
  // Lookup goes by whole words, so a value containing a space or a full stop is stored but matches
  // nothing.
  void AddPlaceholder(const std::string& word) { placeholders_.insert(word); }

  // Scans once from left to right. With --output among the options and DIR among the placeholders,
  // "Use `a-b` with --output DIR" becomes "Use \fB\%a\-b\fR with \fB\%\-\-output\fR \fIDIR\fR".
  std::string operator()(const std::string& text) const {
    std::string out;
    bool literal = false;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '`') {
        out += literal ? "\\fR" : "\\fB";
        literal = !literal;
        ++i;
        continue;
      }
      // Stops hyphenation at the start of each word of a literal. Reading text[i - 1] is in range
      // because literal is only true after a backtick has been passed.
      if (literal && (text[i - 1] == '`' || text[i - 1] == ' ') && text[i] != ' ') out += "\\%";
      const bool atWord = i == 0 || !IsWordChar(text[i - 1]);
      // Literals skip the lookup. An option name inside one would otherwise end with \fR and
      // switch off the bold for the rest of the literal.
      if (!literal && atWord && IsWordChar(text[i])) {
        std::size_t end = i;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        // A word ends before a trailing hyphen ("DIR-"), never inside one.
        const std::string word = text.substr(i, end - i);
        if (options_.count(word) != 0) {
          out += Bold(word);
          i = end;
          continue;
        }
        if (placeholders_.count(word) != 0) {
          out += Italic(word);
          i = end;
          continue;
        }
        out += Escape(word);
        i = end;
        continue;
      }
      // Handles one character at a time: spaces, punctuation and the contents of literals.
      out += Escape(std::string_view(&text[i], 1));
      ++i;
    }
    // Closes a literal that lacks its second backtick, so bold does not run on into the following
    // text.
    if (literal) out += "\\fR";
    return out;
  }

 private:
  const std::set<std::string>& options_;
  std::set<std::string> placeholders_;
};

// Filled text as source lines of at most about 78 columns; a line that
// would begin with a control character is guarded.
void WriteFilled(std::ostream& out, const std::string& roff) {
  std::string line;
  auto flush = [&] {
    if (line.empty()) return;
    // roff reads a line beginning with a full stop or an apostrophe as a request and would swallow
    // the text; \& has no width and prevents that.
    if (line[0] == '.' || line[0] == '\'') out << "\\&";
    out << line << '\n';
    line.clear();
  };
  for (const std::string& word : Split(roff, ' ')) {
    // Escapes count towards the length, so printed lines may be shorter. A line of 70 takes a word
    // of 7 (70+1+7=78) but not one of 8. A word longer than the limit gets a line to itself.
    if (!line.empty() && line.size() + 1 + word.size() > 78) flush();
    if (!line.empty()) line += ' ';
    line += word;
  }
  flush();
}

// Paragraphs separated by empty lines, the first one right after its
// section's heading.
void WriteParagraphs(std::ostream& out, const std::string& text, const Inline& format) {
  // Each paragraph is formatted separately, so an unclosed backtick affects only its own
  // paragraph.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    if (start > 0) out << ".PP\n";
    WriteFilled(out, format(text.substr(start, end - start)));
    // For the last paragraph end is the text's size, so start moves past it and the loop stops.
    start = end + 2;
  }
}

// An option as a page shows it: "-o, --output DIR", the names in bold and
// the value in italic, or each of its values in bold.
std::string OptionTag(const OptionDoc& option) {
  // Positional arguments have no option names to show, so the tag is just the argument's name.
  if (!option.positional.empty()) return Italic(option.positional) + (option.many ? "..." : "");
  std::string tag;
  for (const std::string& name : option.names) {
    if (!tag.empty()) tag += ", ";
    tag += Bold(name);
  }
  if (option.choices.empty()) {
    if (!option.value.empty()) tag += " " + Italic(option.value);
  } else {
    std::string values;
    for (const std::string& choice : option.choices) {
      values += (values.empty() ? "" : "|") + Bold(choice);
    }
    tag += " " + values;
  }
  return tag;
}

// An option in a synopsis: required ones by their shortest name, the others
// by their long name, in brackets.
std::string SynopsisWord(const OptionDoc& option) {
  std::string word;
  if (!option.positional.empty()) {
    // The \& after the dots keeps roff from taking them for the end of a sentence and adding
    // space.
    word = Italic(option.positional) + (option.many ? "...\\&" : "");
  } else {
    // Describe puts short names before long ones, so front is "-o" and back is "--output". An
    // option with a single name uses it in both cases.
    const std::string& name = option.required ? option.names.front() : option.names.back();
    word = Bold(name);
    if (!option.value.empty()) word += "\\ " + Italic(option.value);
  }
  // One \% before the word keeps it whole; the one of Bold would let the
  // word break after its bracket.
  for (std::size_t at; (at = word.find("\\%")) != std::string::npos;) word.erase(at, 2);
  return "\\%" + (option.required ? word : "[" + word + "]");
}

// Finds the options that end the command line instead of modifying a command. The synopsis leaves
// them out, and the zsh completion offers nothing else after them.
bool IsHelp(const OptionDoc& option) {
  for (const std::string& name : option.names) {
    if (name == "--help" || name == "--version") return true;
  }
  return false;
}

// With everyOption, required options come first, then the optional ones, then the arguments.
// Without it, the optional ones shrink to a single "[OPTION...]", as on the program's page, where
// each command has its own synopsis.
void WriteSynopsis(std::ostream& out, const CommandDoc& command, bool everyOption) {
  // The quotes make the program and the command one argument of .SY, so both are set as the
  // command's name.
  out << ".SY \"" << Escape(Typed(command)) << "\"\n";
  std::vector<const OptionDoc*> order;
  for (const OptionDoc& option : command.options) {
    if (option.positional.empty() && option.required) order.push_back(&option);
  }
  bool collapsed = false;
  for (const OptionDoc& option : command.options) {
    // Skipping the help options here also means that a command with no other optional option gets
    // no "[OPTION...]".
    if (!option.positional.empty() || option.required || IsHelp(option)) continue;
    if (everyOption) {
      order.push_back(&option);
    } else if (!collapsed) {
      // Written at once while order is still being collected, so the collapsed form stands ahead
      // of the required options.
      out << "[" << Italic("OPTION") << "...\\&]\n";
      collapsed = true;
    }
  }
  for (const OptionDoc* option : order) out << SynopsisWord(*option) << "\n";
  for (const OptionDoc& option : command.options) {
    if (!option.positional.empty()) out << SynopsisWord(option) << "\n";
  }
  out << ".YS\n";
}

// The footer of a command's help: blocks separated by empty lines, each
// perhaps under a title ("Exit status:"), holding entries ("  64   usage
// error", continued by lines indented further) and paragraphs.
struct FooterBlock {
  std::string title;
  // Pairs of an exit status and its meaning, as in "64" and "usage error".
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> paragraphs;
};

std::string Trim(const std::string& text) {
  // Strips spaces only; tabs and carriage returns stay. Once a first non-space is found, the
  // search for the last one must succeed too.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<FooterBlock> ParseFooter(const std::string& footer) {
  // Starts with one block so that blocks.back() is valid from the first line. An empty footer, or
  // one ending in an empty line, therefore yields an empty block, over which the readers simply
  // loop without output.
  std::vector<FooterBlock> blocks(1);
  bool inParagraph = false;
  std::istringstream in(footer);
  std::string line;
  while (std::getline(in, line)) {
    // Fetched anew for each line, because emplace_back may move the blocks and leave an older
    // reference dangling.
    FooterBlock& block = blocks.back();
    const std::string text = Trim(line);
    if (text.empty()) {
      // Opens a new block only if the current one holds something, so several empty lines in a row
      // separate just once.
      if (!block.title.empty() || !block.entries.empty() || !block.paragraphs.empty()) {
        blocks.emplace_back();
      }
      inParagraph = false;
      continue;
    }
    // Indexing is valid here: text is not empty, so line is not either.
    const bool indented = line[0] == ' ';
    // A title has to come before anything else in its block. Later on, an unindented line ending
    // in a colon is ordinary paragraph text.
    if (!indented && text.back() == ':' && block.entries.empty() && block.paragraphs.empty()) {
      block.title = text.substr(0, text.size() - 1);
      continue;
    }
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // Needs digits followed by a space: "  64   usage error" gives the entry "64" and "usage
    // error", whereas an indented "64-bit" or a bare "64" is not an entry.
    if (indented && digits > 0 && digits < text.size() && text[digits] == ' ') {
      block.entries.emplace_back(text.substr(0, digits), Trim(text.substr(digits)));
      inParagraph = false;
    } else if (indented && !block.entries.empty() && !inParagraph) {
      block.entries.back().second += " " + text;
    } else if (inParagraph) {
      block.paragraphs.back() += " " + text;
    } else {
      block.paragraphs.push_back(text);
      inParagraph = true;
    }
  }
  return blocks;
}

// The prefix covers both "Example" and "Examples". These blocks are dropped from the page, whose
// examples come from the manual texts.
bool IsExamples(const FooterBlock& block) { return StartsWith(block.title, "Example"); }

// Does not read the clock: the result is the given date unless SOURCE_DATE_EPOCH is set. Setting
// it to 86400 gives 1970-01-02. An empty value counts as unset.
std::string Today(const std::string& versionDate) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return versionDate;
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  // strtoll stops at the first character that is no digit, so end must have reached the
  // terminator: "12x" is refused, not read as 12.
  if (*end != '\0' || seconds < 0) {
    throw std::runtime_error("SOURCE_DATE_EPOCH is not a number of seconds: " + std::string(epoch));
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // Converts in UTC, so the time zone of the building machine cannot shift the date. It returns
  // null when the year does not fit into an int.
  if (gmtime_r(&time, &parts) == nullptr) {
    throw std::runtime_error("SOURCE_DATE_EPOCH is out of range: " + std::string(epoch));
  }
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
  return date;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The .TH line: the title and section as roff, the date, and the version in
// the source field.
std::string TitleLine(const std::string& title, const std::string& section,
                      const std::string& version, const std::string& date) {
  // Title, section and date stand unquoted, so each must be a single word. They must already be
  // roff too: WritePage escapes its title first, while Stamp passes on words that were read from a
  // page.
  return ".TH " + title + " " + section + " " + date + " \"Quillmoor Converter " + version +
         "\" \"User Commands\"\n";
}

void WriteItems(std::ostream& out, const char* section, const manual::Item* items,
                std::size_t count, const CommandDoc& command, const Inline& format,
                const std::string& none) {
  // Items are chosen by shared bits: a command with mask 2 gets an item with mask 6 (6 & 2 = 2)
  // but not one with mask 4. The program's page takes them all. If nothing matches, the section
  // says so through none.
  out << ".SH " << section << "\n";
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (command.mask != manual::kTop && (items[i].mask & command.mask) == 0) continue;
    out << ".TP\n" << Bold(items[i].name) << "\n";
    WriteFilled(out, format(items[i].text));
    any = true;
  }
  if (!any) WriteFilled(out, format(none));
}

// The command must have a page, which Generate checks beforehand. It must also be an element of
// commands itself, not a copy, because it is recognised by address below; a copy would lose its
// bold option names and refer to itself under SEE ALSO.
void WritePage(std::ostream& out, const CommandDoc& command,
               const std::vector<CommandDoc>& commands, const std::string& version,
               const std::string& date) {
  const manual::Page& page = *command.page;
  const bool top = command.name.empty();
  // Options of this command in bold; on the program's page those of every
  // command, which its text names.
  std::set<std::string> optionNames;
  for (const CommandDoc& other : commands) {
    if (!top && &other != &command) continue;
    for (const OptionDoc& option : other.options) {
      optionNames.insert(option.names.begin(), option.names.end());
    }
  }
  Inline format(optionNames);
  // Values that name a file or folder become italic in this page's text as well. Values with
  // choices are left out, since they are alternatives and not a placeholder.
  for (const OptionDoc& option : command.options) {
    if (option.kind != ValueKind::None && option.choices.empty())
      format.AddPlaceholder(option.value);
  }

  // Upper has to run before Escape, as upper-casing roff escapes could change their meaning.
  out << TitleLine(Escape(Upper(ProgramName(command))), "1", version, date);
  // Tools such as whatis and apropos take the \- as the border between a page's name and its
  // summary.
  out << ".SH NAME\n" << Escape(ProgramName(command)) << " \\- ";
  // A summary from the manual texts wins over the parser's description. Either one is only
  // escaped, not formatted, so backticks in a summary would be printed.
  std::string summary = page.summary != nullptr ? page.summary : FirstClause(command.description);
  if (!summary.empty()) summary[0] = static_cast<char>(std::tolower(summary[0]));
  out << Escape(summary) << "\n";

  out << ".SH SYNOPSIS\n";
  if (top) {
    for (const CommandDoc& other : commands) {
      if (!other.name.empty()) WriteSynopsis(out, other, false);
    }
    out << ".SY " << Escape(qm::cli::kProgram) << "\n";
    out << "[" << Italic("COMMAND") << "]\n" << Bold("--help") << "\n.YS\n";
    out << ".SY " << Escape(qm::cli::kProgram) << "\n" << Bold("--version") << "\n.YS\n";
  } else {
    WriteSynopsis(out, command, true);
  }

  out << ".SH DESCRIPTION\n";
  WriteParagraphs(out, page.description, format);

  if (top) {
    out << ".SH COMMANDS\n";
    for (const CommandDoc& other : commands) {
      if (other.name.empty()) continue;
      out << ".TP\n" << Bold(other.name) << "\n";
      WriteFilled(out, format(Sentence(other.description)));
      // A command without a page is still described, but gets no reference to a page that does not
      // exist.
      if (other.page != nullptr) {
        out << "See\n" << Bold(ProgramName(other)) << "(1).\n";
      }
    }
  }

  out << ".SH OPTIONS\n";
  for (const OptionDoc& option : command.options) {
    out << ".TP\n" << OptionTag(option) << "\n";
    WriteFilled(out, format(Sentence(option.description)));
  }

  out << ".SH \"EXIT STATUS\"\n";
  // Stays true until something has been written, so .PP is left out right after the heading only.
  // A paragraph after an entry needs .PP to leave the entry's indentation.
  bool first = true;
  for (const FooterBlock& block : ParseFooter(command.footer)) {
    if (IsExamples(block)) continue;
    // Within a block, paragraphs are written before entries whatever their order in the footer.
    // The block's title is not printed; the section heading stands for it.
    for (const std::string& paragraph : block.paragraphs) {
      if (!first) out << ".PP\n";
      WriteFilled(out, format(paragraph));
      first = false;
    }
    for (const auto& [status, meaning] : block.entries) {
      out << ".TP\n.B " << status << "\n";
      WriteFilled(out, format(Sentence(meaning)));
      first = false;
    }
  }

  WriteItems(out, "ENVIRONMENT", manual::kEnvironment, std::size(manual::kEnvironment), command,
             format, "No environment variable changes what `" + Typed(command) + "` does.");
  WriteItems(out, "FILES", manual::kFiles, std::size(manual::kFiles), command, format,
             "Only the archives and the files named on the command line.");

  out << ".SH EXAMPLES\n";
  for (std::size_t i = 0; i < page.exampleCount; ++i) {
    if (i > 0) out << ".PP\n";
    WriteFilled(out, format(page.examples[i].what));
    // .EX turns filling off, so the command keeps its spacing and line breaks. It is escaped
    // without formatting, as a backtick in it belongs to the shell.
    out << ".PP\n.RS 4\n.EX\n" << Escape(page.examples[i].command) << "\n.EE\n.RE\n";
  }

  // Every other page of the program, and the window's.
  std::set<std::string> seeAlso{"quillmoor-converter"};
  for (const CommandDoc& other : commands) {
    if (&other != &command && other.page != nullptr) seeAlso.insert(ProgramName(other));
  }
  out << ".SH \"SEE ALSO\"\n";
  // Counts down to find the last name, which gets no comma: with three names the values after the
  // decrement are 2, 1 and 0. The set has already sorted them.
  std::size_t left = seeAlso.size();
  for (const std::string& name : seeAlso) {
    out << Bold(name) << "(1)" << (--left > 0 ? "," : "") << "\n";
  }
}

// ---- completions ----

// Single-quoted for the shells: bash and zsh close the quote around an
// apostrophe, fish escapes it.
std::string ShellQuote(const std::string& text) {
  // Nothing can be escaped inside single quotes in bash and zsh, so "don't" becomes 'don'\''t':
  // close, an escaped apostrophe, reopen.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Inside fish's single quotes a backslash escapes an apostrophe or itself, so both are escaped:
// "don't" becomes 'don\'t'.
std::string FishQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The text stops inside "case $command in"; WriteBash adds a branch for each command and closes
// the loop. Each branch sets valued, the options whose next word is a value, so in "-o out x" the
// word out is skipped and only x counts as an argument. IFS is a newline so that file names with
// spaces stay whole, and is a space just inside the subshell that splits a word list.
const char* kBashHelpers =
    R"(# bash completion for quillmoor: its commands, the options of each, and the
# values of options; file names for archives and files, folder names for
# folders. Made from the program's own parser.

# COMPREPLY for the word $cur: "words LIST", "files" or "dirs".
_quillmoor_reply()
{
    local IFS=$'\n'
    case $1 in
        words) COMPREPLY=($(IFS=' '; compgen -W "$2" -- "$cur")) ;;
        files) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        dirs) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
    esac
}

_quillmoor()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
    # The shell splits --option=VALUE at the '='.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()

    # The command, the names given so far, and whether "--" ended the options.
    local command= valued= names=0 skip=0 positionals=0 i word
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word=${COMP_WORDS[i]}
        if [[ $word == = ]]; then skip=1; continue; fi
        if (( skip )); then skip=0; continue; fi
        if (( ! names )) && [[ $word == -- ]]; then names=1; continue; fi
        if (( ! names )) && [[ $word == -?* ]]; then
            [[ " $valued " == *" $word "* ]] && skip=1
            continue
        fi
        if [[ -z $command ]]; then
            command=$word
            case $command in
)";

void WriteBash(std::ostream& out, const std::vector<CommandDoc>& commands) {
  out << kBashHelpers;
  std::vector<std::string> commandNames;
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    commandNames.push_back(command.name);
    std::vector<std::string> valued;
    for (const OptionDoc& option : command.options) {
      // Flags are left out: listing one would make the script skip the word after it and miscount
      // the arguments.
      if (option.positional.empty() && !option.value.empty()) {
        valued.insert(valued.end(), option.names.begin(), option.names.end());
      }
    }
    out << "                " << command.name << ") valued=" << ShellQuote(Join(valued)) << " ;;\n";
  }
  out << "            esac\n"
         "        else\n"
         "            (( positionals++ ))\n"
         "        fi\n"
         "    done\n\n";

  // The program comes first in the list, as DescribeAll builds it.
  const CommandDoc& top = commands.front();
  std::vector<std::string> topOptions;
  for (const OptionDoc& option : top.options) {
    topOptions.insert(topOptions.end(), option.names.begin(), option.names.end());
  }
  // Until a command is typed, the choice is between the program's options and the command names,
  // and the script returns before the part for each command.
  out << "    if [[ -z $command ]]; then\n"
         "        if [[ $cur == -* ]]; then\n"
         "            _quillmoor_reply words "
      << ShellQuote(Join(topOptions))
      << "\n"
         "        else\n"
         "            _quillmoor_reply words "
      << ShellQuote(Join(commandNames))
      << "\n"
         "        fi\n"
         "        return\n"
         "    fi\n\n"
         "    case $command in\n";

  // Whatever is not a folder falls back to file names, including an argument whose kind is None.
  // Options with that kind are filtered out before this is called.
  auto reply = [](ValueKind kind) {
    return kind == ValueKind::Dir ? "_quillmoor_reply dirs" : "_quillmoor_reply files";
  };
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    // After "--" the options are not offered, and a word with a leading dash is completed as an
    // argument.
    out << "        " << command.name << ")\n"
        << "            if (( ! names )); then\n"
        << "                case $prev in\n";
    std::vector<std::string> names;
    for (const OptionDoc& option : command.options) {
      if (!option.positional.empty()) continue;
      names.insert(names.end(), option.names.begin(), option.names.end());
      if (option.value.empty()) continue;
      out << "                    ";
      for (std::size_t i = 0; i < option.names.size(); ++i) {
        out << (i > 0 ? "|" : "") << option.names[i];
      }
      out << ") ";
      if (!option.choices.empty()) {
        out << "_quillmoor_reply words " << ShellQuote(Join(option.choices)) << "; ";
      } else if (option.kind != ValueKind::None) {
        out << reply(option.kind) << "; ";
      }
      // Returns even when no reply was written: a free value such as a number then gets no
      // suggestions, instead of falling through to the arguments.
      out << "return ;;\n";
    }
    out << "                esac\n"
        << "                if [[ $cur == -* ]]; then\n"
        << "                    _quillmoor_reply words " << ShellQuote(Join(names)) << "\n"
        << "                    return\n"
        << "                fi\n"
        << "            fi\n"
        << "            case $positionals in\n";
    // The script's positionals counts the arguments completed before the cursor, so the first one
    // is slot 0.
    std::size_t slot = 0;
    for (const OptionDoc& option : command.options) {
      if (option.positional.empty()) continue;
      // An argument that takes the remaining names becomes the catch-all branch. Nothing after it
      // could be reached, so the loop ends there.
      if (option.many) {
        out << "                *) " << reply(option.kind) << " ;;\n";
        break;
      }
      out << "                " << slot++ << ") " << reply(option.kind) << " ;;\n";
    }
    out << "            esac\n"
        << "            ;;\n";
  }
  out << "    esac\n"
         "}\n\n"
         "complete -F _quillmoor quillmoor\n";
}

// A zsh option description: the first clause, with the characters that end
// or escape one in _arguments escaped.
std::string ZshDescription(const std::string& text) {
  // Also used for the list of commands, where a colon separates a name from its description.
  std::string out;
  for (char c : FirstClause(text)) {
    if (c == '[' || c == ']' || c == '\\' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

std::string ZshAction(const OptionDoc& option) {
  // Builds the ":message:action" part of an _arguments spec. The last form, whose action is a
  // single space, shows the message and completes nothing.
  const std::string message = option.positional.empty() ? option.value : option.positional;
  if (!option.choices.empty()) return ":" + message + ":(" + Join(option.choices) + ")";
  if (option.kind == ValueKind::Dir) return ":" + message + ":_files -/";
  if (option.kind == ValueKind::File) return ":" + message + ":_files";
  return ":" + message + ": ";
}

void WriteZshOptions(std::ostream& out, const CommandDoc& command, const std::string& indent) {
  // _arguments numbers positions from 1, unlike the bash script's count from 0.
  std::size_t slot = 1;
  for (const OptionDoc& option : command.options) {
    std::string spec;
    if (!option.positional.empty()) {
      spec =
          ShellQuote((option.many ? std::string("*") : std::to_string(slot++)) + ZshAction(option));
    } else {
      // An option's own names are in its exclusion list, so --output is no longer offered once -o
      // is given.
      std::vector<std::string> exclusive = option.names;
      exclusive.insert(exclusive.end(), option.excludes.begin(), option.excludes.end());
      // --help and --version end the command line.
      const std::string group = IsHelp(option) ? "(- *)" : "(" + Join(exclusive) + ")";
      std::string names;
      for (const std::string& name : option.names) {
        const bool isLong = StartsWith(name, "--");
        // "=" lets the value follow an equals sign or come as the next word; "+" lets it follow
        // directly in the same word or come as the next.
        names +=
            (names.empty() ? "" : ",") + name + (option.value.empty() ? "" : (isLong ? "=" : "+"));
      }
      // The braces stay outside the quotes so that zsh expands them into one spec for each name:
      // '(-o --output)'{-o+,--output=}'[...]'. A single name gets none, because braces without a
      // comma are not expanded.
      if (option.names.size() > 1) names = "{" + names + "}";
      spec = ShellQuote(group) + names +
             ShellQuote("[" + ZshDescription(option.description) + "]" +
                        (option.value.empty() ? "" : ZshAction(option)));
    }
    // Continues the line before it and leaves its own line open, so the caller has to write both
    // the beginning and the end of the _arguments call.
    out << " \\\n" << indent << spec;
  }
}

void WriteZsh(std::ostream& out, const std::vector<CommandDoc>& commands) {
  out << "#compdef quillmoor\n"
         "# zsh completion for quillmoor: its commands, the options of each, and the\n"
         "# values of options. Made from the program's own parser.\n\n"
         "_quillmoor() {\n"
         "  local curcontext=$curcontext state state_descr line ret=1\n"
         "  typeset -A opt_args\n"
         "  local -a commands=(\n";
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    out << "    " << ShellQuote(command.name + ":" + ZshDescription(command.description)) << "\n";
  }
  out << "  )\n"
         "  _arguments -C -S";
  WriteZshOptions(out, commands.front(), "    ");
  // The first position selects a command. The double colon in '*::' reduces words to the remaining
  // arguments, so $words[1] is the command and the inner _arguments counts its positions from the
  // word after it.
  out << " \\\n"
         "    '1: :->command' \\\n"
         "    '*:: :->args' && ret=0\n\n"
         "  case $state in\n"
         "    command)\n"
         "      _describe -t commands 'quillmoor command' commands && ret=0\n"
         "      ;;\n"
         "    args)\n"
         "      curcontext=${curcontext%:*:*}:quillmoor-$words[1]:\n"
         "      case $words[1] in\n";
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    // -s allows single-letter options to be combined in one word, and -S stops offering options
    // after "--".
    out << "        " << command.name << ")\n"
        << "          _arguments -s -S";
    WriteZshOptions(out, command, "            ");
    out << " && ret=0\n"
        << "          ;;\n";
  }
  out << "      esac\n"
         "      ;;\n"
         "  esac\n"
         "  return ret\n"
         "}\n\n"
         "_quillmoor \"$@\"\n";
}

void WriteFishOption(std::ostream& out, const std::string& condition, const OptionDoc& option) {
  out << "complete -c quillmoor -n " << FishQuote(condition);
  for (const std::string& name : option.names) {
    // fish takes names without dashes: "--output" becomes "-l output" and "-o" becomes "-s o".
    out << (StartsWith(name, "--") ? " -l " + name.substr(2) : " -s " + name.substr(1));
  }
  // -x demands a value and suppresses file names, leaving only what -a lists. -r with -F demands a
  // value and allows file names, despite the general -f that WriteFish sets. A flag gets neither.
  if (!option.choices.empty()) {
    out << " -x -a " << FishQuote(Join(option.choices));
  } else if (option.kind == ValueKind::Dir) {
    out << " -x -a " << FishQuote("(__fish_complete_directories (commandline -ct))");
  } else if (option.kind == ValueKind::File) {
    out << " -r -F";
  } else if (!option.value.empty()) {
    out << " -x";
  }
  out << " -d " << FishQuote(FirstClause(option.description)) << "\n";
}

void WriteFish(std::ostream& out, const std::vector<CommandDoc>& commands) {
  out << "# fish completion for quillmoor: its commands, the options of each, and the\n"
         "# values of options. Made from the program's own parser.\n\n"
         "complete -c quillmoor -f\n";
  // __fish_use_subcommand holds while no command has been typed, so the program's options and the
  // command names are offered only up to that point.
  for (const OptionDoc& option : commands.front().options) {
    WriteFishOption(out, "__fish_use_subcommand", option);
  }
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    out << "complete -c quillmoor -n __fish_use_subcommand -a " << command.name << " -d "
        << FishQuote(FirstClause(command.description)) << "\n";
  }
  for (const CommandDoc& command : commands) {
    if (command.name.empty()) continue;
    const std::string condition = "__fish_seen_subcommand_from " + command.name;
    out << "\n";
    // One rule for file names serves the whole command, however many of its arguments name files
    // or folders.
    bool names = false;
    for (const OptionDoc& option : command.options) {
      if (option.positional.empty()) {
        WriteFishOption(out, condition, option);
      } else if (option.kind != ValueKind::None) {
        names = true;
      }
    }
    // Archives, files and folders alike: file names, folders among them.
    if (names) out << "complete -c quillmoor -n " << FishQuote(condition) << " -F\n";
  }
}

// ---- the program ----

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so a failure such as a full disk shows in the stream before the
  // test below; in the destructor it would go unnoticed. A failed open is caught by the same test.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

int Generate(const std::string& dir, const std::string& version, const std::string& date) {
  // Declared before app so that it is destroyed after it, as the options may refer to it. Nothing
  // is parsed into it here.
  qm::cli::ParsedCommandLine bound;
  const std::unique_ptr<CLI::App> app = qm::cli::MakeCommandLine(bound);
  const std::vector<CommandDoc> commands = DescribeAll(*app);
  // Runs before any file is written, so a page for a renamed or removed command stops the build
  // with no output. The reverse is allowed: a command without a page is skipped below but still
  // appears in the completions.
  for (const manual::Page& page : manual::kPages) {
    bool found = false;
    for (const CommandDoc& command : commands) found = found || command.name == page.command;
    if (!found)
      throw std::runtime_error("the manual texts describe a command the parser lacks: " +
                               std::string(page.command));
  }
  for (const CommandDoc& command : commands) {
    if (command.page == nullptr) continue;
    std::ostringstream page;
    WritePage(page, command, commands, version, date);
    WriteFile(dir + "/" + ProgramName(command) + ".1", page.str());
  }
  std::ostringstream bash, zsh, fish;
  WriteBash(bash, commands);
  WriteZsh(zsh, commands);
  WriteFish(fish, commands);
  // The folder must already exist, since opening a file does not create it.
  WriteFile(dir + "/quillmoor.bash", bash.str());
  WriteFile(dir + "/_quillmoor", zsh.str());
  WriteFile(dir + "/quillmoor.fish", fish.str());
  return 0;
}

int Stamp(const std::string& in, const std::string& outPath, const std::string& version,
          const std::string& date) {
  std::ifstream file(in, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + in);
  std::ostringstream out;
  std::string line;
  bool stamped = false;
  while (std::getline(file, line)) {
    // Only the first .TH line is replaced; a later one would be copied like any other line.
    if (!stamped && StartsWith(line, ".TH ")) {
      // Keeps the title and section and drops the rest of the line: from ".TH NAME 1 2001-01-01"
      // come "NAME" and "1". The split knows no quotes, so a title with a space in it would be
      // cut.
      const std::vector<std::string> words = Split(line, ' ');
      if (words.size() < 3) throw std::runtime_error(in + ": the .TH line has no title");
      out << TitleLine(words[1], words[2], version, date);
      stamped = true;
      continue;
    }
    // getline removes the newline, so it is put back; a last line that had none gains one.
    out << line << '\n';
  }
  // Tested before writing, so a page without a .TH line fails and leaves OUT untouched.
  if (!stamped) throw std::runtime_error(in + ": no .TH line");
  WriteFile(outPath, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The number of arguments picks the mode together with --stamp; any other count ends in the
    // usage text. In both modes the last argument passes through Today, so SOURCE_DATE_EPOCH
    // applies to stamped pages as well.
    if (args.size() == 5 && args[0] == "--stamp") {
      return Stamp(args[1], args[2], args[3], Today(args[4]));
    }
    if (args.size() == 3) return Generate(args[0], args[1], Today(args[2]));
    std::cerr << "usage: quillmoor-cli-doc OUT_DIR VERSION DATE\n"
                 "       quillmoor-cli-doc --stamp PAGE OUT VERSION DATE\n";
    // A wrong call returns 64 and a failure while working returns 1, so a build script can tell
    // them apart.
    return 64;
  } catch (const std::exception& error) {
    std::cerr << "quillmoor-cli-doc: " << error.what() << "\n";
    return 1;
  }
}
