// The Windows console host on the console of the test program (the test runner
// gives it one), on pipes, and its key translation alone.

#include "hosts/windows/windows_host_terminal.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace portico {
namespace {

using std::chrono::milliseconds;

// Fields not given stay zero, the scan code among them, so the translation is tested on the
// virtual key, the character, the repeat count and the control keys alone.
KEY_EVENT_RECORD keyEvent(bool down, WORD virtualKey, wchar_t c, WORD repeat = 1,
                          DWORD controlKeys = 0) {
  KEY_EVENT_RECORD e{};
  e.dwControlKeyState = controlKeys;
  e.bKeyDown = down ? TRUE : FALSE;
  e.wRepeatCount = repeat;
  e.wVirtualKeyCode = virtualKey;
  e.uChar.UnicodeChar = c;
  return e;
}

// Each key ends with a space, the last one too, so the expected strings of the tests end in one;
// no keys at all give the empty string.
std::string describe(const std::deque<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    switch (k.kind) {
      case Key::Kind::Character:
        out += "c" + std::to_string(k.code) + " ";
        break;
      case Key::Kind::Left:
        out += "left ";
        break;
      case Key::Kind::NoCharacter:
        out += "none ";
        break;
    }
  }
  return out;
}

// Each case is a run of events fed in order to one translation. The table pins down which of the
// virtual key and the character decides: Esc counts with character 27 or 0, Backspace with 8 or
// 127, while a plain letter goes by its character.
TEST(WindowsKeyEvents, KeysByVirtualKeyAndCharacter) {
  struct Case {
    const char* what;
    std::vector<KEY_EVENT_RECORD> events;
    std::string keys;
  } cases[] = {
      {"Enter", {keyEvent(true, VK_RETURN, L'\r')}, "c13 "},
      {"Esc as Windows gives it", {keyEvent(true, VK_ESCAPE, 27)}, "c27 "},
      {"Esc as Wine gives it", {keyEvent(true, VK_ESCAPE, 0)}, "c27 "},
      {"Backspace", {keyEvent(true, VK_BACK, 8)}, "c8 "},
      {"Backspace with DEL", {keyEvent(true, VK_BACK, 127)}, "c8 "},
      {"Left", {keyEvent(true, VK_LEFT, 0)}, "left "},
      {"a letter, released", {keyEvent(true, 'A', L'a'), keyEvent(false, 'A', L'a')}, "c97 "},
      {"a repeated key", {keyEvent(true, 'X', L'x', 3)}, "c120 c120 c120 "},
      {"an accented letter", {keyEvent(true, 'I', L'\u00ED')}, "c161 "},
      {"a box-drawing character", {keyEvent(true, 0, L'\u2500')}, "c196 "},
      {"a character the code page lacks", {keyEvent(true, 'E', L'\u20AC')}, "c63 "},
      {"an accented capital the code page lacks", {keyEvent(true, 'A', L'\u00C1')}, "c65 "},
      {"an accented capital the code page has", {keyEvent(true, 'N', L'\u00D1')}, "c165 "},
      {"pasted glyphs at control positions (eighth note, inverse bullet, left arrow)",
       {keyEvent(true, 0, L'\u266A'), keyEvent(true, 0, L'\u25D8'), keyEvent(true, 0, L'\u2190')},
       "c63 c63 c63 "},
      {"Ctrl+G", {keyEvent(true, 'G', 7)}, "c7 "},
      {"Ctrl+H is Backspace", {keyEvent(true, 'H', 8)}, "c8 "},
      {"F1, Up, Delete", {keyEvent(true, VK_F1, 0), keyEvent(true, VK_UP, 0), keyEvent(true, VK_DELETE, 0)},
       "none none none "},
      {"Shift, Ctrl, Alt and Caps Lock alone",
       {keyEvent(true, VK_SHIFT, 0), keyEvent(true, VK_CONTROL, 0), keyEvent(true, VK_MENU, 0),
        keyEvent(true, VK_CAPITAL, 0), keyEvent(false, VK_SHIFT, 0)},
       ""},
      {"Alt and keypad digits give their character at Alt's release",
       {keyEvent(true, VK_MENU, 0, 1, LEFT_ALT_PRESSED),
        keyEvent(true, VK_NUMPAD1, 0, 1, LEFT_ALT_PRESSED),
        keyEvent(false, VK_NUMPAD1, 0, 1, LEFT_ALT_PRESSED),
        keyEvent(true, VK_NUMPAD3, 0, 1, LEFT_ALT_PRESSED), keyEvent(false, VK_MENU, L'\u00E9')},
       "c130 "},
      {"Alt with a letter that gives no character", {keyEvent(true, 'Q', 0, 1, LEFT_ALT_PRESSED)},
       "none "},
      {"a character beyond the basic plane",
       {keyEvent(true, 0, wchar_t(0xD83D)), keyEvent(true, 0, wchar_t(0xDE00)), keyEvent(true, 'B', L'b')},
       "c63 c98 "},
      {"a low surrogate alone", {keyEvent(true, 0, wchar_t(0xDE00))}, ""},
  };
  for (const Case& c : cases) {
    std::deque<Key> keys;
    // This carries the first half of a surrogate pair from one event to the next, so it must
    // outlive the inner loop and start at 0 for each case. D83D, DE00 and b are three events but
    // two keys: 63 for the pair, then 98.
    wchar_t pending = 0;
    for (const auto& e : c.events) translateKeyEvent(e, pending, keys);
    EXPECT_EQ(describe(keys), c.keys) << c.what;
  }
}

// The console of the test program, opened anew, and the modes and code pages
// that a test sets before the host takes it over.
class WindowsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // CONIN$ and CONOUT$ name the console itself, so the tests reach it even when the runner has
    // redirected the standard handles. Both are opened for reading and writing because the tests
    // also put events into the input and read cells back from the output.
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    // GetConsoleMode fails on a handle that is no console, which makes it the check that there is
    // one.
    ASSERT_TRUE(GetConsoleMode(in_, &mode) && GetConsoleMode(out_, &mode))
        << "the test program has no console";
    ASSERT_TRUE(SetConsoleMode(in_, kInputMode));
    ASSERT_TRUE(SetConsoleMode(out_, kOutputMode));
    ASSERT_TRUE(SetConsoleCP(850));
    ASSERT_TRUE(SetConsoleOutputCP(850));
    // Events left over from an earlier test would otherwise be read as this test's keys.
    FlushConsoleInputBuffer(in_);
    // The window's place is noted once, before the host starts. row() and the cursor checks count
    // from it, so they hold only while the window stays where it was in the buffer.
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info_));
  }
  void TearDown() override {
    CloseHandle(in_);
    CloseHandle(out_);
  }

  // All the records go in with one call, in the order given. A failed ASSERT here leaves only this
  // helper; the test that called it goes on.
  void send(const std::vector<KEY_EVENT_RECORD>& events) {
    std::vector<INPUT_RECORD> records;
    for (const auto& e : events) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent = e;
      records.push_back(r);
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  // The text of a row of the host's screen (row 1 is the window's top row).
  std::wstring row(int r, int length = 80) {
    // The text is cut below to the cells really read, so a failed or short read gives a shorter
    // string and fails the comparison instead of matching by chance.
    std::wstring text(static_cast<std::size_t>(length), L'?');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(length),
                                COORD{info_.srWindow.Left, static_cast<SHORT>(info_.srWindow.Top + r - 1)},
                                &read);
    text.resize(read);
    return text;
  }

  // Line input and echo are on, and window input is off, the opposite of what the host needs. Both
  // changes can therefore be seen after the takeover, and their undoing after the end.
  static constexpr DWORD kInputMode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  static constexpr DWORD kOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  CONSOLE_SCREEN_BUFFER_INFO info_{};
};

TEST_F(WindowsConsole, ModesAndCodePagesAreTakenOverAndGivenBack) {
  // The host must give everything back by either way out. In the first round the destructor still
  // runs after restore(), so the second ending must leave the console as the first did.
  for (bool explicitRestore : {true, false}) {
    SCOPED_TRACE(explicitRestore ? "restore()" : "the host destroyed");
    {
      auto host = takeOverConsoleHost(in_, out_);
      DWORD mode = 0;
      ASSERT_TRUE(GetConsoleMode(in_, &mode));
      EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
      // Processed input turns Ctrl+C into a control event instead of a character, and window input
      // delivers the buffer size events on which the screen is drawn again.
      EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT),
                DWORD(ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT));
      if (explicitRestore) host->restore();
    }
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    ASSERT_TRUE(GetConsoleMode(in_, &inputMode) && GetConsoleMode(out_, &outputMode));
    EXPECT_EQ(inputMode, kInputMode);
    EXPECT_EQ(outputMode, kOutputMode);
    EXPECT_EQ(GetConsoleCP(), 850u);
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
  }
}

TEST_F(WindowsConsole, KeysAreReadInTheOrderTypedAndTypeAheadCanBeDiscarded) {
  auto host = takeOverConsoleHost(in_, out_);
  // Five events make four keys, since the release of A gives none.
  send({keyEvent(true, 'A', L'a'), keyEvent(false, 'A', L'a'), keyEvent(true, VK_ESCAPE, 0),
        keyEvent(true, VK_LEFT, 0), keyEvent(true, VK_RETURN, L'\r')});
  // The loop ends when 200 ms pass without a key, so it also shows that nothing follows the last
  // one.
  std::deque<Key> keys;
  while (auto key = host->nextKey(milliseconds(200))) keys.push_back(*key);
  EXPECT_EQ(describe(keys), "c97 c27 left c13 ");

  send({keyEvent(true, 'B', L'b'), keyEvent(true, 'C', L'c')});
  host->discardTypeAhead();
  EXPECT_FALSE(host->nextKey(milliseconds(50)).has_value());
  EXPECT_FALSE(host->takeBreakRequest());
}

TEST_F(WindowsConsole, CtrlCAndCtrlBreakAreBreakRequestsThatEndTheWait) {
  auto host = takeOverConsoleHost(in_, out_);
  for (DWORD event : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT)}) {
    // The handler is called directly here, on the test's own thread. True means the event was
    // dealt with, so Windows does not go on to its default of ending the process.
    EXPECT_TRUE(onConsoleControl(event));
    EXPECT_TRUE(host->takeBreakRequest()) << event;
    EXPECT_FALSE(host->takeBreakRequest()) << "once for every press";
  }
  // Ctrl+C as the console delivers it, while a key is awaited.
  std::thread press([] {
    // The pause lets the main thread get into its wait first, so that the event has a wait to
    // interrupt.
    std::this_thread::sleep_for(milliseconds(100));
    // Group 0 sends the event to every process that shares this console, not just to this one.
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(host->nextKey(milliseconds(5000)).has_value());
  press.join();
  // The limit lies well below the 5000 ms asked for, so a wait that merely ran out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(4000));
  EXPECT_TRUE(host->takeBreakRequest());
  EXPECT_FALSE(onConsoleControl(99)) << "an event the host does not know is passed on";
}

TEST_F(WindowsConsole, ClosingTheWindowIsHeldUntilTheHostIsRestored) {
  auto host = takeOverConsoleHost(in_, out_);
  std::atomic<bool> returned{false};
  // Windows ends the process once the handler for a closed window returns, so the handler has to
  // block until the host has restored the console. It needs a thread of its own, because this one
  // must go on to call restore().
  std::thread close([&] {
    onConsoleControl(CTRL_CLOSE_EVENT);
    returned = true;
  });
  EXPECT_FALSE(host->nextKey(milliseconds(2000)).has_value());
  EXPECT_TRUE(host->takeBreakRequest());
  // A handler that did not block would have had time to set the flag by now. The checks before the
  // join are EXPECT and not ASSERT: leaving the test early would destroy a joinable thread, which
  // terminates the program.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(returned) << "the process would end before the end sequence";
  // This releases the handler, so it has to come before the join, which would otherwise wait for
  // ever.
  host->restore();
  close.join();
  EXPECT_TRUE(returned);
}

TEST_F(WindowsConsole, ScreenDrawnWithTheConsoleApi) {
  // Offsets 5 and 3 from the window's corner are column 6 and row 4 in the host's counting, which
  // starts at 1.
  ASSERT_TRUE(SetConsoleCursorPosition(
      out_, COORD{static_cast<SHORT>(info_.srWindow.Left + 5),
                  static_cast<SHORT>(info_.srWindow.Top + 3)}));
  auto host = takeOverConsoleHost(in_, out_, ConsoleDrawing::ConsoleApi);
  EXPECT_EQ(host->width(), 80);
  EXPECT_EQ(host->cursorAtStart().row, 4);
  EXPECT_EQ(host->cursorAtStart().column, 6);

  host->screenCleared();
  for (int r = 1; r <= 25; ++r) {
    // Rows 1 to 25 get the letters A to Y, so a row's first letter tells where it came from.
    // Filling column 80 of row 25 too tests the corner, where text written in the ordinary way
    // could scroll the window; row 1 must still begin with A.
    host->cellWritten(r, 1, static_cast<std::uint8_t>('A' + r - 1));
    host->cellWritten(r, 80, 0xA2);
  }
  // A code below 32 in a cell is a glyph to be shown, not a control character to be obeyed.
  host->cellWritten(2, 2, 1);  // ☺
  host->present({3, 7}, true);
  EXPECT_EQ(row(1).substr(0, 2), L"A ");
  EXPECT_EQ(row(1)[79], L'\u00F3');
  EXPECT_EQ(row(2).substr(0, 2), L"B\u263A");
  WORD attributes[3] = {};
  DWORD read = 0;
  // The first cell was written and the third only cleared; both must have the same attribute.
  ReadConsoleOutputAttribute(out_, attributes, 3, COORD{info_.srWindow.Left, info_.srWindow.Top}, &read);
  EXPECT_EQ(attributes[0], 7);
  EXPECT_EQ(attributes[2], 7);
  CONSOLE_SCREEN_BUFFER_INFO now{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &now));
  // The cursor given as row 3, column 7 lies 6 cells and 2 rows from the window's corner.
  EXPECT_EQ(now.dwCursorPosition.X - info_.srWindow.Left, 6);
  EXPECT_EQ(now.dwCursorPosition.Y - info_.srWindow.Top, 2);
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
  EXPECT_TRUE(cursor.bVisible);

  // Rows 2 to 24 move up, row 24 is blank, row 25 stays.
  host->windowScrolled();
  host->present({24, 1}, false);
  // What was row 2 now stands in row 1, and row 23 has the X of row 24 ('A' + 23). The blank row
  // 24 is compared over its full width, so the character in column 80 must be gone as well.
  EXPECT_EQ(row(1).substr(0, 2), L"B\u263A");
  EXPECT_EQ(row(23)[0], L'X');
  EXPECT_EQ(row(24), std::wstring(80, L' '));
  EXPECT_EQ(row(25)[0], L'Y');
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
  EXPECT_FALSE(cursor.bVisible);

  // Unlike the scroll, clearing takes row 25 too.
  host->screenCleared();
  host->present({1, 1}, false);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::wstring(80, L' ')) << r;

  // The last present() hid the cursor, so its being visible again is the work of restore().
  host->restore();
  ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
  EXPECT_TRUE(cursor.bVisible);
}

TEST_F(WindowsConsole, AWindowSizeEventDrawsTheScreenAgain) {
  auto host = takeOverConsoleHost(in_, out_, ConsoleDrawing::ConsoleApi);
  host->screenCleared();
  host->cellWritten(3, 1, 'P');
  host->cellWritten(3, 2, 0xA1);
  host->present({3, 3}, true);
  // The console loses what it showed (as a resize that reflows the buffer may).
  DWORD done = 0;
  const COORD third{info_.srWindow.Left, static_cast<SHORT>(info_.srWindow.Top + 2)};
  // This goes past the host, whose own idea of the screen still says that P and í are there.
  // Drawing only the cells that changed since the last present() would leave the question marks
  // standing.
  ASSERT_TRUE(WriteConsoleOutputCharacterW(out_, L"??", 2, third, &done));
  ASSERT_EQ(row(3).substr(0, 2), L"??");
  INPUT_RECORD resized{};
  resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
  // The size is the one the buffer already has: the event itself must cause the drawing, not a
  // difference in size.
  resized.Event.WindowBufferSizeEvent.dwSize = info_.dwSize;
  ASSERT_TRUE(WriteConsoleInputW(in_, &resized, 1, &done));
  // The host gets to see the event while it waits for a key, so this call has to come before the
  // row is read.
  EXPECT_FALSE(host->nextKey(milliseconds(100)).has_value()) << "a resize is no key";
  EXPECT_EQ(row(3).substr(0, 3), L"P\u00ED ");
  CONSOLE_SCREEN_BUFFER_INFO now{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &now));
  EXPECT_EQ(now.dwCursorPosition.X - info_.srWindow.Left, 2);
  EXPECT_EQ(now.dwCursorPosition.Y - info_.srWindow.Top, 2);
}

TEST_F(WindowsConsole, WhatStoodInTheWindowAtStartStaysUntilWrittenOver) {
  // Top + 9 is row 10 in the host's counting. The cursor goes to the line below, as after a
  // command typed at a prompt, hence row 11 and column 1 at the start.
  const COORD lineStart{info_.srWindow.Left, static_cast<SHORT>(info_.srWindow.Top + 9)};
  DWORD done = 0;
  ASSERT_TRUE(WriteConsoleOutputCharacterW(out_, L"$ portico", 9, lineStart, &done));
  ASSERT_TRUE(SetConsoleCursorPosition(out_, COORD{lineStart.X, static_cast<SHORT>(lineStart.Y + 1)}));
  // However the host draws, its look at the console leaves the row as it was.
  auto host = takeOverConsoleHost(in_, out_);
  EXPECT_EQ(host->cursorAtStart().row, 11);
  EXPECT_EQ(host->cursorAtStart().column, 1);
  host->cellWritten(11, 1, 'E');
  host->present({11, 2}, false);
  // The screen was never cleared, so the host may write only the cell it was given and must leave
  // row 10 alone.
  EXPECT_EQ(row(10).substr(0, 10), L"$ portico ");
  EXPECT_EQ(row(11).substr(0, 2), L"E ");
}

TEST_F(WindowsConsole, TonesPlayOneAfterAnotherAndAreLetFinish) {
  auto host = takeOverConsoleHost(in_, out_);
  const auto started = std::chrono::steady_clock::now();
  host->toneQueued();
  host->toneQueued();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(200)) << "played in the background";
  host->finishTones();
  // Two tones of 247 ms one after the other take at least 494 ms; played together, or cut off at
  // the end, they would take less.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(2 * 247));

  // The break key silences the tones still to come.
  for (int i = 0; i < 8; ++i) host->toneQueued();
  EXPECT_TRUE(onConsoleControl(CTRL_C_EVENT));
  const auto broken = std::chrono::steady_clock::now();
  host->finishTones();
  EXPECT_LT(std::chrono::steady_clock::now() - broken, milliseconds(247));
}

// Input and output that are no console: UTF-8 keys from a pipe, and the plain
// transcript into a pipe.
// A window that a double-click opened closes when the program ends: only
// there does the end wait for a key. The console's process count tells it.
TEST(WindowsEnd, WaitsForAKeyOnlyInAConsoleOfItsOwn) {
  // The end waits only if input and output are both consoles and the count is exactly 1. A count
  // of 0 means it is unknown, and then the program does not wait, so that it cannot hang in a
  // shell.
  struct Case {
    const char* what;
    bool inputConsole;
    bool outputConsole;
    DWORD processes;
    bool waits;
  } cases[] = {
      {"a double-click: the console made for the program", true, true, 1, true},
      {"from cmd or PowerShell: the shell shares the console", true, true, 2, false},
      {"a shell that started another one", true, true, 3, false},
      {"the count could not be had", true, true, 0, false},
      {"answers from a file, in a window of its own", false, true, 1, false},
      {"the screen to a file, in a window of its own", true, false, 1, false},
      {"no console at all", false, false, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waitsForKeyAtEnd(c.inputConsole, c.outputConsole, c.processes), c.waits) << c.what;
  }
}

TEST(WindowsPipes, KeysFromAPipeAndTheTranscript) {
  HANDLE keysRead = nullptr, keysWrite = nullptr, screenRead = nullptr, screenWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&keysRead, &keysWrite, nullptr, 0));
  // Nothing reads this pipe until the host is gone, so its buffer has to hold the whole
  // transcript, or a write could block for ever.
  ASSERT_TRUE(CreatePipe(&screenRead, &screenWrite, nullptr, 1 << 16));
  const std::string typed = "P\xC3\x89\r\nx\x7f";  // "PÉ", CR LF, x, DEL
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(keysWrite, typed.data(), static_cast<DWORD>(typed.size()), &done, nullptr));
  {
    auto host = takeOverConsoleHost(keysRead, screenWrite);
    std::deque<Key> keys;
    while (auto key = host->nextKey(milliseconds(200))) keys.push_back(*key);
    // The two bytes of É make one key, 144 in the code page, CR LF makes a single Enter, and DEL
    // becomes Backspace, 8.
    EXPECT_EQ(describe(keys), "c80 c144 c13 c120 c8 ");
    EXPECT_FALSE(host->takeBreakRequest()) << "the pipe is still open";
    // This is the only writing end, so closing it is what lets the host see the end of the input;
    // until then an empty pipe only means no key yet.
    CloseHandle(keysWrite);
    // The last line had no line end: its end is one more Enter.
    const auto last = host->nextKey(milliseconds(200));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(describe({*last}), "c13 ");
    EXPECT_FALSE(host->nextKey(milliseconds(200)).has_value());
    EXPECT_TRUE(host->takeBreakRequest()) << "the input has ended";
    // A press of the break key is reported once, but ended input is reported at each call.
    EXPECT_TRUE(host->takeBreakRequest()) << "and stays ended";

    // Of all these calls only the two characters and the line start leave something in the
    // transcript: ó as two bytes, k and a bare LF, four bytes in all. The tone, the cursor and the
    // restoring add nothing.
    host->cellWritten(1, 1, 0xA2);
    host->cellWritten(1, 2, 'k');
    host->lineStarted();
    host->toneQueued();
    host->present({2, 1}, true);
    host->finishTones();
    host->restore();
  }
  // With the writing end closed, the read below returns even if nothing was written, instead of
  // waiting for more.
  CloseHandle(screenWrite);
  std::string transcript(64, '\0');
  DWORD read = 0;
  ReadFile(screenRead, transcript.data(), static_cast<DWORD>(transcript.size()), &read, nullptr);
  // The buffer's 64 bytes are more than the four expected, so surplus output would show up in the
  // comparison.
  transcript.resize(read);
  EXPECT_EQ(transcript, "\xC3\xB3k\n");
  CloseHandle(keysRead);
  CloseHandle(screenRead);
}

}  // namespace
}  // namespace portico
