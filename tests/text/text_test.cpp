/*
 * Checks how numbers turn into byte text and back, how they round to 16 and 32 bits, and how text
 * is cut, repeated and changed in case. Tables of literal cases run through small helpers or loops
 * that print the failing input, because one test covers many values. Where an argument has no
 * valid result, the test expects the call to end the program with "Overflow" or "Illegal function
 * call" instead of returning. The tests share no state, so their order does not matter.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/program_end.h"
#include "support/expect_fatal.h"

namespace quendal {
namespace {

// The precision decides both the digits and the exponent letter: Single shows at most seven
// significant digits and E, Double at most sixteen and D.
constexpr Precision Single = Precision::Single;
constexpr Precision Double = Precision::Double;

// Single rows are held as double too. A float literal widens exactly, so 0.9f arrives as the
// single-precision value and not as the double nearest to .9.
struct DecimalCase {
  double value;
  Precision precision;
  const char* text;
};

// A failure prints the value in hexadecimal floating point, which identifies the exact double.
// Neighbouring values could look alike in the stream's default six digits.
void ExpectDecimalTexts(const std::vector<DecimalCase>& cases) {
  for (const DecimalCase& c : cases)
    EXPECT_EQ(DecimalText(c.value, c.precision), c.text)
        << "value " << std::hexfloat << c.value << (c.precision == Single ? " single" : " double");
}

TEST(TextDecimal, ShownValuesOfTheScreens) {
  ExpectDecimalTexts({
      {0.0, Single, " 0"},
      {0.0, Double, " 0"},
      {-0.0, Double, " 0"},
      {0.9f, Single, " .9"},
      {0.9, Double, " .9"},
      {18.0 / 10.0, Double, " 1.8"},
      {255.0 / 10.0, Double, " 25.5"},
      {200.0f, Single, " 200"},
      {360.0f / 1.8f, Single, " 200"},
      {360.0f / 1.1f, Single, " 327.2727"},
      {360.0f / 7.0f, Single, " 51.42857"},
      {360.0f / 25.0f, Single, " 14.4"},
      {2.0f / 3.0f, Single, " .6666667"},
      {2.0 / 3.0, Double, " .6666666666666666"},
      {1234567.0f, Single, " 1234567"},
      {10000000.0f, Single, " 1E+07"},
      {12345678.0f, Single, " 1.234568E+07"},
      {-1.0, Single, "-1"},
      {-1.0, Double, "-1"},
      {0.05, Double, " .05"},
      {1.8f, Single, " 1.8"},
      {0.1f, Single, " .1"},
      {9999999.0f, Single, " 9999999"},
      {0.0000001f, Single, " .0000001"},
      {0.00000001f, Single, " 1E-08"},
      {0.01234567f, Single, " 1.234567E-02"},
      {0.0123f, Single, " .0123"},
  });
}

// Double precision rounds the exact expansion half up at the 17th significant digit; a
// correctly rounding printf would take these exact ties to the even neighbour instead.
TEST(TextDecimal, DoubleRoundsHalfUpAtTheSeventeenthDigit) {
  // In the first row the sixteen kept digits end in 6 and the 17th is 5, so half up gives ...457
  // where ties to even would keep ...456. Negative values round by magnitude, so the mirrored row
  // ends in 457 too.
  ExpectDecimalTexts({
      {1234567890123456.5, Double, " 1234567890123457"},
      {123456789012345.25, Double, " 123456789012345.3"},
      {65537.0 / 131072.0, Double, " .5000076293945313"},  // exactly .50000762939453125
      {-1234567890123456.5, Double, "-1234567890123457"},
      {0.1, Double, " .1"},  // .1000000000000000055511...
      {0.3, Double, " .3"},  // .2999999999999999888977...
  });
}

// A carry can run through all seven digits and raise the exponent, so the form has to be chosen
// after rounding. 9.99999974737E-06 becomes .00001, which fits in plain form, although its
// unrounded digits would not.
TEST(TextDecimal, SingleLooksOnlyAtTheEighthDigit) {
  ExpectDecimalTexts({
      {12345665.0f, Single, " 1.234567E+07"},  // 8th digit 5 raises an even 7th digit
      {12345675.0f, Single, " 1.234568E+07"},
      {12345664.0f, Single, " 1.234566E+07"},
      {1048576.5f, Single, " 1048577"},
      {-1048576.5f, Single, "-1048577"},
      // Exact values beginning with the digits 99999997 carry into a new leading 1.
      {0x1.12e0bep-30f, Single, " 1E-09"},  // 9.99999971718...E-10
      {99999997952.0f, Single, " 1E+11"},
      {0x1.4f8b58p-17f, Single, " .00001"},  // 9.99999974737...E-06
      {0.99999994f, Single, " .9999999"},    // 8th digit 4: no carry
      {100000.0f / 3.0f, Single, " 33333.33"},
      {-0.5f, Single, "-.5"},
  });
}

TEST(TextDecimal, SingleValuesAreNotShownWithDoubleDigits) {
  // A double argument is taken at its nearest single-precision value.
  EXPECT_EQ(DecimalText(0.1, Single), " .1");
  // The double argument carries more correct digits of a third than Single may show; only seven
  // remain.
  EXPECT_EQ(DecimalText(1.0 / 3.0, Single), " .3333333");
  // The reverse case: the single nearest to a tenth is .100000001490116119..., and Double shows
  // its first sixteen digits, error included.
  EXPECT_EQ(DecimalText(static_cast<double>(0.1f), Double), " .1000000014901161");
}

// Double changes form at sixteen places on either side of the point: 1e15 has sixteen digits and
// stays plain, 1e16 has seventeen and does not; 1e-16 stays plain, 1e-17 does not. The exponent
// has at least two digits and grows to three when needed.
TEST(TextDecimal, ExponentForms) {
  ExpectDecimalTexts({
      {1e16, Double, " 1D+16"},
      {1e15, Double, " 1000000000000000"},
      {1234567890123456.0, Double, " 1234567890123456"},
      {1e-16, Double, " .0000000000000001"},
      {1e-17, Double, " 1D-17"},
      {-1.5e-17, Double, "-1.5D-17"},
      {1e100, Double, " 1D+100"},
      {std::numeric_limits<double>::max(), Double, " 1.797693134862316D+308"},
      {std::numeric_limits<double>::denorm_min(), Double, " 4.940656458412465D-324"},
      {std::numeric_limits<double>::min(), Double, " 2.225073858507201D-308"},
      {std::numeric_limits<float>::max(), Single, " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), Single, " 1.401298E-45"},
      {1.5e-10f, Single, " 1.5E-10"},
      {-123456789.0f, Single, "-1.234568E+08"},
      {1e7, Double, " 10000000"},
      {0.0000000123, Double, " .0000000123"},
  });
}

// The limit follows the precision asked for: 1e39 is an ordinary double but lies above the largest
// single value, about 3.4E+38.
TEST(TextDecimal, ValuesWithoutDecimalTextAreOverflow) {
  EXPECT_FATAL(DecimalText(std::numeric_limits<double>::infinity(), Double), "Overflow");
  EXPECT_FATAL(DecimalText(-std::numeric_limits<double>::infinity(), Single), "Overflow");
  EXPECT_FATAL(DecimalText(std::nan(""), Double), "Overflow");
  EXPECT_FATAL(DecimalText(1e39, Single), "Overflow");  // beyond single precision
}

struct ValueCase {
  const char* text;
  double value;
};

// The doubles are compared exactly, without a tolerance, so an error in the last bit of a
// conversion fails.
void ExpectTextValues(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases)
    EXPECT_EQ(TextValue(c.text), c.value) << "text \"" << c.text << "\"";
}

// The size of the value sets its width. Up to 65535 it is read as a signed 16-bit number, so
// &HFFFF and octal &177777 are both -1; &H10000 needs more and is read in 32 bits. Reading ends
// quietly at the first character that is no digit of the base, which is why &H1G is 1 and &8 is 0.
TEST(TextValueOf, HexadecimalTexts) {
  ExpectTextValues({
      {"&H12", 18},
      {"&H0A", 10},
      {"&Hff", 255},
      {"&H3E7", 999},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H10000", 65536},
      {"&H1G", 1},
      {"&H", 0},
      {"&h0a", 10},
      {" \t\n&HFF", 255},
      {"&H 1", 0},  // no blank after the prefix
      {"&H1 2", 1},
      {"&H0000000000FF", 255},  // leading zeros are not significant
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF", 2147483647},
      {"&H123456789", 0x23456789},  // beyond eight digits the low 32 bits are kept
      {"&H-1", -1},
      {"&H-FFFF", -65535},  // a negated value is read in 32 bits
      {"&H+FFFF", -1},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&177777", -1},
      {"&8", 0},
      {"&", 0},
  });
}

// Blanks, tabs and line ends are skipped even inside a number, unlike after &H. The longest usable
// beginning counts: a second point or a letter ends it, and an exponent without digits is dropped,
// so "1E-" is 1.
TEST(TextValueOf, DecimalTexts) {
  ExpectTextValues({
      {"12", 12},
      {"  12", 12},
      {"1 2", 12},
      {"007", 7},
      {"1.8", 1.8},
      {"1.2.3", 1.2},
      {".", 0},
      {"", 0},
      {"-1.5", -1.5},
      {"+.5", 0.5},
      {"- 5", -5},
      {"1\r\n2\t3", 123},
      {"12abc", 12},
      {"abc", 0},
      {"1E3", 1000},
      {"1 e 3", 1000},
      {"2.5D-1", 0.25},
      {"1d+2", 100},
      {"1E", 1},
      {"1E-", 1},
      {"E5", 0},
      {"   ", 0},
      {"0.0000", 0},
      {"255", 255},
      {"1.7999999523162842", 1.7999999523162842},
      {"1E-400", 0},
  });
  // Too large a number reads as infinity here; it does not end the program. The second text's
  // exponent exceeds even 64 bits, so gathering its digits must not wrap round to a small or
  // negative exponent.
  EXPECT_EQ(TextValue("1E400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(TextValue("-1E99999999999999999999"), -std::numeric_limits<double>::infinity());
}

TEST(TextValueOf, OnlyEighteenSignificantDigitsCount) {
  // The 19th digit would move each of these to the next double.
  EXPECT_EQ(TextValue("4060817394486017792"), 4060817394486017790.0);
  // Doubles of this size lie 512 apart, yet a difference of 2 matters because the value sits at
  // the border between two of them. This check proves that the 19th digit was really dropped.
  EXPECT_NE(TextValue("4060817394486017792"), 4060817394486017792.0);
  EXPECT_EQ(TextValue("0004060817394486017792"), 4060817394486017790.0);
  EXPECT_EQ(TextValue(".7665285337374090907"), 0.766528533737409090);
  EXPECT_NE(TextValue(".7665285337374090907"), 0.7665285337374090907);
  // The 1 is in the 19th place after the point. If the zeros before it used up the eighteen
  // digits, the result would be 0.
  EXPECT_EQ(TextValue("0.0000000000000000001"), 1e-19);  // leading zeros of the fraction
  // Dropped digits still count for the magnitude: of 23 digits 18 are kept, the other five
  // multiply by 1E5, and E-4 leaves a factor of ten.
  EXPECT_EQ(TextValue("40608173944860177929999E-4"), 4060817394486017790.0);
}

// Negative numbers show their two's complement, so -5 is 2^32 - 5, or FFFFFFFB. Reading back is
// not symmetric: 65535 gives FFFF, which TextValue takes as -1 after &H.
TEST(TextHex, DigitsOfThe32Bits) {
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {0, "0"},
      {10, "A"},
      {18, "12"},
      {255, "FF"},
      {256, "100"},
      {999, "3E7"},
      {-5, "FFFFFFFB"},
      {-1, "FFFFFFFF"},
      {65535, "FFFF"},
      {65536, "10000"},
      {INT32_MIN, "80000000"},
      {INT32_MAX, "7FFFFFFF"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(HexText(n), text) << n;
}

// Adding one half and cutting off would fail here: 0.49999999999999994 + 0.5 is already 1.0 in
// double arithmetic, but the nearest integer is 0.
TEST(TextRound, NearestWithTiesToEven) {
  const std::vector<std::pair<double, int>> cases = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {-3.7, -4},
      {255.5, 256},
      {32767.4, 32767},
      {-32768.5, -32768},
      {1.0, 1},
  };
  // Both functions are held to the same result, so each row's rounded value must fit in 16 bits.
  for (const auto& [value, rounded] : cases) {
    EXPECT_EQ(RoundToInt(value), rounded) << value;
    EXPECT_EQ(RoundToLong(value), rounded) << value;
  }
  EXPECT_EQ(RoundToLong(2147483646.5), 2147483646);
  // The argument is below the 32-bit range but its tie goes to the even -2147483648, so the range
  // has to be checked on the rounded value.
  EXPECT_EQ(RoundToLong(-2147483648.5), INT32_MIN);
  EXPECT_EQ(RoundToLong(1e9 + 0.5), 1000000000);
}

TEST(TextRound, OutOfRangeIsOverflow) {
  // The tie goes to the even 32768, one above the 16-bit range, while 32767.49 further down still
  // rounds to 32767.
  EXPECT_FATAL(RoundToInt(32767.5), "Overflow");
  EXPECT_FATAL(RoundToInt(-32769), "Overflow");
  EXPECT_FATAL(RoundToInt(1e300), "Overflow");
  EXPECT_FATAL(RoundToLong(2147483647.5), "Overflow");
  EXPECT_FATAL(RoundToLong(-2147483649.0), "Overflow");
  EXPECT_FATAL(RoundToLong(std::numeric_limits<double>::infinity()), "Overflow");
  // NaN compares false with both limits, so a test for "below the lowest or above the highest"
  // would let it pass.
  EXPECT_FATAL(RoundToLong(std::nan("")), "Overflow");
  EXPECT_EQ(RoundToInt(32767.49), 32767);
  EXPECT_EQ(RoundToLong(32767.5), 32768);
}

// Only the first character of the text is repeated. An empty text is an error even for a count of
// zero, so the text is judged whatever the count is.
TEST(TextOperations, RepeatChar) {
  EXPECT_EQ(RepeatChar(3, "ab"), "aaa");
  EXPECT_EQ(RepeatChar(0, " "), "");
  EXPECT_EQ(RepeatChar(2, "\xFE"), "\xFE\xFE");
  EXPECT_FATAL(RepeatChar(-1, " "), "Illegal function call");
  EXPECT_FATAL(RepeatChar(0, ""), "Illegal function call");
  EXPECT_FATAL(RepeatChar(5, ""), "Illegal function call");
  EXPECT_EQ(RepeatChar(32767, "-").size(), 32767u);
  EXPECT_FATAL(RepeatChar(32768, "-"), "Overflow");  // beyond a 16-bit count
}

// Only blanks are trimmed, so a leading tab also protects what follows it. The characters next to
// a and z in the code table, ` and {, check that the range changed to upper case ends exactly
// there.
TEST(TextOperations, LeftTrimAndUpperCase) {
  EXPECT_EQ(LeftTrim("  1.8 "), "1.8 ");
  EXPECT_EQ(LeftTrim("\t 1"), "\t 1");
  EXPECT_EQ(LeftTrim("   "), "");
  EXPECT_EQ(LeftTrim(""), "");
  EXPECT_EQ(UpperCase("az{`@AZ09ff"), "AZ{`@AZ09FF");
  EXPECT_EQ(UpperCase("\x81\xE1\xFF"), "\x81\xE1\xFF");  // codes 128 to 255 stay
}

// Positions count from 1. A length beyond the end gives what there is and a start beyond the end
// gives an empty text, but a start of 0 or a negative length ends the program.
TEST(TextOperations, Parts) {
  EXPECT_EQ(LeftPart("ABC", 2), "AB");
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(LeftPart("ABC", 5), "ABC");
  EXPECT_EQ(RightPart("ABC", 2), "BC");
  EXPECT_EQ(RightPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABC", 3), "ABC");
  EXPECT_EQ(RightPart("ABC", 9), "ABC");
  EXPECT_EQ(MidPart(":10420000", 2, 2), "10");
  EXPECT_EQ(MidPart("ABCD", 3, 9), "CD");
  EXPECT_EQ(MidPart("ABCD", 4, 1), "D");
  EXPECT_EQ(MidPart("AB", 3, 2), "");
  EXPECT_EQ(MidPart("AB", 2, 0), "");
  EXPECT_EQ(MidPart("", 1, 1), "");
  EXPECT_FATAL(LeftPart("ABC", -1), "Illegal function call");
  EXPECT_FATAL(RightPart("ABC", -1), "Illegal function call");
  EXPECT_FATAL(MidPart("AB", 0, 1), "Illegal function call");
  EXPECT_FATAL(MidPart("AB", 1, -1), "Illegal function call");
}

TEST(TextOperations, CharactersAreBytesZeroTo255) {
  EXPECT_EQ(CharText(65), "A");
  EXPECT_EQ(CharText(0), Text(1, '\0'));
  EXPECT_EQ(CharText(254), "\xFE");
  // Where char is signed this byte is -2, so the code must be taken as unsigned.
  EXPECT_EQ(CharCode("\xFE"), 254);
  // The literal is split because a hexadecimal escape takes in all hexadecimal digits that follow,
  // and the A would become part of it.
  EXPECT_EQ(CharCode("\xFF"
                     "A"),
            255);
  EXPECT_EQ(CharCode(Text(1, '\0')), 0);
  EXPECT_EQ(CharCode("AB"), 65);
  // Code 0 belongs to the round trip, so a zero byte must count as a character and not end the
  // text.
  for (int code = 0; code <= 255; ++code) EXPECT_EQ(CharCode(CharText(code)), code);
  EXPECT_FATAL(CharText(256), "Illegal function call");
  EXPECT_FATAL(CharText(-1), "Illegal function call");
  EXPECT_FATAL(CharCode(""), "Illegal function call");
}

}  // namespace
}  // namespace quendal
