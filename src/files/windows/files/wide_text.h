// UTF-8, the program's text, and UTF-16, the text of the Windows API, converted where they
// meet: names of files, the console's characters.
#pragma once

#include <string>

namespace quendal::win32 {

// The system's own conversions (code page CP_UTF8).
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace quendal::win32
