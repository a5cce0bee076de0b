#include "terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/keys.h"
#include "terminal/clock.h"
#include "terminal/terminal_session.h"

namespace quendal {

Text TerminalKeyboard::PollKey() {
  terminal_.Refresh();
  // The first poll without a key answers at once, so that what the caller draws then (the
  // cursor glyph of a field just opened) shows without delay; further polls without a key
  // wait for input until the clock's next tick, when what the caller draws can change.
  std::optional<Text> decoded = Take(0);
  if (!decoded && !ended_ && idle_) decoded = Take(clock_.UsUntilNextTick());
  idle_ = !decoded;
  if (!decoded) {
    if (!ended_) return "";
    answeredEnd_ = true;
    return key::Escape;  // the end of redirected input answers Escape for ever
  }
  if (*decoded == key::Redraw) {
    terminal_.Redraw();
    return "";
  }
  if (terminal_.Paused() && *decoded != key::Escape) return "";
  return *decoded;
}

bool TerminalKeyboard::FromScript() const {
  return !terminal_.InputIsTerminal();
}

void TerminalKeyboard::Flush() {
  decoder_.Reset();
  if (terminal_.InputIsTerminal()) tcflush(fd_, TCIFLUSH);
}

void TerminalKeyboard::EndInput() {
  ended_ = true;
  decoder_.EndOfInput();
}

std::optional<Text> TerminalKeyboard::Take(std::int64_t waitUs) {
  const auto next = [this]() -> std::optional<Text> {
    std::optional<Text> decoded = decoder_.Next(MonotonicUs() / 1000);
    if (decoded && *decoded == key::CtrlSpace && !terminal_.InputIsTerminal()) {
      decoder_.Reset();  // binary input, not keys: the keys end here
      ended_ = true;
      return std::nullopt;
    }
    return decoded;
  };
  if (auto decoded = next()) return decoded;
  if (ended_) return std::nullopt;
  if (const auto deadline = decoder_.Deadline())
    waitUs = std::clamp<std::int64_t>(*deadline * 1000 - MonotonicUs(), 0, waitUs);
  pollfd p{fd_, POLLIN, 0};
  const timespec wait = AsTimespec(waitUs);
  if (ppoll(&p, 1, &wait, nullptr) > 0) {
    char bytes[4096];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0)
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), MonotonicUs() / 1000);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      EndInput();  // end of input, or a terminal gone
  }
  return next();
}

}  // namespace quendal
