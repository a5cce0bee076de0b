#include "text/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "text/fatal_error.h"

namespace quendal {

namespace {

[[noreturn]] void IllegalFunctionCall() {
  throw FatalError("Illegal function call");
}
[[noreturn]] void Overflow() {
  throw FatalError("Overflow");
}

// Longest text a 16-bit length can describe.
constexpr int MaxTextLength = 32767;

// A decimal number: the value is Digits, read as a whole number, times 10 to Exponent.
// Digits has no leading zeros; it is empty for zero.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

void DropTrailingZeros(DecimalDigits& number) {
  while (!number.digits.empty() && number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }
}

// A double is a whole number times a power of two, so its decimal expansion ends: the
// longest has 767 significant digits. Scientific form with that many digits rounds none.
constexpr int LongestExpansion = 767;

// The exact decimal expansion of a finite, positive double.
DecimalDigits ExactDigits(double magnitude) {
  // "d.ddd...e+xx": one digit, the point, LongestExpansion - 1 digits, the exponent.
  char buffer[LongestExpansion + 16];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                  std::chars_format::scientific, LongestExpansion - 1)
                        .ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  DecimalDigits result;
  result.digits = text.substr(0, 1);
  result.digits += text.substr(2, e - 2);
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent);
  result.exponent = exponent - (LongestExpansion - 1);
  DropTrailingZeros(result);
  return result;
}

// Keeps the first count digits; the next digit decides, 5 or more raising the last kept
// digit (half up). Digits after that one are not looked at.
void RoundToDigits(DecimalDigits& number, std::size_t count) {
  if (number.digits.size() <= count) return;
  const bool up = number.digits[count] >= '5';
  number.exponent += static_cast<int>(number.digits.size() - count);
  number.digits.resize(count);
  if (up) {
    std::size_t i = count;
    while (i > 0 && number.digits[i - 1] == '9') number.digits[--i] = '0';
    if (i == 0) {
      number.digits = "1";
      number.exponent += static_cast<int>(count);
    } else {
      ++number.digits[i - 1];
    }
  }
  DropTrailingZeros(number);
}

// Largest magnitude that rounds to a finite single-precision number.
constexpr double SingleOverflowThreshold = 0x1.ffffffp+127;

}  // namespace

Text DecimalText(double value, Precision precision) {
  if (!std::isfinite(value)) Overflow();
  if (precision == Precision::Single) {
    if (std::fabs(value) >= SingleOverflowThreshold) Overflow();
    value = static_cast<float>(value);
  }
  if (value == 0) return " 0";
  const Text sign = value < 0 ? "-" : " ";

  DecimalDigits number = ExactDigits(std::fabs(value));
  RoundToDigits(number, 16);
  int limit = 16;
  char exponentLetter = 'D';
  if (precision == Precision::Single) {
    RoundToDigits(number, 7);
    limit = 7;
    exponentLetter = 'E';
  }

  const std::string& d = number.digits;
  const int k = static_cast<int>(d.size());
  const int e = number.exponent;
  Text body;
  if (std::abs(e) <= limit && e + k <= limit) {
    if (e >= 0) {
      body = d + std::string(e, '0');
    } else if (e + k > 0) {
      body = d.substr(0, e + k) + "." + d.substr(e + k);
    } else {
      body = ".";
      body.append(static_cast<std::size_t>(-(e + k)), '0');
      body += d;
    }
  } else {
    body = d.substr(0, 1);
    if (k > 1) {
      body += '.';
      body += d.substr(1);
    }
    const int shown = e + k - 1;
    body += exponentLetter;
    body += shown < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::abs(shown));
    if (magnitude.size() < 2) body += '0';
    body += magnitude;
  }
  return sign + body;
}

namespace {

bool IsSkipped(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int DigitValue(char c, int base) {
  int value = base;  // not a digit
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// The "&H" and "&" (octal) forms; pos stands after the prefix. Digits beyond 32 bits push
// the high ones out: the low 32 bits are kept.
double PrefixedValue(const Text& text, std::size_t pos, int base) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::uint32_t number = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) break;
    number = number * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  if (negative) return static_cast<std::int32_t>(0u - number);
  if (number < 65536) return static_cast<std::int16_t>(static_cast<std::uint16_t>(number));
  return static_cast<std::int32_t>(number);
}

// Significant digits of a decimal text that take part in its value.
constexpr std::size_t SignificantDigits = 18;
// Exponents beyond this give zero or infinity anyway; the bound keeps the sums in range.
constexpr int ExponentBound = 100'000;

double DecimalValue(const Text& text, std::size_t pos) {
  auto skip = [&] {
    while (pos < text.size() && IsSkipped(text[pos])) ++pos;
  };
  auto isDigit = [&] { return pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; };

  skip();
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string digits;  // significant digits, without leading zeros
  long scale = 0;      // the value is digits times 10 to scale, before the exponent part
  bool point = false;
  for (;;) {
    skip();
    if (isDigit()) {
      const char c = text[pos++];
      if (digits.empty() && c == '0') {
        if (point) --scale;
      } else if (digits.size() < SignificantDigits) {
        digits += c;
        if (point) --scale;
      } else if (!point) {
        ++scale;  // a further digit counts as zero
      }
    } else if (!point && pos < text.size() && text[pos] == '.') {
      point = true;
      ++pos;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    ++pos;
    skip();
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    for (;;) {
      skip();
      if (!isDigit()) break;
      if (exponent < ExponentBound) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (digits.empty()) return 0.0;
  // Correctly rounded reading of the digits; the text has no point, so the locale does not
  // matter. Out-of-range magnitudes become infinity or zero.
  const std::string number =
      (negative ? "-" : "") + digits + "e" + std::to_string(scale + exponent);
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

double TextValue(const Text& text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) ++pos;
  if (pos < text.size() && text[pos] == '&') {
    ++pos;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h'))
      return PrefixedValue(text, pos + 1, 16);
    if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) ++pos;
    return PrefixedValue(text, pos, 8);
  }
  return DecimalValue(text, pos);
}

Text HexText(std::int32_t n) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::uint32_t number = static_cast<std::uint32_t>(n);
  Text text;
  do {
    text.insert(text.begin(), Digits[number % 16]);
    number /= 16;
  } while (number != 0);
  return text;
}

namespace {

// Nearest whole number, an exact half going to the even neighbour.
double RoundHalfEven(double value) {
  if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
  return std::round(value);
}

}  // namespace

std::int16_t RoundToInt(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Overflow();
  return static_cast<std::int16_t>(rounded);
}

std::int32_t RoundToLong(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) Overflow();
  return static_cast<std::int32_t>(rounded);
}

Text RepeatChar(int count, const Text& text) {
  if (text.empty() || count < 0) IllegalFunctionCall();
  if (count > MaxTextLength) Overflow();  // beyond a 16-bit count
  return Text(static_cast<std::size_t>(count), text[0]);
}

Text LeftTrim(const Text& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == Text::npos ? Text() : text.substr(first);
}

Text UpperCase(const Text& text) {
  Text result = text;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

Text LeftPart(const Text& text, int count) {
  if (count < 0) IllegalFunctionCall();
  return text.substr(0, static_cast<std::size_t>(count));
}

Text RightPart(const Text& text, int count) {
  if (count < 0) IllegalFunctionCall();
  const std::size_t n = static_cast<std::size_t>(count);
  return n >= text.size() ? text : text.substr(text.size() - n);
}

Text MidPart(const Text& text, int start, int count) {
  if (start < 1 || count < 0) IllegalFunctionCall();
  const std::size_t first = static_cast<std::size_t>(start) - 1;
  if (first >= text.size()) return Text();
  return text.substr(first, static_cast<std::size_t>(count));
}

Text CharText(int code) {
  if (code < 0 || code > 255) IllegalFunctionCall();
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int CharCode(const Text& text) {
  if (text.empty()) IllegalFunctionCall();
  return static_cast<unsigned char>(text[0]);
}

int TextLength(const Text& text) {
  return static_cast<int>(text.size());
}

bool TextEqual(const Text& a, const Text& b) {
  return a == b;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string EscapedControls(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      escaped += "\\x";
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Echoed(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return EscapedControls(text);
  std::size_t cut = limit;
  // Back to the start of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return EscapedControls(text.substr(0, cut)) + "...";
}

}  // namespace quendal
