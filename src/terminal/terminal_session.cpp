/*
 * Keeps a terminal in raw mode while a screen model is drawn on it, and gives it back on every
 * path that ends the session. Refresh first takes up a pending continue or resize, then sends the
 * renderer's difference to the last frame. Every write also renews the bytes kept for restoring
 * the terminal, so they match what stands on it. End or, failing that, the destructor hands the
 * terminal back, once.
 */
#include "terminal/terminal_session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/fd_output.h"
#include "terminal/speaker.h"
#include "terminal/terminal.h"

namespace quendal {

namespace {

std::string LinuxDefaults(bool linuxConsole) {
  return linuxConsole ? LinuxBellDefaults : "";
}

// The last non-blank row of the screen as plain text with its line end; empty when none.
std::string LastRowLine(const Screen& screen) {
  const std::string text = PlainScreenText(screen);
  if (text.empty()) return "";
  // The search starts before the final line feed, so it finds the end of the row above: "A\nBC\n"
  // has 5 bytes, the search from index 3 finds 1, and "BC" is left.
  const auto previous = text.rfind('\n', text.size() - 2);
  const std::string row = text.substr(previous == std::string::npos ? 0 : previous + 1);
  return row.substr(0, row.size() - 1) + "\r\n";
}

}  // namespace

TerminalSession::TerminalSession(const TerminalChannels& channels)
    : channels_(channels), renderer_(channels.style), rows_(std::min(channels.rows, ScreenRows)) {
  // Without a saved mode there is nothing to restore, so the input then counts as redirected.
  if (channels_.inputTty && tcgetattr(channels_.inputFd, &saved_) != 0) channels_.inputTty = false;
  if (!channels_.inputTty && !channels_.drawTty) return;
  // The restore data must stand before raw mode is entered, or a signal in between would leave the
  // terminal raw.
  InstallHandlers();
  if (channels_.inputTty) {
    BlockedSignals blocked;
    EnterRawMode();
  }
}

// Reached without End, as when an exception unwinds; Abandon works from the last frame sent and
// does not need the screen model.
TerminalSession::~TerminalSession() {
  if (!ended_) HandBack(renderer_.Abandon() + LinuxDefaults(channels_.linuxConsole));
}

void TerminalSession::InstallHandlers() {
  handlers_.emplace();
  BlockedSignals blocked;
  SetRestoreTarget(channels_.inputTty ? channels_.inputFd : -1, saved_,
                   channels_.drawTty ? channels_.drawFd : -1);
  PrepareRestore();
}

void TerminalSession::EnterRawMode() {
  // Starting from the saved mode each time makes a repeated call after a stop give the same
  // result.
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl-C arrives as a key (Escape); the suspend key still stops the program.
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(channels_.inputFd, TCSADRAIN, &raw);
}

void TerminalSession::Refresh() {
  if (TakeContinued()) {
    BlockedSignals blocked;
    if (channels_.inputTty) EnterRawMode();
    MarkTerminalTaken();
    renderer_.Invalidate();
    CheckSize();
  } else if (TakeResized()) {
    CheckSize();
  }
  if (!channels_.drawTty || !screen_ || tooSmall_ || broken_) return;
  const std::string bytes = renderer_.Frame(*screen_, rows_);
  if (!bytes.empty()) Write(bytes);
}

// While the terminal is too small no frame is drawn, so the size check has to write the notice
// again.
void TerminalSession::Redraw() {
  renderer_.Invalidate();
  if (tooSmall_) CheckSize();
}

void TerminalSession::Ring(const std::string& bytes) {
  Refresh();
  if (channels_.drawTty && !broken_) Write(bytes);
}

void TerminalSession::End() {
  if (ended_) return;
  Refresh();
  std::string bytes;
  if (channels_.drawTty) {
    bytes = tooSmall_ || !screen_ ? TooSmallEnd() : renderer_.Finish(*screen_);
    // Under the notice, the line that ends the run (the abort message), as plain text.
    if (tooSmall_ && screen_) bytes += LastRowLine(*screen_);
    bytes += LinuxDefaults(channels_.linuxConsole);
  }
  HandBack(bytes);
}

std::string TerminalSession::TooSmallEnd() const {
  return "\x1b[0m\r\n\x1b[?25h";
}

void TerminalSession::CheckSize() {
  if (!channels_.drawTty) return;
  winsize ws{};
  // An unknown size leaves the previous state and row count in force.
  if (ioctl(channels_.drawFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  renderer_.Invalidate();
  if (ws.ws_col < MinimumColumns || ws.ws_row < MinimumRows) {
    // Set before Write, which picks the restore bytes by it.
    tooSmall_ = true;
    Write(NoticeText(" quendal-cfg: enlarge the terminal to at least 80x24 to go on (it is " +
                         std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
                         "), or press Esc to quit",
                     ws.ws_col));
    return;
  }
  tooSmall_ = false;
  rows_ = std::min<int>(ws.ws_row, ScreenRows);
}

void TerminalSession::Write(const std::string& bytes) {
  BlockedSignals blocked;
  // After a failed write nothing more is drawn, but HandBack still restores the input mode.
  if (!WriteAll(channels_.drawFd, bytes)) broken_ = true;
  PrepareRestore();
}

void TerminalSession::PrepareRestore() {
  SetRestoreBytes((tooSmall_ ? TooSmallEnd() : renderer_.Abandon()) +
                  LinuxDefaults(channels_.linuxConsole));
}

void TerminalSession::HandBack(const std::string& bytes) {
  // Set first so that the destructor does not hand back a second time.
  ended_ = true;
  if (!handlers_) return;
  {
    BlockedSignals blocked;
    if (channels_.drawTty && !broken_ && !bytes.empty()) WriteAll(channels_.drawFd, bytes);
    if (channels_.inputTty) tcsetattr(channels_.inputFd, TCSADRAIN, &saved_);
    ClearRestoreTarget();
  }
  handlers_.reset();
}

}  // namespace quendal
