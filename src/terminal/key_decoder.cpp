#include "terminal/key_decoder.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "console/keys.h"
#include "text/cp437.h"

namespace quendal {

namespace {

using key::Extended;

// PC codes of a key alone and with Shift, Ctrl and Alt.
struct KeyCodes {
  unsigned char plain, shift, ctrl, alt;
};

constexpr KeyCodes Up{72, 72, 141, 152};
constexpr KeyCodes Down{80, 80, 145, 160};
constexpr KeyCodes Left{75, 75, 115, 155};
constexpr KeyCodes Right{77, 77, 116, 157};
constexpr KeyCodes Home{71, 71, 119, 151};
constexpr KeyCodes End{79, 79, 117, 159};
constexpr KeyCodes PageUp{73, 73, 132, 153};
constexpr KeyCodes PageDown{81, 81, 118, 161};
constexpr KeyCodes Insert{82, 82, 146, 162};
constexpr KeyCodes Delete{83, 83, 147, 163};

// F1 to F12.
constexpr KeyCodes FunctionKey(int n) {
  if (n <= 10) {
    const auto i = static_cast<unsigned char>(n - 1);
    return {static_cast<unsigned char>(59 + i), static_cast<unsigned char>(84 + i),
            static_cast<unsigned char>(94 + i), static_cast<unsigned char>(104 + i)};
  }
  return n == 11 ? KeyCodes{133, 135, 137, 139} : KeyCodes{134, 136, 138, 140};
}

// The keys of "ESC [ n ~" by their number n.
struct TildeKey {
  int number;
  KeyCodes key;
};
constexpr TildeKey TildeKeys[] = {
    {1, Home},
    {7, Home},
    {2, Insert},
    {3, Delete},
    {4, End},
    {8, End},
    {5, PageUp},
    {6, PageDown},
    {11, FunctionKey(1)},
    {12, FunctionKey(2)},
    {13, FunctionKey(3)},
    {14, FunctionKey(4)},
    {15, FunctionKey(5)},
    {17, FunctionKey(6)},
    {18, FunctionKey(7)},
    {19, FunctionKey(8)},
    {20, FunctionKey(9)},
    {21, FunctionKey(10)},
    {23, FunctionKey(11)},
    {24, FunctionKey(12)},
};

// The keys of the letter endings of CSI and SS3.
struct LetterKey {
  unsigned char final;
  KeyCodes key;
};
constexpr LetterKey LetterKeys[] = {
    {'A', Up},
    {'B', Down},
    {'C', Right},
    {'D', Left},
    {'H', Home},
    {'F', End},
    {'P', FunctionKey(1)},
    {'Q', FunctionKey(2)},
    {'R', FunctionKey(3)},
    {'S', FunctionKey(4)},
};

// The xterm modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
Text WithModifiers(const KeyCodes& key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & (2 | 8)) return Extended(key.alt);
  if (bits & 4) return Extended(key.ctrl);
  if (bits & 1) return Extended(key.shift);
  return Extended(key.plain);
}

// The PC scan code that Alt gives with a printable ASCII key, 0 when it has none.
unsigned char AltScanCode(unsigned char c) {
  static constexpr const char* Rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr unsigned char RowStart[] = {16, 30, 43};
  const auto lower = static_cast<unsigned char>(std::tolower(c));
  for (int r = 0; r < 3; ++r)
    if (const char* at = std::strchr(Rows[r], lower); at && lower != '\0')
      return static_cast<unsigned char>(RowStart[r] + (at - Rows[r]));
  if (c >= '1' && c <= '9') return static_cast<unsigned char>(120 + (c - '1'));
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

Text AltKey(unsigned char c) {
  const unsigned char scan = AltScanCode(c);
  return scan ? Extended(scan) : UnknownKey;
}

Text CharacterKey(char32_t codePoint) {
  return Text(1, static_cast<char>(Cp437FromUnicode(codePoint).value_or(UnrepresentableCode)));
}

// Parameters of a sequence, when they are plain numbers separated by ';' (empty ones are 0).
bool NumericParameters(const std::string& text, std::vector<int>& numbers) {
  numbers.assign(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (numbers.back() < 10000) numbers.back() = numbers.back() * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  if (state_ != State::Ground && nowMs - lastByteMs_ >= delayMs_) Decide();
  lastByteMs_ = nowMs;
  for (char b : bytes) Byte(static_cast<unsigned char>(b));
}

void KeyDecoder::EndOfInput() {
  if (state_ != State::Ground) Decide();
}

std::optional<Text> KeyDecoder::Next(std::int64_t nowMs) {
  if (keys_.empty() && state_ != State::Ground && nowMs - lastByteMs_ >= delayMs_) Decide();
  if (keys_.empty()) return std::nullopt;
  Text key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return lastByteMs_ + delayMs_;
}

void KeyDecoder::Reset() {
  state_ = State::Ground;
  afterCr_ = false;
  keys_.clear();
}

void KeyDecoder::Emit(Text key) {
  keys_.push_back(std::move(key));
}

void KeyDecoder::Byte(unsigned char b) {
  switch (state_) {
    case State::Ground:
      GroundByte(b);
      break;
    case State::Escape:
      EscapeByte(b);
      break;
    case State::Csi:
    case State::CsiLinux:
    case State::Ss3:
      SequenceByte(b);
      break;
    case State::Utf8:
      Utf8Byte(b);
      break;
    case State::Mouse:
      if (--mouseBytesLeft_ == 0) state_ = State::Ground;
      break;
    case State::String:
    case State::StringEscape:
      StringByte(b);
      break;
  }
}

void KeyDecoder::StringByte(unsigned char b) {
  if (state_ == State::StringEscape) {
    state_ = State::Ground;
    if (b != '\\') EscapeByte(b);  // not a string terminator: a new sequence begins
    return;
  }
  stringBegun_ = true;
  if (b == 0x07 || b == 0x18 || b == 0x1A) {  // BEL ends it; CAN and SUB break it off
    state_ = State::Ground;
  } else if (b == 0x1B) {
    state_ = State::StringEscape;
  }
}

void KeyDecoder::GroundByte(unsigned char b) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  if (b == '\n' && afterCr) return;
  if (b == 0x1B) {
    state_ = State::Escape;
  } else if (b == '\r' || b == '\n') {
    Emit(key::Enter);
    afterCr_ = b == '\r';
  } else if (b == 0x7F || b == 0x08) {
    Emit(key::Backspace);
  } else if (b == 0x03) {
    Emit(key::Escape);
  } else if (b == 0x00) {
    Emit(key::CtrlSpace);
  } else if (b < 0x80) {
    Emit(Text(1, static_cast<char>(b)));
  } else if (utf8_ || (b >= 0xC2 && b <= 0xF4)) {
    // Without UTF-8 too: terminals send UTF-8 whatever the locale, and the bytes of one
    // character are one key.
    StartUtf8(b, false);
  } else {
    Emit(CharacterKey(b));  // Latin-1
  }
}

Text KeyDecoder::BrokenCharacter() const {
  // Without UTF-8 a lead byte not followed by its continuation is a Latin-1 character.
  if (alt_) return UnknownKey;
  return utf8_ ? Text(1, static_cast<char>(UnrepresentableCode)) : CharacterKey(lead_);
}

void KeyDecoder::EscapeByte(unsigned char b) {
  state_ = State::Ground;
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::Csi : State::Ss3;
    params_.clear();
    odd_ = false;
  } else if (b == ']' || b == 'P' || b == '_') {  // OSC, DCS, APC
    state_ = State::String;
    stringLetter_ = b;
    stringBegun_ = false;
  } else if (b == 0x1B) {
    Emit(key::Escape);  // the first ESC was Escape; the second one waits
    state_ = State::Escape;
  } else if (b == 0x08 || b == 0x7F) {
    Emit(Extended(14));  // Alt+Backspace
  } else if (b == '\t') {
    Emit(Extended(165));  // Alt+Tab
  } else if (b < 0x20) {  // also CR and LF: "ESC" and a line end in a script are Escape, Enter
    Emit(key::Escape);
    GroundByte(b);
  } else if (b < 0x80) {
    Emit(AltKey(b));
  } else if (utf8_) {
    StartUtf8(b, true);
  } else {
    Emit(UnknownKey);
  }
}

void KeyDecoder::SequenceByte(unsigned char b) {
  if (state_ == State::CsiLinux) {  // ESC [ [ A to E: F1 to F5 of the Linux console
    state_ = State::Ground;
    if (b >= 'A' && b <= 'E') {
      Emit(Extended(static_cast<unsigned char>(59 + (b - 'A'))));
    } else {
      Emit(UnknownKey);
      if (b < 0x40 || b > 0x7E) Byte(b);
    }
    return;
  }
  if (state_ == State::Csi && b == '[' && params_.empty() && !odd_) {
    state_ = State::CsiLinux;
  } else if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
    if (params_.size() < 16)
      params_.push_back(static_cast<char>(b));
    else
      odd_ = true;
  } else if (state_ == State::Csi && b == 'M' && params_.empty() && !odd_) {
    state_ = State::Mouse;  // X10 mouse report: three bytes follow
    mouseBytesLeft_ = 3;
  } else if (state_ == State::Csi && (b == 'M' || b == 'm') && params_.rfind('<', 0) == 0) {
    state_ = State::Ground;  // SGR mouse report
  } else if (b >= 0x40 && b <= 0x7E) {
    FinishSequence(b);
    state_ = State::Ground;
  } else {  // not part of any sequence: what came so far is one key, the byte starts anew
    state_ = State::Ground;
    Emit(UnknownKey);
    Byte(b);
  }
}

void KeyDecoder::FinishSequence(unsigned char final) {
  std::vector<int> p;
  if (odd_ || !NumericParameters(params_, p)) {
    Emit(UnknownKey);
    return;
  }
  const bool ss3 = state_ == State::Ss3;
  if (final == '~' && !ss3) {
    const int modifier = p.size() > 1 ? p[1] : 1;
    for (const auto& k : TildeKeys)
      if (k.number == p[0]) return Emit(WithModifiers(k.key, modifier));
    return Emit(UnknownKey);
  }
  // Letter forms: "ESC [ 1 ; m X" for a modified key, and in SS3 also "ESC O m X".
  const int modifier = p.size() > 1 ? p[1] : (ss3 ? p[0] : 1);
  for (const auto& k : LetterKeys)
    if (k.final == final) return Emit(WithModifiers(k.key, modifier));
  if (!ss3 && final == 'Z') return Emit(Extended(15));  // Shift+Tab
  // The numeric keypad in application mode, as a terminal may have been left by another
  // program: Enter, '=' and "*+,-./0123456789".
  if (ss3 && final == 'M') return Emit(key::Enter);
  if (ss3 && final == 'X') return Emit("=");
  if (ss3 && final >= 'j' && final <= 'y') return Emit(Text(1, "*+,-./0123456789"[final - 'j']));
  Emit(UnknownKey);
}

void KeyDecoder::StartUtf8(unsigned char lead, bool alt) {
  alt_ = alt;
  lead_ = lead;
  lowBound_ = 0x80;
  highBound_ = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuationLeft_ = 1;
    codePoint_ = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuationLeft_ = 2;
    codePoint_ = lead & 0x0F;
    if (lead == 0xE0) lowBound_ = 0xA0;   // no overlong forms
    if (lead == 0xED) highBound_ = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuationLeft_ = 3;
    codePoint_ = lead & 0x07;
    if (lead == 0xF0) lowBound_ = 0x90;
    if (lead == 0xF4) highBound_ = 0x8F;  // nothing above U+10FFFF
  } else {
    Emit(alt ? UnknownKey : Text(1, static_cast<char>(UnrepresentableCode)));
    state_ = State::Ground;
    return;
  }
  state_ = State::Utf8;
}

void KeyDecoder::Utf8Byte(unsigned char b) {
  if (b < lowBound_ || b > highBound_) {  // the character broke off: one key, then the byte
    state_ = State::Ground;
    Emit(BrokenCharacter());
    Byte(b);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (b & 0x3F);
  lowBound_ = 0x80;
  highBound_ = 0xBF;
  if (--continuationLeft_ > 0) return;
  state_ = State::Ground;
  Emit(alt_ ? UnknownKey : CharacterKey(codePoint_));
}

void KeyDecoder::Decide() {
  switch (state_) {
    case State::Ground:
      return;
    case State::Escape:
      Emit(key::Escape);
      break;
    case State::Csi:
    case State::Ss3:
      // ESC [ or ESC O and nothing more: Alt with that key.
      Emit(params_.empty() && !odd_ ? AltKey(state_ == State::Csi ? '[' : 'O') : UnknownKey);
      break;
    case State::CsiLinux:
      Emit(UnknownKey);
      break;
    case State::Utf8:
      Emit(BrokenCharacter());
      break;
    case State::String:
      if (!stringBegun_) Emit(AltKey(stringLetter_));  // ESC and the letter alone: Alt
      break;
    case State::Mouse:
    case State::StringEscape:
      break;  // a report or a string broken off: dropped
  }
  state_ = State::Ground;
}

}  // namespace quendal
