/*
 * Translates texts through a built-in table whose rows hold a source text, its context and its
 * translations. Fixed texts are found by a hash lookup on the source text. Finished lines are
 * matched against the source formats in table order, which recovers the values printed into them,
 * and those are then put into the translated format. The language in use is one atomic index, also
 * the position of its code in LanguageCodes() and of its text in a row's translations.
 */
#include "base/language.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace qm {
namespace {

#include "catalogue_table.inc"

// Set once before any thread starts; relaxed reads are all it needs, and
// they cost what a plain read does.
std::atomic<int> gLanguage{kSourceTexts.index};

// Built at first use and never deleted, so it stays usable while statics are destroyed. emplace()
// keeps the first row when two share a source text, whatever their contexts.
const std::unordered_map<std::string_view, const CatalogueRow*>& RowsBySource() {
  static const auto* const rows = [] {
    auto* map = new std::unordered_map<std::string_view, const CatalogueRow*>();
    for (const CatalogueRow& row : kCatalogueRows) map->emplace(row.source, &row);
    return map;
  }();
  return *rows;
}

// Falls back from the wanted language to English, then to the source text. The test for
// kSourceTexts comes first, before its index could be used on the translations.
const char* Lookup(const CatalogueRow& row, Language language) {
  if (language == kSourceTexts || language.index == row.sourceLanguage) return row.source;
  if (const char* text = row.translations[language.index]) return text;
  if (language != kEnglish && row.sourceLanguage != kEnglish.index) {
    if (const char* english = row.translations[kEnglish.index]) return english;
  }
  return row.source;
}

// A printf format as pieces: literal text, or one conversion, of which
// only the kind of value matters here ('s', 'x', or 'd' for a decimal).
struct FormatPiece {
  std::string text;
  char conversion = 0;                       // 0 for literal text
  std::size_t maxChars = std::string::npos;  // "%.12s"
};

// Literal pieces and conversions alternate, beginning and ending with a literal that may be empty,
// so pieces.back() can take text at any time. "%s: %d" gives "", s, ": ", d, "".
std::vector<FormatPiece> SplitFormat(std::string_view format) {
  std::vector<FormatPiece> pieces(1);
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      pieces.back().text += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      pieces.back().text += '%';
      ++i;
      continue;
    }
    FormatPiece conversion;
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0123456789", format[j])) ++j;
    if (j < format.size() && format[j] == '.') {
      std::size_t precision = 0;
      // "%.12s" runs through 1 and then 1 * 10 + 2 = 12; a point without digits means 0.
      while (++j < format.size() && format[j] >= '0' && format[j] <= '9') {
        precision = precision * 10 + static_cast<std::size_t>(format[j] - '0');
      }
      conversion.maxChars = precision;
    }
    while (j < format.size() && std::strchr("hlzjt", format[j])) ++j;
    if (j == format.size()) break;
    const char kind = format[j];
    conversion.conversion = kind == 's' ? 's' : (kind == 'x' || kind == 'X') ? 'x' : 'd';
    pieces.push_back(conversion);
    pieces.emplace_back();
    i = j;
  }
  return pieces;
}

// Whether `line` from `at` on is what `pieces` from `p` on give; the values
// of the conversions are appended to `values`.
bool MatchFormat(const std::vector<FormatPiece>& pieces, std::size_t p, std::string_view line,
                 std::size_t at, std::vector<std::string>& values) {
  if (p == pieces.size()) return at == line.size();
  const FormatPiece& piece = pieces[p];
  if (!piece.conversion) {
    if (line.substr(at, piece.text.size()) != piece.text) return false;
    return MatchFormat(pieces, p + 1, line, at + piece.text.size(), values);
  }
  if (piece.conversion == 's') {
    // The shortest value that lets the rest match.
    const std::size_t longest = std::min(piece.maxChars, line.size() - at);
    // Longer values are tried until the rest fits. For "%s: %d" and the line "a: b: 3", "a" fails
    // because "b" is no digit, and "a: b" succeeds with 3.
    for (std::size_t n = 0; n <= longest; ++n) {
      values.emplace_back(line.substr(at, n));
      if (MatchFormat(pieces, p + 1, line, at + n, values)) return true;
      // A failed try takes its value back, so `values` holds just those of the path being
      // followed.
      values.pop_back();
    }
    return false;
  }
  std::size_t end = at;
  if (piece.conversion == 'd' && end < line.size() && line[end] == '-') ++end;
  const auto digit = [&](char c) {
    return (c >= '0' && c <= '9') ||
           (piece.conversion == 'x' && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  const std::size_t first = end;
  while (end < line.size() && digit(line[end])) ++end;
  if (end == first) return false;
  values.emplace_back(line.substr(at, end - at));
  if (MatchFormat(pieces, p + 1, line, end, values)) return true;
  values.pop_back();
  return false;
}

}  // namespace

const std::vector<std::string>& LanguageCodes() {
  static const std::vector<std::string> codes(std::begin(kCatalogueLanguages),
                                              std::end(kCatalogueLanguages));
  return codes;
}

std::optional<Language> FindLanguage(std::string_view code) {
  const auto& codes = LanguageCodes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return Language{static_cast<int>(i)};
  }
  return std::nullopt;
}

std::optional<Language> LanguageOfLocale(std::string_view locale) {
  // "de_AT.UTF-8" is cut to "de" and "C.UTF-8" to "C". A name that is not in the catalogue gives
  // English, not an empty result.
  if (locale.empty()) return std::nullopt;
  // language[_TERRITORY][.codeset][@modifier]
  const std::string_view name = locale.substr(0, locale.find_first_of("_.@-"));
  if (name == "C" || name == "POSIX") return kSourceTexts;
  if (const std::optional<Language> found = FindLanguage(name)) return found;
  return kEnglish;
}

Language ChooseLanguage(const std::string& option,
                        const std::function<std::string(const char*)>& env) {
  if (!option.empty()) {
    // An unknown option is passed over, whereas any non-empty QUILLMOOR_LANG decides, so the
    // system's language is asked for only when that variable is empty or unset.
    if (const std::optional<Language> named = FindLanguage(option)) return *named;
  }
  if (const std::optional<Language> chosen = LanguageOfLocale(env("QUILLMOOR_LANG"))) {
    return *chosen;
  }
  return SystemLanguage(env).value_or(kSourceTexts);
}

Language ChooseLanguage(const std::string& option) {
  return ChooseLanguage(option, [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
}

void SetLanguage(Language language) { gLanguage.store(language.index, std::memory_order_relaxed); }
Language CurrentLanguage() { return Language{gLanguage.load(std::memory_order_relaxed)}; }

const char* Translate(const char* source) { return Translate(source, CurrentLanguage()); }

const char* Translate(const char* source, Language language) {
  if (language == kSourceTexts || !source) return source;
  const auto& rows = RowsBySource();
  const auto found = rows.find(source);
  // An unknown text comes back as the same pointer.
  return found == rows.end() ? source : Lookup(*found->second, language);
}

// The reverse of Translate(): compares with what each row shows in the current language. When two
// rows show the same text, the first in the table wins.
std::string SourceTextOf(const std::string& shown) {
  const Language language = CurrentLanguage();
  if (language == kSourceTexts) return shown;
  for (const CatalogueRow& row : kCatalogueRows) {
    if (shown == Lookup(row, language)) return row.source;
  }
  return shown;
}

std::string TranslateLine(const std::string& line, std::string_view context) {
  return TranslateLine(line, context, CurrentLanguage());
}

std::string TranslateLine(const std::string& line, std::string_view context, Language language) {
  if (language == kSourceTexts || line.empty()) return line;
  for (const CatalogueRow& row : kCatalogueRows) {
    if (context != row.context) continue;
    const std::vector<FormatPiece> source = SplitFormat(row.source);
    std::vector<std::string> values;
    // The first row of this context that matches decides; later rows are not tried.
    if (!MatchFormat(source, 0, line, 0, values)) continue;
    const std::vector<FormatPiece> shown = SplitFormat(Lookup(row, language));
    std::string out;
    std::size_t value = 0;
    for (const FormatPiece& piece : shown) {
      if (!piece.conversion) {
        out += piece.text;
        continue;
      }
      // Values are used in the order the source format gave them. If the translation takes more or
      // fewer than were found, the line is returned untranslated.
      if (value == values.size()) return line;
      const std::string& text = values[value++];
      // A string value may itself be a catalogue text, so it is translated in the same context;
      // numbers are copied as they were printed.
      out += piece.conversion == 's' ? TranslateLine(text, context, language) : text;
    }
    return value == values.size() ? out : line;
  }
  return line;
}

// Keeps the table's order; a null among the translations marks a language for which the row has no
// text.
std::vector<CatalogueText> CatalogueTexts() {
  std::vector<CatalogueText> texts;
  for (const CatalogueRow& row : kCatalogueRows) {
    texts.push_back(
        {row.context, row.source, Language{row.sourceLanguage},
         std::vector<const char*>(std::begin(row.translations), std::end(row.translations))});
  }
  return texts;
}

}  // namespace qm
