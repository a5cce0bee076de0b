#include "terminal/windows/console_keys.h"

#include "text/cp437.h"

namespace quendal {

namespace {

// Virtual keys of Shift, Ctrl, Alt, the Windows keys, the locks: no key of their own.
bool IsModifierOnly(std::uint16_t vk) {
  return vk == 0x10 || vk == 0x11 || vk == 0x12 || vk == 0x14 || vk == 0x5B || vk == 0x5C ||
         vk == 0x90 || vk == 0x91 || (vk >= 0xA0 && vk <= 0xA5);
}

Text Extended(int code) {
  return Text{'\0', static_cast<char>(code)};
}

}  // namespace

std::optional<Text> KeyOfRecord(const ConsoleKeyRecord& r) {
  if (IsModifierOnly(r.virtualKey)) return std::nullopt;
  // Keys some consoles (wine's) give without their character.
  switch (r.virtualKey) {
    case 0x1B:  // VK_ESCAPE
      return Text(1, '\x1b');
    case 0x0D:  // VK_RETURN
      return Text(1, '\r');
    case 0x08:  // VK_BACK
      return Text(1, '\b');
    case 0x09:  // VK_TAB
      if (r.character == 0) return Text(1, '\t');
      break;
    default:
      break;
  }
  const char32_t c = r.character;
  if (c == 3) return Text(1, '\x1b');  // Ctrl-C
  if (c == '\r' || c == '\n') return Text(1, '\r');
  if (c != 0 && c < 0x80) return Text(1, static_cast<char>(c));
  if (c >= 0x80) {
    const auto code = Cp437FromUnicode(c);
    return Text(1, static_cast<char>(code.value_or(168)));
  }
  // F1 to F10 (scan codes 59 to 68) with Shift, Ctrl or Alt have codes of their own.
  if (r.scanCode >= 59 && r.scanCode <= 68) {
    const int index = r.scanCode - 59;
    if (r.alt) return Extended(104 + index);
    if (r.ctrl) return Extended(94 + index);
    if (r.shift) return Extended(84 + index);
  }
  if (r.scanCode == 0) return std::nullopt;
  return Extended(r.scanCode);
}

}  // namespace quendal
