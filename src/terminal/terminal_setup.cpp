// The terminal's setup from the environment, the same on every system.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "terminal/terminal.h"

namespace quendal {

std::optional<std::int64_t> EscapeDelayFromText(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 reads the prefix too: "010" gives 8 and "0x19" gives 25.
  const long value = std::strtol(text, &end, 0);
  // Trailing characters, as in "25ms", reject the whole text; errno catches what overflows long,
  // INT_MAX what a wider long still holds.
  if (end == text || *end != '\0' || errno != 0 || value < 0 || value > INT_MAX)
    return std::nullopt;
  return value;
}

TerminalSetup TerminalSetupFromEnvironment() {
  TerminalSetup setup;
  if (const char* term = std::getenv("TERM")) setup.term = term;
  const char* noColor = std::getenv("NO_COLOR");
  // Set but empty, NO_COLOR counts as unset.
  setup.noColor = noColor && *noColor;
  setup.utf8 = TerminalTakesUtf8();
  // Text that is refused leaves the delay the setup already holds.
  if (const auto delay = EscapeDelayFromText(std::getenv("ESCDELAY"))) setup.escapeDelayMs = *delay;
  return setup;
}

int RunInTerminal(const std::function<void(Console&)>& body) {
  return RunInTerminal(TerminalSetupFromEnvironment(), body);
}

}  // namespace quendal
