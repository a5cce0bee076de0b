// The run of the dialogue on a system's terminal: the parts both systems share, around
// what each finds to read from and draw on and the devices it makes of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/terminal.h"

namespace quendal {

// What a run came to.
struct RunOutcome {
  // Why the dialogue could not start (where it would read or draw cannot serve); empty
  // when it started.
  std::string refusal;
  // The run's exit code; nothing after an unexpected exception, whose text is failure.
  std::optional<int> code;
  std::string failure;
  // The lines the run told, and whether the dialogue was on the user's own terminal,
  // which showed them.
  std::vector<std::string> messages;
  bool messagesShown = false;
};

// Runs `run` for outcome.code; an exception it lets out leaves its text in outcome.failure.
void RunCatching(RunOutcome& outcome, const std::function<int()>& run);

// The dialogue on a console made of a system's devices: drawn through the terminal as the
// screen changes, the lines told kept in messages, the terminal handed back when it ends,
// and a note when the keys ended before the last field. Gives the exit code.
template <typename Terminal, typename Keyboard>
int RunDialogue(Terminal& terminal, const Keyboard& keyboard, Console& console,
                const std::function<void(Console&)>& body, std::vector<std::string>& messages) {
  terminal.Attach(console.screen);
  console.show = [&terminal] { terminal.Refresh(); };
  console.tell = [&messages](const Text& line) { messages.push_back(line); };
  const int code = RunProgram(console, body);
  terminal.End();
  if (keyboard.AnsweredEndOfInput() && code == exit_code::Aborted)
    messages.push_back("the keys ended before the last field; nothing written");
  return code;
}

// Reports the outcome on the error output and gives the program's exit code: the refusal,
// or "internal error:" and the failure, with exit code 2 (Failed); else the messages
// unless they were shown, and the run's own exit code.
int EndOfRun(const TerminalSetup& setup, const RunOutcome& outcome);

}  // namespace quendal
