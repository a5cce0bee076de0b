/*
 * Passes the dialogue's requests on to the devices held in Console and brings a run to its end.
 * Both endings close the files, silence the speaker and throw ProgramEnd, which RunProgram turns
 * into the returned exit code. Code after a call to either ending is therefore not reached.
 */
#include "console/console.h"

#include <cmath>

namespace quendal {

namespace {
// Name and address shown in the fatal error report.
constexpr const char* ModuleName = "QUENDCFG";
// Fixed text: it does not tell where the error arose.
constexpr const char* ReportAddress = "0001:0100";
}  // namespace

void ClearScreen(Console& c) {
  c.screen.ClearScreen();
}

void SetColor(Console& c, std::optional<int> foreground, std::optional<int> background) {
  c.screen.SetColor(foreground, background);
}

void PlaceCursor(Console& c, std::optional<int> row, std::optional<int> column) {
  c.screen.PlaceCursor(row, column);
}

void WriteText(Console& c, const Text& text) {
  c.screen.WriteText(text);
}

void WriteLine(Console& c, const Text& text) {
  c.screen.WriteLine(text);
}

Text PollKey(Console& c) {
  return c.keyboard.PollKey();
}

void ShowScreen(Console& c) {
  if (c.show) c.show();
}

void Beep(Console& c) {
  c.speaker.Beep();
}

void PlayTone(Console& c, int hz, double ticks) {
  // Stated as a negated range so that a NaN length is refused too.
  if (!(hz == 0 || (hz >= 37 && hz <= 32767)) || !(ticks >= 0 && ticks <= 65535))
    throw FatalError("Illegal function call");
  c.speaker.PlayTone(hz, ticks);
}

float ClockSeconds(Console& c) {
  // Tick 100 gives 100 / 18.2 = 5.4945, cut to 5.49.
  const double seconds = (c.clock.TicksSinceMidnight() % TicksPerDay) / TicksPerSecond;
  return static_cast<float>(std::floor(seconds * 100.0) / 100.0);
}

void TellMessage(Console& c, const Text& line) {
  if (c.tell) c.tell(line);
}

void EndProgram(Console& c, int exitCode) {
  // Closing comes first: if it throws FatalError, RunProgram reports that instead of returning
  // success.
  c.files.CloseAllFiles();
  c.speaker.Silence();
  throw ProgramEnd{exitCode};
}

void FatalErrorReport(Console& c, const Text& message) {
  // Closing may itself fail (a late write error); the report names the first error only.
  try {
    c.files.CloseAllFiles();
  } catch (const FatalError&) {
  }
  c.speaker.Silence();
  c.screen.WriteLine("");
  c.screen.WriteLine(message + " in module " + ModuleName + " at address " + ReportAddress);
  TellMessage(c, message);
  if (c.interactive) {
    c.screen.WriteLine("");
    c.screen.WriteText("Hit any key to return to system");
    c.clock.Pause(0.5);
    // Drops keys typed before or during the pause, which would otherwise dismiss the report
    // unread.
    c.keyboard.Flush();
    while (c.keyboard.PollKey().empty()) {
    }
    c.screen.WriteLine("");
  }
  throw ProgramEnd{exit_code::Failed};
}

int RunProgram(Console& c, const std::function<void(Console&)>& body) {
  try {
    // Two levels are needed because the report itself throws ProgramEnd from the inner handler,
    // where a sibling handler would not catch it.
    try {
      body(c);
      EndProgram(c, exit_code::Success);
    } catch (const FatalError& error) {
      FatalErrorReport(c, error.what());
    }
  } catch (const ProgramEnd& end) {
    return end.code;
  }
}

}  // namespace quendal
