/*
 * Decides where a run reads its keys and draws, runs the dialogue there and returns what EndOfRun
 * makes of the outcome. FindChannels either yields the channels or fills the refusal.
 * RunOnChannels then builds the session, clock, speaker, keyboard and console, in that order
 * because the later ones hold references to the earlier. The RunOutcome collects refusal and
 * messages on the way, and EndOfRun gets it after a refusal as well as after a run.
 */
#include "terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "terminal/clock.h"
#include "terminal/dialogue_run.h"
#include "terminal/fd_output.h"
#include "terminal/keyboard.h"
#include "terminal/renderer.h"
#include "terminal/signals.h"
#include "terminal/speaker.h"
#include "terminal/terminal_session.h"
#include "terminal/terminfo.h"

namespace quendal {

namespace {

// The controlling terminal opened to draw on, closed with the run.
class OpenedTerminal {
 public:
  explicit OpenedTerminal(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // A path that opens but is no terminal ends as -1 too, so the caller tests only fd() < 0.
    if (fd_ >= 0 && isatty(fd_) != 1) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenedTerminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedTerminal(const OpenedTerminal&) = delete;
  OpenedTerminal& operator=(const OpenedTerminal&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Where the run reads and draws, or why it cannot run (refusal filled, nothing returned).
std::optional<TerminalChannels> FindChannels(const TerminalSetup& setup,
                                             std::optional<OpenedTerminal>& opened,
                                             std::string& refusal) {
  TerminalChannels channels;
  channels.inputFd = setup.inputFd;
  channels.inputTty = isatty(setup.inputFd) == 1;
  channels.drawFd = setup.outputFd;
  channels.drawTty = isatty(setup.outputFd) == 1;
  // Keys typed on a terminal need a visible dialogue, so with redirected output the drawing moves
  // to the controlling terminal. With both redirected nothing is drawn, and the checks of TERM and
  // size below are skipped.
  if (!channels.drawTty && channels.inputTty) {
    opened.emplace(setup.controllingTerminal);
    if (opened->fd() < 0) {
      refusal = "standard output is redirected and the terminal (" + setup.controllingTerminal +
                ") cannot be opened to show the dialogue; pipe the keys in as well";
      return std::nullopt;
    }
    channels.drawFd = opened->fd();
    channels.drawTty = true;
  }
  channels.style.utf8 = setup.utf8;
  if (!channels.drawTty) return channels;

  if (!setup.term || setup.term->empty() || *setup.term == "dumb") {
    refusal = std::string("the terminal cannot place the cursor (") +
              (setup.term && !setup.term->empty() ? "TERM=" + *setup.term : "TERM is not set") +
              "); run it in another terminal, or pipe the keys in and redirect the output "
              "(keys | quendal-cfg > screen.txt)";
    return std::nullopt;
  }
  winsize ws{};
  // A size that cannot be read or is reported as 0 is no refusal: rows then keeps its default,
  // ScreenRows.
  if (ioctl(channels.drawFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    if (ws.ws_col < MinimumColumns || ws.ws_row < MinimumRows) {
      refusal = "the terminal has " + std::to_string(ws.ws_col) + " columns and " +
                std::to_string(ws.ws_row) +
                " rows; the screen needs at least 80 columns and 24 rows";
      return std::nullopt;
    }
    channels.rows = ws.ws_row;
  }
  // A prefix test, so linux-16color counts too. term holds a value here, as the check above has
  // returned otherwise.
  channels.linuxConsole = setup.term->rfind("linux", 0) == 0;
  // A type without an entry keeps the full palette.
  channels.style.palette =
      setup.noColor ? Palette::None : TerminfoPalette(*setup.term).value_or(Palette::Sixteen);
  // Makes the first frame scroll by this many lines, so that what the terminal showed before moves
  // up instead of being overwritten.
  channels.style.scrollRows = channels.rows;
  return channels;
}

// The run itself on the channels found.
void RunOnChannels(const TerminalSetup& setup, const TerminalChannels& channels,
                   const std::function<void(Console&)>& body, RunOutcome& outcome) {
  // False also when the drawing goes to the opened terminal: the redirected output then gets the
  // final screen as plain text, written after the dialogue.
  const bool outputTty = channels.drawTty && channels.drawFd == setup.outputFd;
  outcome.messagesShown = channels.inputTty && outputTty;
  TerminalSession terminal(channels);  // on an unexpected end the terminal is handed back here
  RunCatching(outcome, [&] {
    RealClock clock(terminal);
    SpeakerHost host(terminal);
    TerminalSpeaker bell(host, channels.linuxConsole);
    NoSpeaker none;
    Speaker& speaker = channels.drawTty ? static_cast<Speaker&>(bell) : none;
    TerminalKeyboard keyboard(setup.inputFd, setup.utf8, setup.escapeDelayMs, terminal, clock);
    Console console(keyboard, clock, speaker, setup.directoryFd,
                    terminal.InputIsTerminal() && channels.drawTty);
    const int code = RunDialogue(terminal, keyboard, console, body, outcome.messages);
    if (!outputTty && !WriteAll(setup.outputFd, PlainScreenText(console.screen)))
      outcome.messages.push_back(std::string("cannot write the screen: ") + std::strerror(errno));
    return code;
  });
}

}  // namespace

// The locale's character set, as LC_ALL, LC_CTYPE or LANG name it.
bool TerminalTakesUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, and the first one filled decides alone: LC_ALL=C with
    // LANG=en_US.UTF-8 gives false.
    if (!value || !*value) continue;
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

int RunInTerminal(const TerminalSetup& setup, const std::function<void(Console&)>& body) {
  IgnoredSignals ignored;
  // Held here, not in RunOnChannels, so that the descriptor is still open when the session's
  // destructor hands the terminal back.
  std::optional<OpenedTerminal> opened;
  RunOutcome outcome;
  if (const auto channels = FindChannels(setup, opened, outcome.refusal))
    RunOnChannels(setup, *channels, body, outcome);
  return EndOfRun(setup, outcome);
}

}  // namespace quendal
