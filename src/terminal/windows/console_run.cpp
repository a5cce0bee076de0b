// The program's console on Windows: the screen model drawn into the console's cells (the
// rows that changed, in the console's 16 colours), keys from its input records, the tones
// on a thread of their own, and the console's modes, code pages, colours and cursor
// restored on every end, Ctrl-Break and the closing of the window included. The
// redirected use follows the same rules as on a terminal.
#include <io.h>
#include <windows.h>
// The file layer has a ReplaceFile of its own.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "files/descriptor.h"
#include "files/system_error.h"
#include "files/wide_text.h"
#include "terminal/dialogue_run.h"
#include "terminal/fd_output.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "terminal/terminal.h"
#include "terminal/windows/console_cells.h"
#include "terminal/windows/console_keys.h"

namespace quendal {

namespace {

const Text RedrawKey = "\x0c";  // Ctrl-L
const Text EscapeKey = "\x1b";
const Text NulKey{'\0', '\3'};  // what the decoder makes of a NUL byte

std::int64_t MonotonicUs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<std::int64_t>(static_cast<double>(now.QuadPart) * 1e6 /
                                   static_cast<double>(frequency.QuadPart));
}

void SleepUs(std::int64_t us) {
  if (us > 0) ::Sleep(static_cast<DWORD>((us + 999) / 1000));
}

double SecondsSinceMidnight() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return t.wHour * 3600.0 + t.wMinute * 60.0 + std::min<int>(t.wSecond, 59) +
         t.wMilliseconds / 1000.0;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// Columns and rows of the console's window; nothing when it has none.
std::optional<std::pair<int, int>> WindowSize(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return std::make_pair(columns, rows);
}

// What is restored on every end: set up once the console is taken, read by the handler
// of the console's events on a thread of the system's.
struct Restore {
  std::mutex guard;
  bool active = false;
  HANDLE input = INVALID_HANDLE_VALUE, output = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0, outputMode = 0;
  bool haveInputMode = false;
  UINT inputCodePage = 0, outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attributes = 0x07;
  SMALL_RECT window{};
  int handBackRow = -1;  // window row (0-based) where the cursor goes, rows below cleared
};
Restore restore;

// Blanks in the attributes given, from a window row to the window's end.
void ClearBelow(HANDLE output, const SMALL_RECT& window, int row, WORD attributes) {
  const int width = window.Right - window.Left + 1;
  for (int r = window.Top + row; r <= window.Bottom; ++r) {
    DWORD n;
    const COORD at{window.Left, static_cast<SHORT>(r)};
    ::FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(width), at, &n);
    ::FillConsoleOutputAttribute(output, attributes, static_cast<DWORD>(width), at, &n);
  }
}

void RestoreConsoleLocked() {
  if (!restore.active) return;
  restore.active = false;
  if (restore.handBackRow >= 0) {
    ClearBelow(restore.output, restore.window, restore.handBackRow, restore.attributes);
    ::SetConsoleCursorPosition(
        restore.output,
        COORD{restore.window.Left, static_cast<SHORT>(restore.window.Top + restore.handBackRow)});
  }
  ::SetConsoleTextAttribute(restore.output, restore.attributes);
  ::SetConsoleCursorInfo(restore.output, &restore.cursor);
  ::SetConsoleMode(restore.output, restore.outputMode);
  if (restore.haveInputMode) ::SetConsoleMode(restore.input, restore.inputMode);
  ::SetConsoleOutputCP(restore.outputCodePage);
  ::SetConsoleCP(restore.inputCodePage);
}

// Ctrl-Break, the closing of the window, logging off: the console is handed back, then
// the system's handler ends the program. Ctrl-C is a key while the dialogue runs.
// Ctrl-C that a console gives as an event all the same (wine's), to be taken as the key.
std::atomic<bool> ctrlCEvent{false};

BOOL WINAPI HandBackOnEvent(DWORD event) {
  if (event == CTRL_C_EVENT) {
    ctrlCEvent = true;
    return TRUE;
  }
  const std::lock_guard<std::mutex> lock(restore.guard);
  RestoreConsoleLocked();
  return FALSE;
}

struct Channels {
  HANDLE input = INVALID_HANDLE_VALUE;
  bool inputConsole = false;
  HANDLE draw = INVALID_HANDLE_VALUE;  // the console drawn on
  bool drawConsole = false;
  bool drawIsOutput = false;
  int rows = ScreenRows;
  Palette palette = Palette::Sixteen;
};

class ConsoleTerminal {
 public:
  explicit ConsoleTerminal(const Channels& channels)
      : channels_(channels), rows_(std::min(channels.rows, ScreenRows)) {
    if (!channels_.drawConsole) return;
    const std::lock_guard<std::mutex> lock(restore.guard);
    restore.input = channels_.input;
    restore.output = channels_.draw;
    ::GetConsoleMode(channels_.draw, &restore.outputMode);
    restore.haveInputMode =
        channels_.inputConsole && ::GetConsoleMode(channels_.input, &restore.inputMode);
    restore.inputCodePage = ::GetConsoleCP();
    restore.outputCodePage = ::GetConsoleOutputCP();
    ::GetConsoleCursorInfo(channels_.draw, &restore.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(channels_.draw, &info)) {
      restore.attributes = info.wAttributes;
      restore.window = info.srWindow;
    }
    restore.handBackRow = -1;
    restore.active = true;
    ::SetConsoleCtrlHandler(HandBackOnEvent, TRUE);
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    // Keys one at a time, no echo, Ctrl-C as a key, size changes as events.
    if (restore.haveInputMode) ::SetConsoleMode(channels_.input, ENABLE_WINDOW_INPUT);
    CONSOLE_CURSOR_INFO hidden = restore.cursor;
    hidden.bVisible = FALSE;
    ::SetConsoleCursorInfo(channels_.draw, &hidden);
    size_ = WindowSize(channels_.draw);
  }
  ~ConsoleTerminal() {
    if (!ended_) HandBack(AbandonRow());
  }
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  void Attach(const Screen& screen) { screen_ = &screen; }
  bool InputIsConsole() const { return channels_.inputConsole; }
  bool Paused() const { return tooSmall_; }
  HANDLE Input() const { return channels_.input; }

  void Refresh() {
    if (!channels_.drawConsole) return;
    const auto size = WindowSize(channels_.draw);
    if (size && size != size_) {
      size_ = size;
      CheckSize();
    }
    if (!screen_ || tooSmall_) return;
    Draw();
  }
  void Redraw() {
    drawn_ = false;
    if (tooSmall_) CheckSize();
  }
  void Ring() {
    Refresh();
    if (channels_.drawConsole) ::MessageBeep(0xFFFFFFFF);
  }
  // The final frame left standing: the blank rows below the last non-blank one cleared in
  // the console's own colours, the cursor at the screen's output position.
  void End() {
    if (ended_) return;
    Refresh();
    int row = -1;
    if (channels_.drawConsole && screen_ && !tooSmall_) {
      row = screen_->Row();
      if (screen_->Column() > ScreenColumns) ++row;
      row = std::min(row, rows_) - 1;
      const int last = LastShownRow();
      if (last > row) row = last;
      const std::lock_guard<std::mutex> lock(restore.guard);
      ClearBelow(channels_.draw, Window(), last, restore.attributes);
      const int column =
          screen_->Column() > ScreenColumns || screen_->Row() - 1 < row ? 0 : screen_->Column() - 1;
      restore.handBackRow = -1;
      ::SetConsoleCursorPosition(channels_.draw, COORD{static_cast<SHORT>(Window().Left + column),
                                                       static_cast<SHORT>(Window().Top + row)});
      row = -1;
    } else if (tooSmall_ && screen_) {
      // Under the notice, the line that ends the run (the abort message).
      WriteLast();
    }
    HandBack(row);
  }

 private:
  SMALL_RECT Window() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(channels_.draw, &info)) return info.srWindow;
    return restore.window;
  }

  // 0-based index past the last non-blank row drawn: where a line of the shell follows.
  int LastShownRow() const {
    int last = 0;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= ScreenColumns; ++c)
        if (!(drawnCells_[r - 1][c - 1] == ConsoleCell{u' ', 0x07})) {
          last = r;
          break;
        }
    return last;
  }
  int AbandonRow() const { return drawnOnce_ ? LastShownRow() : -1; }

  void Draw() {
    const SMALL_RECT window = Window();
    for (int r = 1; r <= rows_; ++r) {
      std::array<ConsoleCell, ScreenColumns> row;
      for (int c = 1; c <= ScreenColumns; ++c)
        row[c - 1] = ConsoleCellOf(screen_->At(r, c), channels_.palette);
      if (drawn_ && row == drawnCells_[r - 1]) continue;
      CHAR_INFO cells[ScreenColumns];
      for (int c = 0; c < ScreenColumns; ++c) {
        cells[c].Char.UnicodeChar = static_cast<WCHAR>(row[c].character);
        cells[c].Attributes = row[c].attributes;
      }
      SMALL_RECT target{window.Left, static_cast<SHORT>(window.Top + r - 1),
                        static_cast<SHORT>(window.Left + ScreenColumns - 1),
                        static_cast<SHORT>(window.Top + r - 1)};
      ::WriteConsoleOutputW(channels_.draw, cells, COORD{ScreenColumns, 1}, COORD{0, 0}, &target);
      drawnCells_[r - 1] = row;
    }
    if (!drawn_ && rows_ < window.Bottom - window.Top + 1) {
      const std::lock_guard<std::mutex> lock(restore.guard);
      ClearBelow(channels_.draw, window, rows_, restore.attributes);
    }
    drawn_ = drawnOnce_ = true;
    const std::lock_guard<std::mutex> lock(restore.guard);
    restore.handBackRow = LastShownRow();
    restore.window = window;
  }

  void CheckSize() {
    if (!size_) return;
    const auto [columns, rows] = *size_;
    drawn_ = false;
    if (columns < MinimumColumns || rows < MinimumRows) {
      tooSmall_ = true;
      Notice(" quendal-cfg: enlarge the console to at least 80x24 to go on (it is " +
             std::to_string(columns) + "x" + std::to_string(rows) + "), or press Esc to quit");
      return;
    }
    tooSmall_ = false;
    rows_ = std::min(rows, ScreenRows);
  }

  // Text on an emptied console in its own colours, wrapped by the console.
  void Notice(const std::string& text) {
    const SMALL_RECT window = Window();
    const std::lock_guard<std::mutex> lock(restore.guard);
    ClearBelow(channels_.draw, window, 0, restore.attributes);
    ::SetConsoleCursorPosition(channels_.draw, COORD{window.Left, window.Top});
    const std::wstring wide = win32::Wide(text);
    DWORD n;
    ::WriteConsoleW(channels_.draw, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr);
    restore.handBackRow = -1;
  }

  void WriteLast() {
    const std::string text = PlainScreenText(*screen_);
    if (text.empty()) return;
    const auto previous = text.rfind('\n', text.size() - 2);
    const std::wstring wide =
        win32::Wide("\r\n" + text.substr(previous == std::string::npos ? 0 : previous + 1));
    DWORD n;
    ::WriteConsoleW(channels_.draw, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr);
  }

  void HandBack(int row) {
    ended_ = true;
    if (!channels_.drawConsole) return;
    {
      const std::lock_guard<std::mutex> lock(restore.guard);
      restore.handBackRow = row;
      RestoreConsoleLocked();
    }
    ::SetConsoleCtrlHandler(HandBackOnEvent, FALSE);
  }

  Channels channels_;
  const Screen* screen_ = nullptr;
  int rows_;
  std::optional<std::pair<int, int>> size_;
  std::array<std::array<ConsoleCell, ScreenColumns>, ScreenRows> drawnCells_{};
  bool drawn_ = false;      // drawnCells_ is what the console shows
  bool drawnOnce_ = false;  // a frame was drawn
  bool tooSmall_ = false;
  bool ended_ = false;
};

class ConsoleClock : public Clock {
 public:
  explicit ConsoleClock(ConsoleTerminal& terminal) : terminal_(terminal) {}
  std::uint32_t TicksSinceMidnight() override {
    const auto ticks = static_cast<std::uint32_t>(SecondsSinceMidnight() * TicksPerSecond);
    return std::min(ticks, TicksPerDay - 1);
  }
  void Pause(double seconds) override {
    terminal_.Refresh();
    SleepUs(static_cast<std::int64_t>(seconds * 1e6));
  }
  std::int64_t UsUntilNextTick() const {
    const double now = SecondsSinceMidnight();
    const double next = (std::floor(now * TicksPerSecond) + 1) / TicksPerSecond;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil((next - now) * 1e6)) + 1, 1,
                                    60'000);
  }

 private:
  ConsoleTerminal& terminal_;
};

// Keys from the console's input records, or bytes of redirected input decoded as on a
// terminal. A poll that finds no key waits until the clock next ticks or input arrives.
class ConsoleKeyboard : public Keyboard {
 public:
  ConsoleKeyboard(int fd, std::int64_t escapeDelayMs, ConsoleTerminal& terminal,
                  ConsoleClock& clock)
      : fd_(fd), decoder_(true, escapeDelayMs), terminal_(terminal), clock_(clock) {}

  Text PollKey() override {
    terminal_.Refresh();
    std::optional<Text> key = Take(0);
    if (!key && !ended_ && idle_) key = Take(clock_.UsUntilNextTick());
    idle_ = !key;
    if (!key) {
      if (!ended_) return "";
      answeredEnd_ = true;
      return EscapeKey;
    }
    if (*key == RedrawKey) {
      terminal_.Redraw();
      return "";
    }
    if (terminal_.Paused() && *key != EscapeKey) return "";
    return *key;
  }
  void Flush() override {
    decoder_.Reset();
    keys_.clear();
    if (terminal_.InputIsConsole()) ::FlushConsoleInputBuffer(terminal_.Input());
  }
  bool FromScript() const override { return !terminal_.InputIsConsole(); }
  bool AnsweredEndOfInput() const { return answeredEnd_; }

 private:
  std::optional<Text> Take(std::int64_t waitUs) {
    return terminal_.InputIsConsole() ? TakeRecord(waitUs) : TakeBytes(waitUs);
  }

  std::optional<Text> NextKey() {
    if (keys_.empty()) return std::nullopt;
    Text key = keys_.front();
    keys_.erase(keys_.begin());
    return key;
  }

  std::optional<Text> TakeRecord(std::int64_t waitUs) {
    if (ctrlCEvent.exchange(false)) keys_.push_back(EscapeKey);
    if (auto key = NextKey()) return key;
    const HANDLE input = terminal_.Input();
    if (::WaitForSingleObject(input, static_cast<DWORD>((waitUs + 999) / 1000)) != WAIT_OBJECT_0)
      return std::nullopt;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, records, 64, &count)) {
      ended_ = true;  // the console is gone
      return std::nullopt;
    }
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) terminal_.Refresh();
      if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
      ConsoleKeyRecord record;
      record.character = k.uChar.UnicodeChar;
      record.virtualKey = k.wVirtualKeyCode;
      record.scanCode = k.wVirtualScanCode;
      record.shift = k.dwControlKeyState & SHIFT_PRESSED;
      record.ctrl = k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
      record.alt = k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
      if (const auto key = KeyOfRecord(record))
        for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n) keys_.push_back(*key);
    }
    return NextKey();
  }

  std::optional<Text> TakeBytes(std::int64_t waitUs) {
    const auto next = [this]() -> std::optional<Text> {
      std::optional<Text> key = decoder_.Next(MonotonicUs() / 1000);
      if (key && *key == NulKey) {
        decoder_.Reset();  // binary input, not keys: the keys end here
        ended_ = true;
        return std::nullopt;
      }
      return key;
    };
    if (auto key = next()) return key;
    if (ended_) return std::nullopt;
    if (const auto deadline = decoder_.Deadline())
      waitUs = std::clamp<std::int64_t>(*deadline * 1000 - MonotonicUs(), 0, waitUs);
    // A pipe is read only when it holds bytes, so that the wait keeps its limit.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    if (::GetFileType(handle) == FILE_TYPE_PIPE) {
      DWORD available = 0;
      const std::int64_t until = MonotonicUs() + waitUs;
      bool peeked = true;
      for (;;) {
        // A pipe that cannot be looked into (wine's over a Unix pipe) is read as it comes.
        if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
          peeked = false;
          break;
        }
        if (available > 0 || MonotonicUs() >= until) break;
        SleepUs(std::min<std::int64_t>(until - MonotonicUs(), 5'000));
      }
      if (peeked && available == 0) return next();
    }
    char bytes[4096];
    const ssize_t n = ReadSome(fd_, bytes, sizeof bytes);
    if (n > 0)
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), MonotonicUs() / 1000);
    else
      EndInput();
    return next();
  }

  void EndInput() {
    ended_ = true;
    decoder_.EndOfInput();
  }

  int fd_;
  KeyDecoder decoder_;
  ConsoleTerminal& terminal_;
  ConsoleClock& clock_;
  std::vector<Text> keys_;
  bool ended_ = false;
  bool answeredEnd_ = false;
  bool idle_ = false;
};

// The tones through Beep(frequency, duration) on a thread of their own, so that the screen
// never waits for them; a further tone, or the bell, waits until the one sounding has ended.
class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(ConsoleTerminal& terminal) : terminal_(terminal) {}
  void Beep() override {
    WaitForTone();
    terminal_.Ring();
  }
  void PlayTone(int hz, double ticks) override {
    WaitForTone();
    const auto lengthUs = static_cast<std::int64_t>(std::llround(ticks * 1e6 / TicksPerSecond));
    toneEndUs_ = MonotonicUs() + lengthUs;
    if (hz == 0 || lengthUs == 0) return;
    terminal_.Refresh();
    const auto ms = static_cast<DWORD>(std::max<std::int64_t>(lengthUs / 1000, 1));
    // Beep takes 37 to 32767 Hz, the range PlayTone is given.
    std::thread([hz, ms] { ::Beep(static_cast<DWORD>(hz), ms); }).detach();
  }
  void Silence() override { toneEndUs_ = MonotonicUs(); }

 private:
  void WaitForTone() {
    const std::int64_t now = MonotonicUs();
    if (now < toneEndUs_) SleepUs(toneEndUs_ - now);
  }
  ConsoleTerminal& terminal_;
  std::int64_t toneEndUs_ = 0;
};

class NoSpeaker : public Speaker {
 public:
  void Beep() override {}
  void PlayTone(int, double) override {}
  void Silence() override {}
};

HANDLE HandleOfFd(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The console opened to draw on when standard output is redirected, closed with the run.
struct OpenedConsole {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OpenedConsole() = default;
  OpenedConsole(const OpenedConsole&) = delete;
  OpenedConsole& operator=(const OpenedConsole&) = delete;
  ~OpenedConsole() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

std::optional<Channels> FindChannels(const TerminalSetup& setup, OpenedConsole& opened,
                                     std::string& refusal) {
  Channels channels;
  channels.input = HandleOfFd(setup.inputFd);
  channels.inputConsole = IsConsole(channels.input);
  channels.draw = HandleOfFd(setup.outputFd);
  channels.drawConsole = IsConsole(channels.draw);
  channels.drawIsOutput = channels.drawConsole;
  if (!channels.drawConsole && channels.inputConsole) {
    opened.handle =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (!IsConsole(opened.handle)) {
      refusal =
          "standard output is redirected and the console cannot be opened to show the "
          "dialogue; pipe the keys in as well";
      return std::nullopt;
    }
    channels.draw = opened.handle;
    channels.drawConsole = true;
  }
  if (!channels.drawConsole) return channels;

  if (const auto size = WindowSize(channels.draw)) {
    const auto [columns, rows] = *size;
    if (columns < MinimumColumns || rows < MinimumRows) {
      refusal = "the console has " + std::to_string(columns) + " columns and " +
                std::to_string(rows) + " rows; the screen needs at least 80 columns and 24 rows";
      return std::nullopt;
    }
    channels.rows = rows;
  }
  channels.palette = setup.noColor ? Palette::None : Palette::Sixteen;
  return channels;
}

// The run itself on the channels found.
void RunOnChannels(const TerminalSetup& setup, const Channels& channels,
                   const std::function<void(Console&)>& body, RunOutcome& outcome) {
  const bool outputConsole = channels.drawConsole && channels.drawIsOutput;
  outcome.messagesShown = channels.inputConsole && outputConsole;
  ConsoleTerminal terminal(channels);
  RunCatching(outcome, [&] {
    ConsoleClock clock(terminal);
    ConsoleSpeaker tones(terminal);
    NoSpeaker none;
    Speaker& speaker = channels.drawConsole ? static_cast<Speaker&>(tones) : none;
    ConsoleKeyboard keyboard(setup.inputFd, setup.escapeDelayMs, terminal, clock);
    Console console(keyboard, clock, speaker, setup.directoryFd,
                    terminal.InputIsConsole() && channels.drawConsole);
    const int code = RunDialogue(terminal, keyboard, console, body, outcome.messages);
    if (!outputConsole) {
      const std::string text = PlainScreenText(console.screen);
      if (const int error = WriteFully(setup.outputFd, text.data(), text.size()))
        outcome.messages.push_back("cannot write the screen: " + SystemErrorText(error));
    }
    return code;
  });
}

}  // namespace

// The console's output code page is set to UTF-8 for the run.
bool TerminalTakesUtf8() {
  return true;
}

int RunInTerminal(const TerminalSetup& setup, const std::function<void(Console&)>& body) {
  OpenedConsole opened;
  RunOutcome outcome;
  if (const auto channels = FindChannels(setup, opened, outcome.refusal))
    RunOnChannels(setup, *channels, body, outcome);
  return EndOfRun(setup, outcome);
}

}  // namespace quendal
