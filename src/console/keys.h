// The keys PollKey gives, by name: one character for an ordinary key, character 0 and the
// PC scan code for an extended key. The dialogue and the terminal's key decoder both speak
// this vocabulary.
#pragma once

#include "text/text.h"

namespace quendal::key {

inline const Text Enter = "\r";      // 13
inline const Text Tab = "\t";        // 9
inline const Text Backspace = "\b";  // 8
inline const Text Escape = "\x1b";   // 27; Ctrl-C gives it too
inline const Text Redraw = "\x0c";   // Ctrl-L: the terminal draws the whole screen again
inline const Text LeftArrow{'\0', 'K'};
inline const Text RightArrow{'\0', 'M'};
inline const Text F1{'\0', ';'};
inline const Text CtrlSpace{'\0', '\3'};  // also what a NUL byte is

// An extended key of the given scan code.
inline Text Extended(unsigned char scanCode) {
  return Text{'\0', static_cast<char>(scanCode)};
}

}  // namespace quendal::key
