// Code page 437, the character set of the screen model, and its Unicode and ASCII forms.
#pragma once

#include <optional>
#include <string>

namespace quendal {

// The Unicode character shown for a code (254 is U+25A0, 176 is U+2591; 0 is a blank).
char32_t Cp437ToUnicode(unsigned char code);
// A one-cell ASCII stand-in for a code, for terminals without UTF-8.
char Cp437ToAscii(unsigned char code);
// The code from 128 up that shows the character, if there is one.
std::optional<unsigned char> Cp437FromUnicode(char32_t codePoint);
// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace quendal
