#include "base/language.h"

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

const std::unordered_map<std::string_view, const CatalogueRow*>& RowsBySource() {
  static const auto* const rows = [] {
    auto* map = new std::unordered_map<std::string_view, const CatalogueRow*>();
    for (const CatalogueRow& row : kCatalogueRows) map->emplace(row.source, &row);
    return map;
  }();
  return *rows;
}

const char* Lookup(const CatalogueRow& row, Language language) {
  if (language == kSourceTexts || language.index == row.sourceLanguage) return row.source;
  if (const char* text = row.translations[language.index]) return text;
  if (language != kEnglish && row.sourceLanguage != kEnglish.index) {
    if (const char* english = row.translations[kEnglish.index]) return english;
  }
  return row.source;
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
  return found == rows.end() ? source : Lookup(*found->second, language);
}

std::string SourceTextOf(const std::string& shown) {
  const Language language = CurrentLanguage();
  if (language == kSourceTexts) return shown;
  for (const CatalogueRow& row : kCatalogueRows) {
    if (shown == Lookup(row, language)) return row.source;
  }
  return shown;
}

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
