// UTF-8 texts to and from the wide strings of the Windows API.
#pragma once

#include <string>

namespace qm::win {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::string Narrow(const wchar_t* wide);

}  // namespace qm::win
