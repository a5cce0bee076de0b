// The program's console on a POSIX terminal: raw keyboard input, rendering of the screen
// model, the bell as speaker, the real-time clock, and the restoring of the terminal on
// every end, signals included. Also the redirected use: keys from a pipe or file, the
// final screen as plain text, the messages of the run on the error output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"

namespace quendal {

// Where the program runs and what the environment says about the terminal.
struct TerminalSetup {
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;
  int directoryFd = CurrentDirectoryFd;  // where the image and the working file are
  std::optional<std::string> term;       // TERM; nothing when unset
  bool noColor = false;                  // NO_COLOR is set and not empty
  bool utf8 = false;                     // the locale's character set is UTF-8
  // How long a lone ESC waits for the rest of a key's sequence before it is Escape.
  std::int64_t escapeDelayMs = 100;
  // Where the dialogue is drawn when standard output is redirected but input is a terminal.
  std::string controllingTerminal = "/dev/tty";
};

// Standard input, output and error, the current directory and the environment.
TerminalSetup TerminalSetupFromEnvironment();

// Whether the terminal takes UTF-8: the locale's character set on POSIX; always on the
// Windows console, whose output code page the run sets to UTF-8.
bool TerminalTakesUtf8();

// The milliseconds of an ESCDELAY value: a whole non-negative number (decimal, 0x hex or
// 0 octal) and nothing else; nothing when the text is not one.
std::optional<std::int64_t> EscapeDelayFromText(const char* text);

// Smallest terminal the dialogue fits in (it never uses row 25).
inline constexpr int MinimumColumns = 80;
inline constexpr int MinimumRows = 24;

// Runs body (the dialogue) on the console made of this setup and returns the exit code.
// The dialogue is drawn on standard output when it is a terminal, else on the controlling
// terminal when standard input is one. A terminal that cannot place the cursor (TERM unset
// or dumb) or that is smaller than 80x24 gets one line on the error output and exit code 2
// before anything is drawn. Otherwise the terminal is put in raw mode, the screen is drawn
// from the model as it changes in the colours its terminfo entry allows, and on every end
// the terminal is restored with the final screen left standing. When standard output is
// not a terminal the final screen is printed on it as plain text at the end, and when
// either standard input or output is redirected the run's messages also go to the error
// output, one line each.
int RunInTerminal(const TerminalSetup& setup, const std::function<void(Console&)>& body);
int RunInTerminal(const std::function<void(Console&)>& body);

}  // namespace quendal
