// Texts and the exact conversions between numbers and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quendal {

// A text is a sequence of one-byte characters, codes 0 to 255 (code page 437 on screen).
using Text = std::string;

enum class Precision { Single, Double };

// Decimal text of a value: a sign character ("-" or one blank), then its exact decimal
// expansion rounded half up to 16 significant digits, and for single precision from there
// to 7, trailing zeros dropped; in fixed form where that needs no more than 16 (7) digit
// places either side of the point, else in exponent form with "D" ("E"): " .9", " 1.8",
// " 1E+07".
Text DecimalText(double value, Precision precision);
// Number read from a decimal text or an "&H" hexadecimal text; never fails.
double TextValue(const Text& text);
// Upper-case hexadecimal digits of the 32 bits of n, without leading zeros.
Text HexText(std::int32_t n);
// Nearest integer, ties to even; "Overflow" outside the type's range.
std::int16_t RoundToInt(double value);
std::int32_t RoundToLong(double value);

Text RepeatChar(int count, const Text& text);
Text LeftTrim(const Text& text);
Text UpperCase(const Text& text);
Text LeftPart(const Text& text, int count);
Text RightPart(const Text& text, int count);
Text MidPart(const Text& text, int start, int count);
Text CharText(int code);
int CharCode(const Text& text);
int TextLength(const Text& text);
bool TextEqual(const Text& a, const Text& b);

// The text with blanks added up to `width` characters (a longer text as it is).
std::string Padded(std::string text, std::size_t width);

// The text with its control bytes (0 to 31 and 127) written as \x1b, so that it stays one
// line and no terminal acts on it.
std::string EscapedControls(std::string_view text);
// A text that a message echoes back (a value, a name given by the user): its control
// bytes escaped, and cut after `limit` bytes with "..." (never inside a UTF-8 character).
inline constexpr std::size_t EchoLimit = 40;
std::string Echoed(std::string_view text, std::size_t limit = EchoLimit);

}  // namespace quendal
