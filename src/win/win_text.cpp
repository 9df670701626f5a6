/*
 * Converts between UTF-8 and UTF-16 in two calls to the Windows API, one that measures and one
 * that fills a string of that size.
 */
#include "win/win_text.h"

#include <windows.h>

namespace qm::win {

std::wstring Widen(const std::string& utf8) {
  // The API reports a zero length as an error, so empty text returns before the call; Narrow does
  // the same.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), wide);
  return out;
}

std::string Narrow(const wchar_t* wide) { return Narrow(std::wstring(wide ? wide : L"")); }

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace qm::win
