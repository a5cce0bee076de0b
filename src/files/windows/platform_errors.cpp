/*
 * Turns an error number into text: numbers below WindowsErrorBase go to strerror, the others have
 * the base taken off and are looked up in the system's messages.
 */
#include <cstring>

#include "files/system_error.h"
#include "win32.h"

namespace quendal {

Text PlatformErrorText(int error) {
  if (error < win32::WindowsErrorBase) return std::strerror(error);
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in text, hence the cast and
  // the LocalFree.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error - win32::WindowsErrorBase), 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? win32::Utf8(std::wstring(text, n)) : std::string();
  if (text) ::LocalFree(text);
  // "Access is denied." with its line end becomes "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(error - win32::WindowsErrorBase);
  return message;
}

Text SystemOwnText(int error) {
  return PlatformErrorText(error);
}

}  // namespace quendal
