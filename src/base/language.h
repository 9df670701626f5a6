// The catalogue of texts and the language the programs speak.
//
// Every text a program shows is written in the code in its source
// language: the log lines, job messages and the window's texts in
// Japanese, the command line's diagnostics in English. The catalogue
// (po/*.po, built into the program) gives each its translation into every
// language there is a PO file for. The language is chosen once, at
// start-up, before any thread; from then on it is read without a lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A language of the catalogue, or the source texts themselves.
struct Language {
  // -1: each text in the language it is written in (no language chosen,
  // or the C locale); else an index into LanguageCodes().
  int index = -1;
  friend bool operator==(Language a, Language b) { return a.index == b.index; }
  friend bool operator!=(Language a, Language b) { return a.index != b.index; }
};
inline constexpr Language kSourceTexts{-1};
inline constexpr Language kJapanese{0};
inline constexpr Language kEnglish{1};

// The codes of the catalogue's languages ("ja", "en", then one for each
// further PO file), in index order.
const std::vector<std::string>& LanguageCodes();

// The language named by a code of LanguageCodes(); nothing for another.
std::optional<Language> FindLanguage(std::string_view code);

// The language for a locale name as the environment gives it
// ("ja_JP.UTF-8", "en", "de_DE@euro"): its own when the catalogue has it,
// English for any other language, the source texts for C and POSIX, and
// nothing for an empty name.
std::optional<Language> LanguageOfLocale(std::string_view locale);

// The language to speak: `option` (--lang, a code of LanguageCodes()) when
// given, else QUILLMOOR_LANG, else the user's language as the system says
// it (on POSIX systems LANGUAGE, LC_ALL, LC_MESSAGES and LANG as the
// message catalogues read them; on Windows the user's UI language).
// `env` reads one environment variable ("" when unset).
Language ChooseLanguage(const std::string& option,
                        const std::function<std::string(const char*)>& env);
// The same from this process's environment.
Language ChooseLanguage(const std::string& option);

// The user's language as the system gives it, from the locale variables on
// POSIX systems (read through `env`) or the user's UI language on Windows.
std::optional<Language> SystemLanguage(const std::function<std::string(const char*)>& env);

// Sets the process's language. Call once, before any thread starts.
void SetLanguage(Language language);
Language CurrentLanguage();

// `source` in the chosen language, or in `language`. A text with no
// translation into the language falls back to English, unless the
// language is its source language, and then to the source text itself; a
// text the catalogue does not hold is its own translation. The result
// lives as long as the program (or as `source`, for a text not held).
const char* Translate(const char* source);
const char* Translate(const char* source, Language language);

// The source text of `shown`, a text as Translate() gave it in the chosen
// language; `shown` itself when it is no text of the catalogue.
std::string SourceTextOf(const std::string& shown);

// `line` in the chosen language, or in `language`, where it was formatted
// (FormatSourceLine) from a source text of `context`: the text whose
// format gives `line` is found, and the line is formatted again from its
// translation with the same values, each %s value translated in the same
// way (a reason within a reason). A line that no text of the context gives
// is returned as it stands. Formats and their translations must agree in
// the order of their placeholders, as the catalogue's check makes them.
std::string TranslateLine(const std::string& line, std::string_view context);
std::string TranslateLine(const std::string& line, std::string_view context, Language language);

// One text of the catalogue: its context (the part of the program it
// belongs to), source text, source language, and its translation into
// each language (nullptr where there is none).
struct CatalogueText {
  const char* context;
  const char* source;
  Language sourceLanguage;
  std::vector<const char*> translations;  // by language index
};
std::vector<CatalogueText> CatalogueTexts();

}  // namespace qm
