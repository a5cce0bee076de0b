// The terminal of one run: its mode, the drawing of the screen model as it changes, the
// notice of a terminal too small, the bell, and the handing back on every end.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "console/screen.h"
#include "terminal/renderer.h"
#include "terminal/signals.h"

namespace quendal {

// Where a run reads keys and draws, as found at its start.
struct TerminalChannels {
  int inputFd = 0;
  bool inputTty = false;
  int drawFd = 1;  // standard output, or the controlling terminal when output is redirected
  bool drawTty = false;
  int rows = ScreenRows;  // rows of the terminal drawn on
  bool linuxConsole = false;
  RenderStyle style;
};

class TerminalSession {
 public:
  explicit TerminalSession(const TerminalChannels& channels);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void Attach(const Screen& screen) { screen_ = &screen; }
  bool InputIsTerminal() const { return channels_.inputTty; }
  // While the terminal is too small the dialogue is not drawn; the keyboard then lets
  // only Escape through.
  bool Paused() const { return tooSmall_; }

  // Brings the terminal up to date with the screen model: only the cells that changed.
  void Refresh();
  // The next refresh draws everything again (Ctrl-L).
  void Redraw();
  // Bell bytes, after the screen is brought up to date; nothing when nothing is drawn.
  void Ring(const std::string& bytes);
  // The program's end: the final frame, colours reset, the cursor shown at the output
  // position, the terminal's mode restored and the signal handlers removed.
  void End();

 private:
  void InstallHandlers();
  // Raw mode, once the run's job is in front on its terminal.
  void TakeTerminal();
  void EnterRawMode();
  void CheckSize();
  // Writes a frame or a notice with the handled signals blocked, so that no handler cuts
  // it in two.
  void Write(const std::string& bytes);
  // The bytes a signal handler writes for what now stands on the terminal.
  void PrepareRestore();
  void HandBack(const std::string& bytes);
  std::string TooSmallEnd() const;

  TerminalChannels channels_;
  Renderer renderer_;
  const Screen* screen_ = nullptr;
  int terminalRows_;   // rows of the terminal as last seen
  int cursorRow_ = 0;  // the terminal's cursor row after the last write; 0: not known
  bool tooSmall_ = false;
  bool broken_ = false;
  bool ended_ = false;
  termios saved_{};
  std::optional<SignalHandlers> handlers_;
};

}  // namespace quendal
