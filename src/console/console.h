// Console services used by the dialogue: the screen model, keyboard, clock, speaker and
// file channels of one run, and the procedures that end it.
#pragma once

#include <functional>
#include <optional>

#include "console/devices.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "files/files.h"
#include "text/text.h"

namespace quendal {

struct Console {
  Screen screen;
  Keyboard& keyboard;
  Clock& clock;
  Speaker& speaker;
  FileChannels files;
  // Both standard input and output are terminals: the fatal error report waits for a key.
  bool interactive = false;
  // Brings the screen model to the terminal now (otherwise done while keys are awaited);
  // empty where nothing renders.
  std::function<void()> show;
  // Receives each message that ends the run (a missing or refused image, a fatal error, a
  // refused scripted entry) as one line; a redirected run also puts them on standard error.
  // Empty where nobody listens.
  std::function<void(const Text&)> tell;

  Console(Keyboard& keyboard, Clock& clock, Speaker& speaker, int directoryFd, bool interactive)
      : keyboard(keyboard),
        clock(clock),
        speaker(speaker),
        files(directoryFd),
        interactive(interactive) {}
};

void ClearScreen(Console& c);
void SetColor(Console& c, std::optional<int> foreground,
              std::optional<int> background = std::nullopt);
void PlaceCursor(Console& c, std::optional<int> row, std::optional<int> column = std::nullopt);
void WriteText(Console& c, const Text& text);
void WriteLine(Console& c, const Text& text);
Text PollKey(Console& c);
// Shows what has been written so far, before work that takes a while.
void ShowScreen(Console& c);
void Beep(Console& c);
// Frequency 37 to 32767 or 0, length 0 to 65535 ticks; else "Illegal function call".
void PlayTone(Console& c, int hz, double ticks);
// Seconds since midnight with hundredths, single precision, in steps of a timer tick.
float ClockSeconds(Console& c);

// Hands the message line to whoever listens (Console::tell).
void TellMessage(Console& c, const Text& line);

// Closes all files, silences the tone, ends the run with the exit code (throws ProgramEnd).
[[noreturn]] void EndProgram(Console& c, int exitCode);
// Writes the fatal error report for the message, waits for a key when interactive and
// ends the run with exit code 2.
[[noreturn]] void FatalErrorReport(Console& c, const Text& message);

// Runs body (the dialogue) to its end: a FatalError becomes the report, and the exit
// code of the ProgramEnd is returned. The one way out of a run.
int RunProgram(Console& c, const std::function<void(Console&)>& body);

}  // namespace quendal
