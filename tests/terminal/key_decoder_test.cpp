// Key decoding: terminal bytes to the keys PollKey gives, however the bytes are split.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal {
namespace {

Text Ext(int scanCode) {
  return Text{'\0', static_cast<char>(scanCode)};
}
Text Chr(int code) {
  return Text(1, static_cast<char>(code));
}

// Spaced: each byte a little less than the escape delay after the one before, as on a slow
// remote link.
enum class Feeding { Whole, ByteByByte, Spaced };

// Keys of the bytes fed in one of the three ways, the end of input following.
std::vector<Text> Decode(const std::string& bytes, Feeding feeding, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  std::vector<Text> keys;
  std::int64_t now = 1000;
  auto drain = [&] {
    while (auto key = decoder.Next(now)) keys.push_back(*key);
  };
  if (feeding == Feeding::Whole) {
    decoder.Feed(bytes, now);
    drain();
  } else {
    for (char b : bytes) {
      decoder.Feed(std::string_view(&b, 1), now);
      drain();
      if (feeding == Feeding::Spaced) now += EscapeTimeoutMs - 10;
    }
  }
  decoder.EndOfInput();
  drain();
  return keys;
}

struct DecodeCase {
  std::string bytes;
  std::vector<Text> keys;
};

// clang-format off
const std::vector<DecodeCase> Cases = {
    // Ordinary and control keys.
    {"12.", {"1", "2", "."}},
    {"\r", {"\r"}},
    {"\n", {"\r"}},
    {"\r\n", {"\r"}},  // CR LF from a text file is one Enter
    {"\r\r\n\n", {"\r", "\r", "\r"}},
    {"\x7f\b", {"\b", "\b"}},
    {"\t", {"\t"}},
    {"\x03", {"\x1b"}},  // Ctrl-C
    {"\x1b", {"\x1b"}},  // a lone ESC at the end of input
    {"\x01\x1a", {"\x01", "\x1a"}},
    {std::string(1, '\0'), {Ext(3)}},
    // Cursor and editing keys, CSI and SS3 forms.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {Ext(72), Ext(80), Ext(77), Ext(75)}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {Ext(71), Ext(79), Ext(71), Ext(79)}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
    // Function keys: xterm, VT220 and the Linux console.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
    {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {Ext(59), Ext(63), Ext(64), Ext(68)}},
    {"\x1b[23~\x1b[24~", {Ext(133), Ext(134)}},
    {"\x1b[[A\x1b[[B\x1b[[E", {Ext(59), Ext(60), Ext(63)}},
    // Modifiers give the PC's codes of the combination; Shift alone keeps an arrow as it is.
    {"\x1b[1;5D\x1b[1;5C\x1b[1;2D\x1b[1;3D", {Ext(115), Ext(116), Ext(75), Ext(155)}},
    {"\x1b[3;5~\x1b[1;2P\x1b[15;5~\x1b[24;3~", {Ext(147), Ext(84), Ext(98), Ext(140)}},
    {"\x1bO5D", {Ext(115)}},
    {"\x1b[Z", {Ext(15)}},
    // Unknown but well-formed sequences: one key each, never printable characters.
    {"\x1b[200~x", {UnknownKey, "x"}},
    {"\x1b[?1;2c\x1b[99X\x1bOE", {UnknownKey, UnknownKey, UnknownKey}},
    {"\x1b[" + std::string(40, '9') + "~", {UnknownKey}},
    {"\x1b[[Z", {UnknownKey}},
    // Mouse reports and the strings of terminal replies give no key.
    {"\x1b[M !!7", {"7"}},                // X10: three bytes after ESC [ M
    {"\x1b[M\x1b\xff\r8", {"8"}},          // any three bytes, even ESC and CR
    {"\x1b[<0;10;5M\x1b[<0;10;5m9", {"9"}},  // SGR press and release
    {"\x1b]11;rgb:0000/0000/0000\x07" "1", {"1"}},  // OSC ended by BEL
    {"\x1b]0;title\x1b\\" "2", {"2"}},             // OSC ended by ST
    {"\x1bP1$r0m\x1b\\\x1b_app\x1b\\" "3", {"3"}},  // DCS, APC
    {"\x1b]52;c;abc\x1b[A", {Ext(72)}},  // an ESC that is no ST begins a new sequence
    {"\x1b]", {Ext(27)}},                // Alt+] when nothing follows
    // A sequence broken off by a byte that cannot belong to it: one key, then that byte.
    {"\x1b[1\r", {UnknownKey, "\r"}},
    {"\x1b[1;5", {UnknownKey}},  // cut off by the end of input
    // Alt: ESC before a key within the timeout.
    {"\x1b" "a" "\x1b" "X" "\x1b" "1" "\x1b" "0", {Ext(30), Ext(45), Ext(120), Ext(129)}},
    {"\x1b ", {UnknownKey}},
    {"\x1b\x7f\x1b\t", {Ext(14), Ext(165)}},
    {"\x1b\n", {"\x1b", "\r"}},  // as echo writes it in a script
    {"\x1b\r\n", {"\x1b", "\r"}},
    {"\x1b[", {Ext(26)}},  // Alt+[ when nothing follows
    {"\x1bO", {Ext(24)}},  // Alt+O
    {"\x1b\x1b", {"\x1b", "\x1b"}},
    {"\x1b\x03", {"\x1b", "\x1b"}},
    // The numeric keypad in application mode.
    {"\x1bOM\x1bOp\x1bOy\x1bOn", {"\r", "0", "9", "."}},
    // UTF-8: one key per character, its code page 437 code or the stand-in.
    {"\xc3\xa9", {Chr(130)}},
    {"\xe2\x96\x91\xe2\x96\xa0", {Chr(176), Chr(254)}},
    {"\xe2\x82\xac", {Chr(UnrepresentableCode)}},      // the euro sign
    {"\xf0\x9f\x98\x80", {Chr(UnrepresentableCode)}},  // an emoji
    {"\xe2\x99\xa5", {Chr(UnrepresentableCode)}},      // a glyph of a control code
    {"\xff\xc3" "A", {Chr(UnrepresentableCode), Chr(UnrepresentableCode), "A"}},
    {"\xc0\x80", {Chr(UnrepresentableCode), Chr(UnrepresentableCode)}},  // overlong
    {"\xc3", {Chr(UnrepresentableCode)}},
    {"\x1b\xc3\xa9", {UnknownKey}},  // Alt with a non-ASCII character
};
// clang-format on

TEST(KeyDecoder, TableGivesTheSameKeysHoweverTheBytesAreSplit) {
  for (const auto& c : Cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(c.bytes, Feeding::Whole), c.keys);
    EXPECT_EQ(Decode(c.bytes, Feeding::ByteByByte), c.keys);
    EXPECT_EQ(Decode(c.bytes, Feeding::Spaced), c.keys);
  }
}

TEST(KeyDecoder, WithoutUtf8AUtf8CharacterIsOneKeyAndOtherHighBytesAreLatinOne) {
  const struct {
    std::string bytes;
    std::vector<Text> keys;
  } cases[] = {
      {"\xc3\xa9", {Chr(130)}},                      // one key, so one refusal tone
      {"\xe2\x82\xac", {Chr(UnrepresentableCode)}},  // the euro sign
      {"\xe9x\xb0\x80", {Chr(130), "x", Chr(248), Chr(UnrepresentableCode)}},
      {"\xe9", {Chr(130)}},  // a lead byte alone, decided at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    for (Feeding feeding : {Feeding::Whole, Feeding::ByteByByte, Feeding::Spaced})
      EXPECT_EQ(Decode(c.bytes, feeding, false), c.keys);
  }
}

TEST(KeyDecoder, LoneEscapeIsDecidedByTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed("7\x1b", 100);
  EXPECT_EQ(decoder.Next(100), Text("7"));
  EXPECT_EQ(decoder.Deadline(), 100 + EscapeTimeoutMs);
  EXPECT_EQ(decoder.Next(100 + EscapeTimeoutMs - 1), std::nullopt);
  EXPECT_EQ(decoder.Next(100 + EscapeTimeoutMs), Text("\x1b"));
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(decoder.Next(1000), std::nullopt);

  KeyDecoder quick(true, 25);  // ESCDELAY=25
  quick.Feed("\x1b", 100);
  EXPECT_EQ(quick.Next(124), std::nullopt);
  EXPECT_EQ(quick.Next(125), Text("\x1b"));
}

TEST(KeyDecoder, BytesAfterTheTimeoutStartAfresh) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("[A", EscapeTimeoutMs);  // too late to belong to the ESC
  std::vector<Text> keys;
  while (auto key = decoder.Next(EscapeTimeoutMs)) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<Text>{"\x1b", "[", "A"}));

  decoder.Feed("\x1b[1;", 500);  // a sequence cut off and never finished
  decoder.Feed("5D", 500 + EscapeTimeoutMs - 1);
  EXPECT_EQ(decoder.Next(900), Ext(115));
}

TEST(KeyDecoder, ResetDropsPartialAndDecidedKeys) {
  KeyDecoder decoder;
  decoder.Feed("12\x1b[", 0);
  decoder.Reset();
  EXPECT_EQ(decoder.Next(1000), std::nullopt);
  decoder.Feed("A", 1000);
  EXPECT_EQ(decoder.Next(1000), Text("A"));
}

}  // namespace
}  // namespace quendal
