#include <algorithm>

#include "base/language.h"

namespace qm {

// As the message catalogues read the environment: LANGUAGE, a list of
// languages by preference, counts only when the locale is not C or POSIX;
// the locale is the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::optional<Language> SystemLanguage(const std::function<std::string(const char*)>& env) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = env(name);
    if (!locale.empty()) break;
  }
  const std::optional<Language> ofLocale = LanguageOfLocale(locale);
  if (!ofLocale || *ofLocale == kSourceTexts) return ofLocale;
  const std::string list = env("LANGUAGE");
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    const std::string_view entry = std::string_view(list).substr(at, end - at);
    // A listed language with a catalogue of its own; one without is passed
    // over for the next, as the message catalogues do.
    const std::string_view code = entry.substr(0, entry.find_first_of("_.@-"));
    if (const std::optional<Language> found = FindLanguage(code)) return found;
    at = end + 1;
  }
  // Languages were asked for, none of them here: English stands in.
  if (list.find_first_not_of(':') != std::string::npos) return kEnglish;
  return ofLocale;
}

}  // namespace qm
