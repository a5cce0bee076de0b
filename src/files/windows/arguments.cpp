#include "files/arguments.h"

#include <fcntl.h>
#include <io.h>

#include "win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace quendal {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // Lines on standard output end in LF as they do elsewhere: no descriptor adds a CR.
  for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace quendal
