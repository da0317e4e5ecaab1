// The host's console on Windows: the console API, the control handler and the
// standard handles. The terminal drawing is TerminalScreen's, the transcript
// Transcript's, the decoding of piped keys KeyDecoder's.
//
// Choices made here:
// - Terminal sequences are used only when the console acts on them: after
//   switching on virtual-terminal processing, ESC 7 (save the cursor) is
//   written at column 1 of the cursor's row; a console that moved its cursor
//   has shown the two characters instead, which are put back, and the console
//   API draws from then on.
// - The console API draws into the window as found at start (its top row is
//   row 1) and keeps a copy of every cell the program has written, so that a
//   window-size event can draw them again.
// - Bell tones: Beep(800, 247) on a thread of their own, timed by ToneQueue
//   (one after another, a burst cut short); finishTones waits for the last,
//   or for a break request, which silences the rest. A transcript plays no
//   tones.
// - The input the console and the output not (portico.exe > log): the screen
//   is drawn on the console (CONOUT$) as when nothing is redirected, and the
//   output receives the transcript.
// - Piped input is looked at with PeekNamedPipe, so that the wait for a key
//   can end on a break; a file or device is read directly.

#include "hosts/windows/windows_host_terminal.hpp"

#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "textio/cp437.hpp"
#include "textio/key_decoder.hpp"
#include "textio/terminal_output.hpp"
#include "textio/tone_queue.hpp"
#include "textio/transcript.hpp"

namespace portico {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRows = TerminalScreen::kRows;
constexpr int kWindowRows = TerminalScreen::kWindowRows;
constexpr WORD kAttribute = 7;  // light grey on black
constexpr DWORD kToneHz = 800;
constexpr auto kToneLength = std::chrono::duration_cast<milliseconds>(ToneQueue::kToneLength);
constexpr DWORD kCloseWaitMs = 4000;  // the system ends the process after about 5 s

// ---- What the control handler shares with the host (one host at a time).

std::atomic<bool> gBreak{false};
HANDLE gWake = nullptr;      // set with gBreak: ends a wait for a key
HANDLE gRestored = nullptr;  // set once the host has been restored

// What an unhandled exception gives back on its way out.
struct FoundConsole {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  bool inputConsole = false;
  bool outputConsole = false;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
};
FoundConsole gFound;
std::atomic<bool> gTakenOver{false};
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;

void giveBackConsole() {
  if (!gTakenOver.exchange(false)) return;
  if (gFound.inputConsole) SetConsoleMode(gFound.input, gFound.inputMode);
  if (gFound.outputConsole) {
    SetConsoleMode(gFound.output, gFound.outputMode);
    if (gFound.outputCodePage != 0) SetConsoleOutputCP(gFound.outputCodePage);
  }
  if (gFound.inputCodePage != 0) SetConsoleCP(gFound.inputCodePage);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  giveBackConsole();
  return gPreviousFilter != nullptr ? gPreviousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

bool isConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool isModifierKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// Tones played on a thread of their own, as ToneQueue times them: Beep waits
// until its tone has ended.
class TonePlayer {
 public:
  ~TonePlayer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void queue() {
    {
      std::lock_guard lock(mutex_);
      if (!tones_.add(Clock::now())) return;  // too many waiting: dropped
      if (!thread_.joinable()) thread_ = std::thread([this] { play(); });
    }
    changed_.notify_all();
  }

  // Waits until the last tone has ended; a break request silences the rest.
  void finish() {
    for (;;) {
      const auto now = Clock::now();
      Clock::time_point end;
      {
        std::lock_guard lock(mutex_);
        if (gBreak) {
          tones_.silence(now);
          return;
        }
        end = tones_.end();
      }
      if (end <= now) return;
      const auto left = std::chrono::ceil<milliseconds>(end - now).count();
      WaitForSingleObject(gWake, static_cast<DWORD>(left));
    }
  }

 private:
  void play() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto next = tones_.nextStart();
      if (!next) {
        changed_.wait(lock);
        continue;
      }
      if (Clock::now() < *next) {
        changed_.wait_until(lock, *next);
        continue;
      }
      const int due = tones_.takeDue(Clock::now());
      lock.unlock();
      for (int i = 0; i < due; ++i) Beep(kToneHz, static_cast<DWORD>(kToneLength.count()));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  ToneQueue tones_;
  bool stopping_ = false;
  std::thread thread_;
};

// The screen drawn with the console API into the window as found at start. A
// copy of every cell written is kept; what the program has not written (what
// was in the window at start) is left alone.
class ConsoleApiScreen {
 public:
  ConsoleApiScreen(HANDLE output, int width, SHORT left, SHORT top)
      : output_(output),
        width_(width),
        left_(left),
        top_(top),
        cells_(static_cast<std::size_t>(kRows * width), ' '),
        known_(cells_.size(), false),
        dirty_(cells_.size(), false) {}

  void cellWritten(int row, int column, std::uint8_t byte) {
    if (row < 1 || row > kRows || column < 1 || column > width_) return;
    const std::size_t i = index(row, column);
    cells_[i] = byte;
    known_[i] = true;
    dirty_[i] = true;
  }

  void windowScrolled() {
    draw();
    const SMALL_RECT window{left_, top_, static_cast<SHORT>(left_ + width_ - 1),
                            static_cast<SHORT>(top_ + kWindowRows - 1)};
    const SMALL_RECT below{left_, static_cast<SHORT>(top_ + 1), window.Right, window.Bottom};
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = kAttribute;
    ScrollConsoleScreenBufferW(output_, &below, &window, COORD{left_, top_}, &blank);
    scrollWindowCells(cells_, width_, static_cast<std::uint8_t>(' '));
    scrollWindowCells(known_, width_, true);
  }

  void screenCleared() {
    // The whole buffer from the window's top down, as a terminal is cleared
    // from its first row to its end.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    DWORD length = static_cast<DWORD>(kRows * width_);
    if (GetConsoleScreenBufferInfo(output_, &info) && info.dwSize.Y > top_) {
      length = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y - top_);
    }
    DWORD done = 0;
    const COORD from{0, top_};
    FillConsoleOutputCharacterW(output_, L' ', length, from, &done);
    FillConsoleOutputAttribute(output_, kAttribute, length, from, &done);
    std::fill(cells_.begin(), cells_.end(), static_cast<std::uint8_t>(' '));
    std::fill(known_.begin(), known_.end(), true);
    std::fill(dirty_.begin(), dirty_.end(), false);
  }

  void present(CursorPosition cursor, bool visible) {
    draw();
    SetConsoleCursorPosition(output_, at(cursor.row, cursor.column));
    showCursor(visible);
  }

  void showCursor(bool visible) {
    if (cursorShown_ == static_cast<int>(visible)) return;
    CONSOLE_CURSOR_INFO info{};
    if (!GetConsoleCursorInfo(output_, &info)) return;
    info.bVisible = visible ? TRUE : FALSE;
    SetConsoleCursorInfo(output_, &info);
    cursorShown_ = static_cast<int>(visible);
  }

  // The window may have moved in its buffer: every cell written is drawn again.
  void redrawAll(SHORT left, SHORT top) {
    left_ = left;
    top_ = top;
    dirty_ = known_;
    draw();
  }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * width_ + (column - 1));
  }
  COORD at(int row, int column) const {
    return COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)};
  }

  // Every run of changed cells with one call for its characters and one for
  // its attribute.
  void draw() {
    std::wstring run;
    for (int row = 1; row <= kRows; ++row) {
      int column = 1;
      while (column <= width_) {
        if (!dirty_[index(row, column)]) {
          ++column;
          continue;
        }
        const int first = column;
        run.clear();
        for (; column <= width_ && dirty_[index(row, column)]; ++column) {
          run += static_cast<wchar_t>(cp437CodePoint(cells_[index(row, column)]));
          dirty_[index(row, column)] = false;
        }
        DWORD done = 0;
        WriteConsoleOutputCharacterW(output_, run.data(), static_cast<DWORD>(run.size()),
                                     at(row, first), &done);
        FillConsoleOutputAttribute(output_, kAttribute, static_cast<DWORD>(run.size()),
                                   at(row, first), &done);
      }
    }
  }

  HANDLE output_;
  int width_;
  SHORT left_;
  SHORT top_;
  std::vector<std::uint8_t> cells_;
  std::vector<bool> known_;  // written by the program (or cleared)
  std::vector<bool> dirty_;  // written since last drawn
  int cursorShown_ = -1;
};

// Whether the console acts on terminal sequences: ESC 7 (save the cursor)
// leaves the cursor where it was. Where the console shows the two characters
// instead, what they covered is put back.
bool actsOnTerminalSequences(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(output, &before)) return false;
  const COORD lineStart{0, before.dwCursorPosition.Y};
  CHAR_INFO saved[2]{};
  SMALL_RECT region{0, lineStart.Y, 1, lineStart.Y};
  const bool haveSaved = ReadConsoleOutputW(output, saved, COORD{2, 1}, COORD{0, 0}, &region) != 0;
  SetConsoleCursorPosition(output, lineStart);
  DWORD done = 0;
  WriteConsoleW(output, L"\x1b" L"7", 2, &done, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  const bool acted = GetConsoleScreenBufferInfo(output, &after) &&
                     after.dwCursorPosition.X == lineStart.X &&
                     after.dwCursorPosition.Y == lineStart.Y;
  if (!acted && haveSaved) {
    region = SMALL_RECT{0, lineStart.Y, 1, lineStart.Y};
    WriteConsoleOutputW(output, saved, COORD{2, 1}, COORD{0, 0}, &region);
  }
  SetConsoleCursorPosition(output, before.dwCursorPosition);
  return acted;
}

class WindowsHost final : public HostTerminal {
 public:
  WindowsHost(HANDLE input, HANDLE output, ConsoleDrawing drawing);
  ~WindowsHost() override { restore(); }

  // ScreenHost
  int width() const override { return width_; }
  CursorPosition cursorAtStart() const override { return start_; }
  void cellWritten(int row, int column, std::uint8_t byte) override;
  void lineStarted() override;
  void windowScrolled() override;
  void screenCleared() override;
  void toneQueued() override;
  void present(CursorPosition cursor, bool cursorVisible) override;
  void finishTones() override;

  // KeyboardHost
  bool takeBreakRequest() override;
  void discardTypeAhead() override;
  std::optional<Key> nextKey(milliseconds wait) override;

  void restore() override;
  void holdWindowAtEnd() override;

 private:
  void takeOverOutput(ConsoleDrawing drawing);
  void readConsoleEvents();
  void readPipedInput(DWORD timeoutMs);
  void redraw();
  void write(std::string& bytes) { writeTo(output_, bytes, outputBroken_); }
  void writeScreen(std::string& bytes) { writeTo(screen_, bytes, screenBroken_); }
  void writeTo(HANDLE handle, std::string& bytes, bool& broken);

  HANDLE input_;
  HANDLE output_;
  HANDLE screen_ = nullptr;       // the console drawn on: the output, or CONOUT$
  HANDLE ownedScreen_ = nullptr;  // CONOUT$ opened for it, closed at the end
  bool inputConsole_ = false;
  bool outputConsole_ = false;
  bool screenConsole_ = false;
  bool inputPipe_ = false;
  bool restored_ = false;
  bool outputBroken_ = false;
  bool screenBroken_ = false;
  bool inputEnded_ = false;

  int width_ = 80;
  CursorPosition start_{kRows, 1};
  std::optional<TerminalScreen> terminal_;   // terminal sequences
  std::optional<ConsoleApiScreen> console_;  // the console API
  CursorPosition lastCursor_{1, 1};
  bool lastVisible_ = false;
  Transcript transcript_;
  TonePlayer tones_;

  std::deque<Key> keys_;  // translated console keys not yet read
  wchar_t pendingSurrogate_ = 0;
  KeyDecoder decoder_{KeyDecoder::Source::Pipe};
};

WindowsHost::WindowsHost(HANDLE input, HANDLE output, ConsoleDrawing drawing)
    : input_(input), output_(output) {
  gBreak = false;
  if (gWake == nullptr) gWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (gRestored == nullptr) gRestored = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(gWake);
  ResetEvent(gRestored);

  gFound = FoundConsole{};
  gFound.input = input;
  gFound.output = output;
  inputConsole_ = isConsole(input, gFound.inputMode);
  outputConsole_ = isConsole(output, gFound.outputMode);
  if (outputConsole_) {
    screen_ = output;
  } else if (inputConsole_) {
    // The output redirected: the screen goes to the console of the keyboard.
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (isConsole(console, gFound.outputMode)) {
      screen_ = ownedScreen_ = console;
      gFound.output = console;
    } else if (console != INVALID_HANDLE_VALUE) {
      CloseHandle(console);
    }
  }
  screenConsole_ = screen_ != nullptr;
  gFound.inputConsole = inputConsole_;
  gFound.outputConsole = screenConsole_;
  if (inputConsole_ || outputConsole_) {
    gFound.inputCodePage = GetConsoleCP();
    gFound.outputCodePage = GetConsoleOutputCP();
  }
  inputPipe_ = !inputConsole_ && input != nullptr && input != INVALID_HANDLE_VALUE &&
               GetFileType(input) == FILE_TYPE_PIPE;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) inputEnded_ = true;
  if (output == nullptr || output == INVALID_HANDLE_VALUE) outputBroken_ = true;
  gTakenOver = true;
  gPreviousFilter = SetUnhandledExceptionFilter(&onUnhandledException);
  SetConsoleCtrlHandler(&onConsoleControl, TRUE);

  if (inputConsole_) {
    // Key events as they come, no echo; Ctrl+C reaches the control handler;
    // window-size events are read as well.
    DWORD mode = gFound.inputMode;
    mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
    mode |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    SetConsoleMode(input_, mode);
    // Looking at the input once makes a console that reads a terminal take
    // the terminal's input over now rather than at the first wait for a key,
    // so that keys typed ahead are neither echoed nor lost.
    INPUT_RECORD first{};
    DWORD n = 0;
    PeekConsoleInputW(input_, &first, 1, &n);
  }
  if (screenConsole_) takeOverOutput(drawing);
}

void WindowsHost::takeOverOutput(ConsoleDrawing drawing) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen_, &info)) {
    screenConsole_ = false;
    outputConsole_ = false;
    return;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  width_ = columns < 80 ? 40 : 80;
  start_ = CursorPosition{std::clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1, 1, kRows),
                          std::clamp(info.dwCursorPosition.X - info.srWindow.Left + 1, 1, width_)};
  lastCursor_ = start_;

  bool sequences = false;
  if (drawing == ConsoleDrawing::Automatic &&
      SetConsoleMode(screen_, gFound.outputMode | ENABLE_PROCESSED_OUTPUT |
                                  ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    sequences = actsOnTerminalSequences(screen_) && SetConsoleOutputCP(CP_UTF8);
    if (!sequences) SetConsoleMode(screen_, gFound.outputMode);
  }
  if (sequences) {
    terminal_.emplace(width_, rows, columns);
    terminal_->start(start_);
    writeScreen(terminal_->output());
  } else {
    console_.emplace(screen_, width_, info.srWindow.Left, info.srWindow.Top);
    console_->showCursor(false);
  }
}

void WindowsHost::writeTo(HANDLE handle, std::string& bytes, bool& broken) {
  if (restored_ || broken || bytes.empty()) {
    bytes.clear();
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
    if (!WriteFile(handle, bytes.data() + done, count, &written, nullptr) || written == 0) {
      broken = true;  // the output is gone; the run goes on without it
      break;
    }
    done += written;
  }
  bytes.clear();
}

void WindowsHost::cellWritten(int row, int column, std::uint8_t byte) {
  if (terminal_) {
    terminal_->cellWritten(row, column, byte);
  } else if (console_) {
    console_->cellWritten(row, column, byte);
  }
  if (!outputConsole_) transcript_.cellWritten(byte);
}

void WindowsHost::lineStarted() {
  if (!outputConsole_) transcript_.lineStarted();
}

void WindowsHost::windowScrolled() {
  if (restored_) return;
  if (terminal_) terminal_->windowScrolled();
  if (console_) console_->windowScrolled();
}

void WindowsHost::screenCleared() {
  if (restored_) return;
  if (terminal_) terminal_->screenCleared();
  if (console_) console_->screenCleared();
}

void WindowsHost::toneQueued() {
  if (screenConsole_) tones_.queue();
}

void WindowsHost::present(CursorPosition cursor, bool cursorVisible) {
  if (restored_) return;
  lastCursor_ = cursor;
  lastVisible_ = cursorVisible;
  if (terminal_) {
    terminal_->present(cursor, cursorVisible);
    writeScreen(terminal_->output());
  } else if (console_) {
    console_->present(cursor, cursorVisible);
  }
  if (!outputConsole_) write(transcript_.output());
}

void WindowsHost::finishTones() {
  tones_.finish();
}

void WindowsHost::redraw() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (restored_ || !GetConsoleScreenBufferInfo(screen_, &info)) return;
  if (terminal_) {
    terminal_->setTerminalSize(info.srWindow.Bottom - info.srWindow.Top + 1,
                               info.srWindow.Right - info.srWindow.Left + 1);
  }
  if (console_) console_->redrawAll(info.srWindow.Left, info.srWindow.Top);
  present(lastCursor_, lastVisible_);
}

bool WindowsHost::takeBreakRequest() {
  if (gBreak.exchange(false)) {
    ResetEvent(gWake);
    return true;
  }
  return inputEnded_ && keys_.empty() && !decoder_.holdsBytes();
}

void WindowsHost::discardTypeAhead() {
  if (inputConsole_) FlushConsoleInputBuffer(input_);
  keys_.clear();
  pendingSurrogate_ = 0;
  decoder_.clear();
}

void WindowsHost::readConsoleEvents() {
  INPUT_RECORD records[64];
  DWORD count = 0;
  DWORD available = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &available) || available == 0) return;
  if (!ReadConsoleInputW(input_, records, std::min<DWORD>(available, 64), &count)) {
    inputEnded_ = true;
    return;
  }
  bool resized = false;
  for (DWORD i = 0; i < count; ++i) {
    if (records[i].EventType == KEY_EVENT) {
      translateKeyEvent(records[i].Event.KeyEvent, pendingSurrogate_, keys_);
    } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
      resized = true;
    }
  }
  if (resized) redraw();
}

void WindowsHost::readPipedInput(DWORD timeoutMs) {
  if (inputPipe_) {
    DWORD available = 0;
    if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        inputEnded_ = true;  // the writer has gone
        decoder_.endOfInput();
        return;
      }
      inputPipe_ = false;  // a pipe that cannot be looked into is read directly
    } else if (available == 0) {
      WaitForSingleObject(gWake, std::min<DWORD>(timeoutMs, 10));
      return;
    }
  }
  char buffer[256];
  DWORD count = 0;
  if (!ReadFile(input_, buffer, sizeof buffer, &count, nullptr) || count == 0) {
    inputEnded_ = true;
    decoder_.endOfInput();
    return;
  }
  decoder_.feed(std::string_view(buffer, count));
}

std::optional<Key> WindowsHost::nextKey(milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (auto key = decoder_.next()) return key;
    if (inputEnded_ || gBreak || restored_) return std::nullopt;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    const auto timeoutMs = static_cast<DWORD>(std::min<long long>(left, 1000 * 1000));
    if (inputConsole_) {
      const HANDLE waitFor[] = {input_, gWake};
      if (WaitForMultipleObjects(2, waitFor, FALSE, timeoutMs) == WAIT_OBJECT_0) {
        readConsoleEvents();
      }
    } else {
      readPipedInput(timeoutMs);
    }
  }
}

void WindowsHost::restore() {
  if (restored_) return;
  if (terminal_) {
    char buffer[kRestoreSequenceMax];
    const CursorPosition at = terminal_->terminalCursor();
    std::string sequence(buffer, formatRestoreSequence(buffer, at.row, at.column));
    writeScreen(terminal_->output());
    writeScreen(sequence);
  } else if (console_) {
    console_->showCursor(true);
  }
  if (!outputConsole_) write(transcript_.output());
  restored_ = true;
  giveBackConsole();
  if (ownedScreen_ != nullptr) CloseHandle(ownedScreen_);
  ownedScreen_ = nullptr;
  SetConsoleCtrlHandler(&onConsoleControl, FALSE);
  SetUnhandledExceptionFilter(gPreviousFilter);
  gPreviousFilter = nullptr;
  gBreak = false;
  SetEvent(gRestored);
}

void WindowsHost::holdWindowAtEnd() {
  DWORD processes[2];
  if (!waitsForKeyAtEnd(inputConsole_, outputConsole_, GetConsoleProcessList(processes, 2))) return;
  // Keys typed ahead during the run do not close the window unseen.
  FlushConsoleInputBuffer(input_);
  // On a line of its own: a new line first unless the cursor starts one.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool lineStart = GetConsoleScreenBufferInfo(output_, &info) && info.dwCursorPosition.X == 0;
  const std::wstring line = std::wstring(lineStart ? L"" : L"\r\n") + kPressAKeyLine;
  DWORD written = 0;
  WriteConsoleW(output_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  // Ctrl+C is one more key here: it does not end the process with a status
  // other than the run's.
  SetConsoleMode(input_, gFound.inputMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input_, &record, 1, &read) && read == 1) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown && !isModifierKey(key.wVirtualKeyCode)) break;
  }
  SetConsoleMode(input_, gFound.inputMode);
}

}  // namespace

bool waitsForKeyAtEnd(bool inputConsole, bool outputConsole, DWORD consoleProcesses) {
  return inputConsole && outputConsole && consoleProcesses == 1;
}

void translateKeyEvent(const KEY_EVENT_RECORD& event, wchar_t& pendingSurrogate,
                       std::deque<Key>& keys) {
  const WORD virtualKey = event.wVirtualKeyCode;
  const wchar_t c = event.uChar.UnicodeChar;
  // Alt and digits of the keypad give their character when Alt is released.
  const bool composed = !event.bKeyDown && virtualKey == VK_MENU && c != 0;
  if (!event.bKeyDown && !composed) return;
  // The keypad digits typed with Alt held make up that character.
  const bool altHeld = (event.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  if (altHeld && virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return;
  std::optional<Key> key;
  if (composed) {
    // taken as a character below
  } else if (virtualKey == VK_RETURN) {
    key = Key::character(13);
  } else if (virtualKey == VK_BACK) {
    key = Key::character(8);
  } else if (virtualKey == VK_ESCAPE) {
    key = Key::character(27);
  } else if (virtualKey == VK_LEFT) {
    key = Key::left();
  } else if (c == 0) {
    if (isModifierKey(virtualKey)) return;
    key = Key::noCharacter();
  }
  if (!key) {
    char32_t codePoint = c;
    if (c >= 0xD800 && c <= 0xDBFF) {
      pendingSurrogate = c;
      return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (pendingSurrogate == 0) return;
      codePoint = 0x10000 + ((static_cast<char32_t>(pendingSurrogate) - 0xD800) << 10) +
                  (static_cast<char32_t>(c) - 0xDC00);
    }
    pendingSurrogate = 0;
    key = keyForCharacter(codePoint);
  }
  const int repeat = composed ? 1 : std::max<int>(1, event.wRepeatCount);
  for (int i = 0; i < repeat; ++i) keys.push_back(*key);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gBreak = true;
      if (gWake != nullptr) SetEvent(gWake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: first the run's end sequence.
      gBreak = true;
      if (gWake != nullptr) SetEvent(gWake);
      if (gRestored != nullptr) WaitForSingleObject(gRestored, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

std::unique_ptr<HostTerminal> takeOverConsoleHost(HANDLE input, HANDLE output,
                                                  ConsoleDrawing drawing) {
  return std::make_unique<WindowsHost>(input, output, drawing);
}

std::unique_ptr<HostTerminal> takeOverHost(int inputFd, int outputFd) {
  return takeOverConsoleHost(reinterpret_cast<HANDLE>(_get_osfhandle(inputFd)),
                             reinterpret_cast<HANDLE>(_get_osfhandle(outputFd)));
}

}  // namespace portico
