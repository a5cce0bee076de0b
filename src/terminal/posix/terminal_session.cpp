#include "terminal/terminal_session.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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
  const auto previous = text.rfind('\n', text.size() - 2);
  const std::string row = text.substr(previous == std::string::npos ? 0 : previous + 1);
  return row.substr(0, row.size() - 1) + "\r\n";
}

}  // namespace

TerminalSession::TerminalSession(const TerminalChannels& channels)
    : channels_(channels), renderer_(channels.style), terminalRows_(channels.rows) {
  if (channels_.inputTty && tcgetattr(channels_.inputFd, &saved_) != 0) channels_.inputTty = false;
  if (!channels_.inputTty && !channels_.drawTty) return;
  InstallHandlers();
  TakeTerminal();
}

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

void TerminalSession::TakeTerminal() {
  const int fd = channels_.inputTty ? channels_.inputFd : channels_.drawFd;
  for (;;) {
    {
      BlockedSignals blocked;
      const pid_t foreground = tcgetpgrp(fd);
      // Not the controlling terminal (no job control on it), or this job is in front.
      if (foreground < 0 || foreground == getpgrp()) break;
    }
    // A background job: a change of the terminal's mode would stop it with every ending
    // signal blocked, for ever. It stops as any job that wants the terminal does, the
    // ending signals let through, so that kill ends it, and goes on once in front.
    TakeContinued();
    kill(-getpgrp(), SIGTTOU);
    if (!TakeContinued()) break;  // no stop (an orphaned job, SIGTTOU ignored): go on
  }
  BlockedSignals blocked;
  if (channels_.inputTty) EnterRawMode();
  MarkTerminalTaken();
  renderer_.Invalidate();
}

void TerminalSession::Refresh() {
  if (TakeContinued()) {
    cursorRow_ = 0;  // the shell has used the terminal meanwhile
    TakeTerminal();
    CheckSize();
  } else if (TakeResized()) {
    CheckSize();
  }
  if (!channels_.drawTty || !screen_ || tooSmall_ || broken_) return;
  const std::string bytes = renderer_.Frame(*screen_, terminalRows_);
  if (bytes.empty()) return;
  Write(bytes);
  cursorRow_ = renderer_.CursorRow();
}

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
  if (ioctl(channels_.drawFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  renderer_.Invalidate();
  // A terminal grown taller may have pulled lines of its history back above what it shows,
  // moving the cursor down with them. Line feeds from the cursor's row to the new bottom row
  // scroll exactly those lines back; where blank rows were added below instead, they only
  // move the cursor down. The redraw then erases nothing of the history.
  if (ws.ws_row > terminalRows_ && cursorRow_ > 0 && cursorRow_ < ws.ws_row)
    Write(std::string(static_cast<std::size_t>(ws.ws_row - cursorRow_), '\n'));
  terminalRows_ = ws.ws_row;
  if (ws.ws_col < MinimumColumns || ws.ws_row < MinimumRows) {
    tooSmall_ = true;
    const std::vector<std::string> lines = NoticeLines(
        " quendal-cfg: enlarge the terminal to at least 80x24 to go on (it is " +
            std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + "), or press Esc to quit",
        ws.ws_col, ws.ws_row);
    Write(NoticeText(lines, ws.ws_row));
    cursorRow_ = static_cast<int>(lines.size());
    return;
  }
  tooSmall_ = false;
}

void TerminalSession::Write(const std::string& bytes) {
  BlockedSignals blocked;
  if (!WriteAll(channels_.drawFd, bytes)) broken_ = true;
  PrepareRestore();
}

void TerminalSession::PrepareRestore() {
  SetRestoreBytes((tooSmall_ ? TooSmallEnd() : renderer_.Abandon()) +
                  LinuxDefaults(channels_.linuxConsole));
}

void TerminalSession::HandBack(const std::string& bytes) {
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
