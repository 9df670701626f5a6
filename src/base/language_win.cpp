#include <windows.h>

#include "base/language.h"

namespace qm {

// The user's UI language, the one the system's own dialogs speak. The
// locale variables of POSIX systems mean nothing here.
std::optional<Language> SystemLanguage(const std::function<std::string(const char*)>&) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) <= 0) {
    return std::nullopt;
  }
  std::string locale;
  for (const wchar_t* c = name; *c; ++c) locale.push_back(static_cast<char>(*c < 128 ? *c : '?'));
  return LanguageOfLocale(locale);
}

}  // namespace qm
