// The keys of the Windows console's input records, as the dialogue takes them: one
// character for an ordinary key, character 0 and the PC scan code for an extended key.
#pragma once

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace quendal {

// What a key-down record carries.
struct ConsoleKeyRecord {
  char32_t character = 0;        // the UTF-16 unit of the record (0: none)
  std::uint16_t virtualKey = 0;  // VK_ code
  std::uint16_t scanCode = 0;    // the PC scan code of the key
  bool shift = false, ctrl = false, alt = false;
};

// The key of a key-down record; nothing for a key that gives none (Shift alone). Ctrl-C is
// Escape as on a terminal, Escape 27, Enter 13, Backspace 8, Tab 9, also when the record
// carries only the virtual key; keys without a character
// (arrows, function keys) are character 0 and their scan code, with the PC codes of Shift,
// Ctrl and Alt on the function keys; a character outside ASCII is its code page 437 code,
// or the inverted question mark (168) when it has none.
std::optional<Text> KeyOfRecord(const ConsoleKeyRecord& record);

}  // namespace quendal
