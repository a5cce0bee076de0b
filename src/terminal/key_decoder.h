// Turns the bytes a terminal (or redirected input) sends into the keys PollKey gives: one
// character for an ordinary key, character 0 and a PC scan code for an extended key.
// Pure: no I/O; time comes in as monotonic milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace quendal {

// A lone ESC is Escape once this long has passed without a further byte, unless the
// decoder is given another delay.
inline constexpr std::int64_t EscapeTimeoutMs = 100;

// A well-formed escape sequence that names no key this program knows: one extended key with
// scan code 0, which no PC key has, so it is ignored like any other extended key.
inline const Text UnknownKey{'\0', '\0'};

// A typed character that has no code page 437 code of 128 or above: one ordinary key of code
// 168 (the inverted question mark). It is a printable character outside every field's set,
// so the field refuses it like any other character it does not allow.
inline constexpr unsigned char UnrepresentableCode = 168;

// Key decoding:
// - CR and LF are Enter (13); an LF directly after a CR belongs to it (CR LF is one Enter).
// - DEL and BS are Backspace (8); Tab is 9; Ctrl-C is Escape (27); NUL (Ctrl-Space) is the
//   extended key 0,3 as on a PC; other control bytes are given as themselves.
// - ESC alone is Escape after the escape delay, or at the end of input.
// - CSI and SS3 sequences of xterm-like terminals and the Linux console become extended keys
//   with PC scan codes; Shift, Ctrl and Alt (and Meta, taken as Alt) give the PC codes of
//   those combinations.
// - Mouse reports (ESC [ M and three bytes; ESC [ < ... M or m) and the strings of
//   terminal replies (OSC ESC ], DCS ESC P, APC ESC _, ended by BEL or ESC \) are read
//   whole and give no key. A string broken off by the delay is dropped as far as it came.
// - ESC followed by another key within the delay is that key with Alt: the PC's Alt code
//   for letters, digits, Backspace, Tab and the keys that have one, UnknownKey otherwise.
//   ESC followed by any other control byte (CR and LF included) is Escape, then that byte.
// - A UTF-8 character is one key: its code page 437 code when it has one from 128 up, else
//   UnrepresentableCode; invalid UTF-8 gives UnrepresentableCode per broken piece. Without
//   UTF-8 in the locale a well-formed UTF-8 character is still one key, and every other
//   byte from 128 up is read as Latin-1.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true, std::int64_t escapeDelayMs = EscapeTimeoutMs)
      : utf8_(utf8), delayMs_(escapeDelayMs) {}

  // Bytes that arrived at the given time.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // No byte will follow: a partial key is decided now.
  void EndOfInput();
  // The next decided key, if there is one by now.
  std::optional<Text> Next(std::int64_t nowMs);
  // When a partial key will be decided by the timeout; nothing when none is partial.
  std::optional<std::int64_t> Deadline() const;
  // Drops the partial and the decided keys.
  void Reset();

 private:
  enum class State { Ground, Escape, Csi, CsiLinux, Ss3, Utf8, Mouse, String, StringEscape };

  void Byte(unsigned char b);
  void GroundByte(unsigned char b);
  void EscapeByte(unsigned char b);
  void SequenceByte(unsigned char b);
  void Utf8Byte(unsigned char b);
  void StringByte(unsigned char b);
  void StartUtf8(unsigned char lead, bool alt);
  Text BrokenCharacter() const;
  void Decide();
  void FinishSequence(unsigned char final);
  void Emit(Text key);

  bool utf8_;
  std::int64_t delayMs_;
  State state_ = State::Ground;
  int mouseBytesLeft_ = 0;
  bool stringBegun_ = false;  // a byte of the string has come after its ESC and letter
  unsigned char stringLetter_ = 0;
  std::int64_t lastByteMs_ = 0;
  bool afterCr_ = false;
  // Sequence being read: parameter and intermediate bytes (bounded), and whether it broke
  // those bounds or holds bytes no key sequence has.
  std::string params_;
  bool odd_ = false;
  // UTF-8 character being read.
  std::uint32_t codePoint_ = 0;
  int continuationLeft_ = 0;
  unsigned char lowBound_ = 0x80, highBound_ = 0xBF;
  bool alt_ = false;
  unsigned char lead_ = 0;
  std::deque<Text> keys_;
};

}  // namespace quendal
