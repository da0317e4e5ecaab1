/*
 * Checks the host returned by takeOverHost from outside, by what a terminal or a pipe ends up
 * holding. In the terminal tests a child process takes over an emulated terminal and draws through
 * a Console; the parent feeds it keys and signals, then reads the emulator's cells, cursor, tty
 * modes and raw output. Where a whole screen matters, the same script also runs on a Console over
 * a fake host, whose model is the expected picture. Child code reports by exit code, so
 * expectations stay in the parent. The pipe tests run the host in the test process itself.
 */
#include "textio/host_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runframe/stop.hpp"
#include "support/fake_host.hpp"
#include "support/pty_terminal.hpp"
#include "textio/console.hpp"
#include "textio/cp437.hpp"

namespace portico {
namespace {

using std::chrono::milliseconds;
using test::PtyTerminal;
using Clock = std::chrono::steady_clock;

// Canonical input off is the sign that the child has taken the terminal over. Tests wait for it
// before sending keys or signals that an unprepared child would handle differently.
bool inRawMode(const PtyTerminal& t) {
  return (t.slaveTermios().c_lflag & ICANON) == 0;
}

// Child side: waits for keys until the break key, then gives the terminal back.
int waitForBreak(HostTerminal& host) {
  // The limit keeps a child whose break never comes from hanging the test: it ends with 9 instead,
  // which no longer matches the expected status 0.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (host.takeBreakRequest()) {
      host.restore();
      return 0;
    }
    // Keys read here are dropped; the call gives the host its chance to take in input while the
    // child has nothing else to do.
    host.nextKey(milliseconds(50));
  }
  return 9;
}

// Turns a model row into UTF-8 so that it can be compared with text built from the emulator's code
// points.
std::string cp437Row(const ScreenModel& screen, int row) {
  std::string text;
  appendCp437AsUtf8(text, testing::modelRow(screen, row));
  return text;
}

// Compares the model's rows firstRow to lastRow with the emulator's, as
// glyphs; the terminal shows model row r on its row r + offset.
void expectRowsMatch(const PtyTerminal& term, const ScreenModel& model, int firstRow, int lastRow,
                     int offset = 0) {
  // Both ends are included. With offset -14, for example, model row 15 is looked for on terminal
  // row 1 and row 24 on row 10.
  for (int row = firstRow; row <= lastRow; ++row) {
    std::string shown;
    for (int column = 1; column <= model.width; ++column)
      appendUtf8(shown, term.cell(row + offset, column));
    EXPECT_EQ(shown, cp437Row(model, row)) << "row " << row;
  }
}

// Removes the CSI sequences ESC [ ... final from the output.
std::string withoutCsi(const std::string& output) {
  // Skips from ESC [ through the first byte in 0x40 to 0x7E, so "a", ESC [1;4H, "b" becomes "ab".
  // A sequence cut off by the end of the output is dropped too. An ESC without a bracket is kept,
  // so that the caller's search for control codes finds it.
  std::string rest;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E)) ++i;
      // The index stands on the final byte here; the loop's own increment steps past it.
      continue;
    }
    rest += output[i];
  }
  return rest;
}

// ---- Drawing on a terminal

TEST(HostTerminalPty, EveryByteShowsAsItsGlyphAndNoneActs) {
  // The 256 bytes are laid out 64 to a row on rows 1 to 4: byte 200 goes to row 4, column 9, since
  // 200 = 3 * 64 + 8. The cells are written directly, without a Console, so that no byte can be
  // acted on before it reaches the host.
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    for (int b = 0; b < 256; ++b)
      host->cellWritten(1 + b / 64, 1 + b % 64, static_cast<std::uint8_t>(b));
    host->present({5, 1}, false);
    return waitForBreak(*host);
  });
  // Byte 255 is in the last cell of the layout, and its glyph is a no-break space, which differs
  // from the plain blank that an undrawn cell holds.
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.cell(4, 64) == U'\u00A0'; }));
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(term.cell(1 + b / 64, 1 + b % 64), cp437CodePoint(static_cast<std::uint8_t>(b)))
        << "byte " << b;
  }
  // The cursor was put on row 5, below the bytes, so a blank row there shows that nothing spilled
  // over.
  EXPECT_EQ(term.rowTrimmed(5), "");
  EXPECT_FALSE(term.cursorVisible());
  EXPECT_EQ(term.cursor().row, 5);
  // Apart from the escape sequences no control code went out.
  for (char c : withoutCsi(term.output())) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control code " << int(byte);
  }
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  // This is the status as wait() gives it, not just the exit code: 0 means that the child ended
  // normally and returned 0. A signal or another return value makes it nonzero.
  EXPECT_EQ(*term.exitStatus(), 0);
}

// The same console operations in the child (on the terminal) and here (on a
// fake host): what the terminal shows must be the model's screen.

// Runs script on the host in the child, which then waits for the break key;
// the child ends with 3 when the cursor as found is not start.
void startScript(PtyTerminal& term, CursorPosition start, void (*script)(Console&)) {
  // The script is a plain function taking a Console, so the very same calls can be run in the
  // child and on the model.
  term.startFunction([start, script] {
    auto host = takeOverHost();
    // The start position is checked before drawing, because a wrong one would shift each later row
    // and show up as a confusing mismatch of rows.
    const CursorPosition found = host->cursorAtStart();
    if (found.row != start.row || found.column != start.column) return 3;
    Console console(*host, *host);
    script(console);
    return waitForBreak(*host);
  });
}

// Mixes the cases that move rows: newlines at the bottom, a wrap, bytes below 0x20 and a row
// filled to its last column. It makes more than 24 scrolls, so whatever stood on rows 1 to 24
// before is gone at the end.
void scrollingScript(Console& c) {
  c.newLine();  // from row 25 as found: scrolls, row 25 kept
  for (int i = 0; i < 30; ++i) {
    c.writeText("l\xA1nea " + std::to_string(i) + " pisos = \xA2\xA3");
    c.newLine();
  }
  c.writeText(std::string(100, 'w'));  // wraps at 80
  c.writeText("\x01\x02\x1b\x08\x7f\x0e\t|\x1f");
  c.newLine();
  c.writeText(std::string(79, 'e') + "E");  // fills row 24: the scroll waits
  c.showCursor();
}

TEST(HostTerminalPty, ConsoleScrollsRowsOneTo24AndKeepsRow25) {
  PtyTerminal term(25, 80);
  term.feedScreen("\x1b[3;1Hfound3\x1b[25;1Hfound25");  // the cursor is left at 25,8
  // "found25" takes columns 1 to 7 of row 25, hence column 8. The fake host is not told of the
  // text found, which does no harm: "found3" scrolls away and row 25 is left out of the
  // comparison.
  testing::FakeHost fake(80, {25, 8});
  Console model(fake, fake);
  scrollingScript(model);
  startScript(term, {25, 8}, &scrollingScript);
  // Showing the cursor is the script's last step and the capital E its last character, so both
  // together mean that the drawing is finished.
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) {
    return t.cursorVisible() && t.rowTrimmed(24) == std::string(79, 'e') + "E";
  })) << term.row(24)
      << " exit " << term.exitStatus().value_or(-1);
  expectRowsMatch(term, model.screen(), 1, 24);
  EXPECT_EQ(term.rowTrimmed(25), "found25");
  EXPECT_EQ(term.rowTrimmed(24), std::string(79, 'e') + "E");
  EXPECT_EQ(term.cursor().row, 24);
  // The row is full, yet the cursor stays on column 80 of row 24: a scroll would come only with
  // the next character.
  EXPECT_EQ(term.cursor().column, 80);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
}

TEST(HostTerminalPty, TakesTheScreenAsFoundThenClears) {
  PtyTerminal term(25, 80);
  term.feedScreen("\x1b[5;1Hjunk five\x1b[25;1Hjunk 25\x1b[10;5H");
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    // The found cursor is at row 10, column 5, so "X" lands on column 5 and the blank on 6, which
    // leaves the cursor on column 7.
    console.writeText("X ");  // at the cursor as found, nothing cleared
    // Lets the parent see that the first stage is drawn. The child then holds still until the
    // break, so the parent can check the screen before it is cleared.
    console.showCursor();
    while (!host->takeBreakRequest()) host->nextKey(milliseconds(50));
    console.clearScreen();
    console.writeText("a");
    console.restoreAtEnd();
    host->restore();
    return 0;
  });
  ASSERT_TRUE(term.waitFor(
      [](const PtyTerminal& t) { return t.cursorVisible() && t.rowTrimmed(10) == "    X"; }));
  EXPECT_EQ(term.rowTrimmed(5), "junk five");
  EXPECT_EQ(term.cursor().row, 10);
  EXPECT_EQ(term.cursor().column, 7);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(term.rowTrimmed(1), "a");
  // Row 25 is included: a clear empties it, although scrolling leaves it alone.
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(term.rowTrimmed(row), "") << "row " << row;
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursor().row, 1);
  EXPECT_EQ(term.cursor().column, 2);
}

TEST(HostTerminalPty, TallTerminalUsesItsTopRowsAndClearsTheRest) {
  PtyTerminal term(40, 100);
  // The cursor ends on row 38, column 3. Laying console row 23 there puts console row 1 on
  // terminal row 16; after the clear, console row 1 is terminal row 1.
  term.feedScreen("\x1b[30;1Hbelow\x1b[38;3H");
  term.startFunction([] {
    auto host = takeOverHost();
    // Found below row 23: the console's rows are laid so that it is row 23.
    if (host->cursorAtStart().row != 23 || host->cursorAtStart().column != 3) return 3;
    if (host->width() != 80) return 4;
    Console console(*host, *host);
    console.clearScreen();
    // Each text takes two rows, 80 letters and then 20, so the 30 rounds fill far more than the
    // screen and scroll it many times. The letter changes with each round, so a row out of place
    // is noticed.
    for (int i = 0; i < 30; ++i) {
      console.writeText(std::string(100, 'a' + i % 26));  // wraps at 80
      console.newLine();
    }
    host->restore();
    return 0;
  });
  testing::FakeHost fake(80, {23, 3});
  Console model(fake, fake);
  model.clearScreen();
  for (int i = 0; i < 30; ++i) {
    model.writeText(std::string(100, 'a' + i % 26));
    model.newLine();
  }
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  expectRowsMatch(term, model.screen(), 1, 25);
  for (int row = 1; row <= 40; ++row) {
    // substr counts bytes, which here equal columns because the rows hold plain ASCII. It picks
    // out columns 81 to 100, to the right of the console.
    EXPECT_EQ(term.row(row).substr(80), std::string(20, ' ')) << "row " << row;
    if (row > 25) {
      EXPECT_EQ(term.rowTrimmed(row), "") << "row " << row;
    }
  }
}

void linesScript(Console& c) {
  for (int i = 0; i < 30; ++i) {
    c.writeText("l\xA1nea " + std::to_string(i));
    c.newLine();
  }
  c.writeText("= ");
  c.showCursor();
}

TEST(HostTerminalPty, TallTerminalBeforeTheClearScrollsBelowTheCursor) {
  // The shell's cursor on the last of 40 rows: the console's row 23 is laid
  // there, and what goes lower scrolls the whole terminal first.
  PtyTerminal term(40, 80);
  // The line end leaves the cursor at row 40, column 1, so console row r is first on terminal row
  // r + 17. Console row 24 would then be row 41, which is why the terminal must scroll by one and
  // the offset becomes 16.
  term.feedScreen("\x1b[39;1H$ portico\r\n");
  testing::FakeHost fake(80, {23, 1});
  Console model(fake, fake);
  linesScript(model);
  startScript(term, {23, 1}, &linesScript);
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.rowTrimmed(40) == "="; }))
      << "exit " << term.exitStatus().value_or(-1);
  // Scrolled by one: the console's rows 1 to 24 are the terminal's 17 to 40.
  expectRowsMatch(term, model.screen(), 1, 24, 16);
  EXPECT_EQ(term.rowTrimmed(39), "l\u00EDnea 29");
  for (int row = 1; row <= 16; ++row) EXPECT_EQ(term.rowTrimmed(row), "") << "row " << row;
  EXPECT_FALSE(term.screenContains("$ portico"));  // scrolled up and out with the window
  EXPECT_EQ(term.cursor().row, 40);
  EXPECT_EQ(term.cursor().column, 3);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  // Checked after the child has ended: a scroll region left behind would spoil the scrolling of
  // whatever runs next.
  EXPECT_TRUE(term.scrollsWholeScreen());
}

TEST(HostTerminalPty, NarrowTerminalGivesFortyColumns) {
  PtyTerminal term(25, 60);
  term.startFunction([] {
    auto host = takeOverHost();
    // With 60 columns the 80 column layout does not fit, and the host falls back to 40. The 45
    // letters written below then wrap as 40 and 5.
    if (host->width() != 40) return 3;
    Console console(*host, *host);
    console.clearScreen();
    console.writeText(std::string(45, 'x'));
    host->restore();
    return 0;
  });
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_EQ(term.rowTrimmed(1), std::string(40, 'x'));
  EXPECT_EQ(term.rowTrimmed(2), std::string(5, 'x'));
}

TEST(HostTerminalPty, ResizeRedrawsFromTheShadow) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    // The literal is split because C is a hexadecimal digit: joined up, the escape would read on
    // as \xA8C instead of ending after A8.
    console.writeText(
        "\xA8"
        "Cu\xA0ntos pisos?");
    console.newLine();
    console.writeText("= ");
    console.showCursor();
    return waitForBreak(*host);
  });
  ASSERT_TRUE(term.waitForText("¿Cuántos pisos?"));
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.cursorVisible(); }));
  // This goes to the emulator alone, and the child is not told. Its script has already finished,
  // so the text can come back only if the host redraws by itself. Hiding the cursor as well makes
  // its return part of the proof.
  term.feedScreen("\x1b[2J\x1b[?25l");  // the terminal lost what it showed
  term.resize(30, 100);
  ASSERT_TRUE(term.waitForText("¿Cuántos pisos?"));
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.cursorVisible(); }));
  EXPECT_EQ(term.rowTrimmed(2), "=");
  EXPECT_EQ(term.cursor().row, 2);
  EXPECT_EQ(term.cursor().column, 3);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
}

void shortTerminalScript(Console& c) {
  c.clearScreen();
  // After the clear the lines start on row 1: 23 newlines reach row 24 and the remaining 7 scroll,
  // so the cursor ends on row 24 whatever the start position was.
  linesScript(c);
}

TEST(HostTerminalPty, ShortTerminalShowsTheRowsAroundTheCursor) {
  testing::FakeHost fake(80, {10, 1});
  Console model(fake, fake);
  shortTerminalScript(model);
  // The offset used below is worked out from this row: a 10 row window ending at row 24 begins at
  // row 15.
  ASSERT_EQ(model.screen().row, 24);
  PtyTerminal term(10, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    shortTerminalScript(console);
    return waitForBreak(*host);
  });
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.rowTrimmed(10) == "="; }));
  // Terminal rows 1 to 10 show the console's rows 15 to 24.
  expectRowsMatch(term, model.screen(), 15, 24, -14);
  EXPECT_EQ(term.cursor().row, 10);
  EXPECT_EQ(term.cursor().column, 3);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
}

void jumpDownScript(Console& c) {
  c.clearScreen();
  c.writeText("arriba");
  // "arriba" leaves the cursor at row 1, column 7. Moving down 23 times keeps the column, so
  // "abajo" fills columns 7 to 11 of row 24 and the cursor ends on column 12.
  c.writeText(std::string(23, '\x1f') + "abajo");  // cursor down to row 24
  c.showCursor();
}

TEST(HostTerminalPty, ShortTerminalFollowsAJumpOfMoreThanItsRows) {
  testing::FakeHost fake(80, {1, 1});
  Console model(fake, fake);
  jumpDownScript(model);
  // With 5 rows, the window around row 1 and the one around row 24 share no row, so shifting the
  // old picture cannot be enough: each row shown has to be drawn anew.
  PtyTerminal term(5, 80);
  startScript(term, {1, 1}, &jumpDownScript);
  ASSERT_TRUE(term.waitForText("abajo")) << "exit " << term.exitStatus().value_or(-1);
  // Terminal rows 1 to 5 show the console's rows 20 to 24.
  expectRowsMatch(term, model.screen(), 20, 24, -19);
  EXPECT_EQ(term.cursor().row, 5);
  EXPECT_EQ(term.cursor().column, 12);
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
}

TEST(HostTerminalPty, PipedAnswersWithTheScreenOnATerminal) {
  PtyTerminal term(25, 80);
  term.feedScreen("$ echo 5 | portico\r\n");
  const termios before = term.slaveTermios();
  term.startFunction([] {
    // Standard input becomes a pipe holding "5" and Enter, while the output stays on the terminal.
    // Closing the write end matters: the end of the input is what later counts as the break and
    // ends the loop, as the parent sends no key.
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], "5\r", 2) != 2) return 5;
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    auto host = takeOverHost();
    // Asked on the controlling terminal, which is the output.
    if (host->cursorAtStart().row != 2 || host->cursorAtStart().column != 1) return 3;
    Console console(*host, *host);
    console.writeText("= ");
    while (!host->takeBreakRequest()) {
      auto key = host->nextKey(milliseconds(50));
      // Enter is left out of the echo, so the row reads "= 5" and nothing moves to the next line.
      if (key && key->code != 13) console.writeText(std::string(1, static_cast<char>(key->code)));
    }
    host->restore();
    return 0;
  });
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_EQ(term.rowTrimmed(1), "$ echo 5 | portico");
  EXPECT_EQ(term.rowTrimmed(2), "= 5");
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
  // ESC [6n asks a terminal for its cursor position. Finding it shows that the start position came
  // from a real question, not from a fallback.
  EXPECT_NE(term.output().find("\x1b[6n"), std::string::npos);
}

TEST(HostTerminalPty, ScreenOnATerminalThatIsNotTheControllingOneIsNotAsked) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    // Another session, with no controlling terminal: the output is a tty but
    // there is nothing to read its answer from.
    if (::fork() != 0) {
      // The first process only waits and passes the result on; 100 stands for a grandchild ended
      // by a signal. The fork is needed because setsid() fails in a process that leads its group,
      // which a newly forked one does not.
      int status = 0;
      ::wait(&status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    ::setsid();
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(5);
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    auto host = takeOverHost();
    // Unanswered: column 1 of the last row.
    const bool asExpected = host->cursorAtStart().row == 25 && host->cursorAtStart().column == 1;
    // _exit runs no destructors, so the terminal has to be given back explicitly before it.
    host->restore();
    ::_exit(asExpected ? 0 : 3);
  });
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_EQ(term.output().find("\x1b[6n"), std::string::npos);
}

// ---- Keys, the break key and the cursor report

TEST(HostTerminalPty, KeysTypedAreDecoded) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("ok");
    // Shows every key read as "<kind><code> " until Enter.
    for (;;) {
      // Decoding and break are checked in each round. A break here means that some typed byte was
      // wrongly taken for the break key, hence the separate code 4.
      auto key = host->nextKey(milliseconds(50));
      if (host->takeBreakRequest()) return 4;
      if (!key) continue;
      std::string text = key->kind == Key::Kind::Left          ? "L"
                         : key->kind == Key::Kind::NoCharacter ? "N"
                                                               : "c" + std::to_string(key->code);
      console.writeText(" " + text);
      // The test comes after the echo, so the closing Enter still appears on the row as "c13".
      if (key->kind == Key::Kind::Character && key->code == 13) break;
    }
    host->restore();
    return 0;
  });
  // "ok" is drawn after the takeover, so the keys that follow are not caught by the line editing
  // of the tty, which could act on 0x7F itself.
  ASSERT_TRUE(term.waitForText("ok"));
  term.send("a\xc3\xad\x7f");
  term.send("\x1b[D");
  term.send("\x1b");  // Esc alone: known to be Esc after a short wait
  // The next bytes may go out only now: sent at once, they would follow the lone ESC directly and
  // could be read as part of its sequence.
  ASSERT_TRUE(term.waitForText("c27"));
  term.send("\x1b[A\x1bOP\x0b\n");  // a line feed is Enter as well
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  // The two bytes C3 AD are one key, 161, the CP437 code of í. 0x7F arrives as backspace, 8, while
  // the up arrow and F1 have no character and give N.
  EXPECT_EQ(term.rowTrimmed(1), "ok c97 c161 c8 L c27 N N c11 c13");
}

TEST(HostTerminalPty, BreakKeyEndsTheWaitAndIsTakenOnce) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  term.startFunction([] {
    auto host = takeOverHost();
    const auto start = Clock::now();
    // The wait is far longer than the 10 seconds allowed below, so a break that merely stayed
    // pending until the timeout would be told apart from one that cuts the wait short.
    auto key = host->nextKey(std::chrono::seconds(20));
    const auto waited = Clock::now() - start;
    const bool first = host->takeBreakRequest();
    const bool second = host->takeBreakRequest();
    host->restore();
    if (key) return 2;
    if (waited > std::chrono::seconds(10)) return 3;
    return first && !second ? 0 : 4;
  });
  ASSERT_TRUE(term.waitFor(inRawMode));
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_TRUE(WIFEXITED(*term.exitStatus()));
  EXPECT_EQ(WEXITSTATUS(*term.exitStatus()), 0);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

TEST(HostTerminalPty, BreakWhileWaitingEndsTheProgramWithTypeAheadDiscarded) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("?");
    // Waits without reading, so that keys are typed ahead.
    while (host->nextKey(milliseconds(0)).has_value()) {
    }
    ::usleep(300 * 1000);
    int ended = 1;
    try {
      // The loop has no exit of its own; pollBreak has to throw EndRequest to end it.
      for (;;) {
        console.pollBreak();
        ::usleep(20 * 1000);
      }
    } catch (const EndRequest&) {
      ended = 0;
    }
    // The keys typed before the break are gone.
    auto key = host->nextKey(milliseconds(100));
    host->restore();
    // 0 needs both the thrown request and an empty input; 2 tells that a key typed before the
    // break survived it.
    return ended + (key ? 2 : 0);
  });
  ASSERT_TRUE(term.waitForText("?"));
  // The break comes as a signal, not as the interrupt key, which would make
  // the tty itself flush its input.
  term.send("abc");
  // Gives the letters time to reach the input before the signal. Both should arrive while the
  // child sleeps, so that they are waiting when it first polls.
  term.pump(milliseconds(100));
  term.sendSignal(SIGINT);
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
}

TEST(HostTerminalPty, LateCursorReportIsNotAKey) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.writeText("X");  // unanswered: column 1 of row 25
    // The delayed cursor report comes in during this loop. Were it decoded as a key, the loop
    // would end on it and something other than "k" would be written.
    std::optional<Key> key;
    while (!key) key = host->nextKey(milliseconds(50));
    console.writeText(key->kind == Key::Kind::Character ? std::string(1, char(key->code)) : "?");
    host->restore();
    return 0;
  });
  ::usleep(500 * 1000);  // the emulator answers only now
  // Waiting for text also makes the emulator process its input, which it did not do during the
  // sleep above. The child had therefore given up on its question before the answer was sent.
  ASSERT_TRUE(term.waitForText("X"));
  term.send("k");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  testing::FakeHost fake(80, {25, 1});
  Console model(fake, fake);
  model.writeText("X");
  model.writeText("k");
  expectRowsMatch(term, model.screen(), 1, 25);
}

TEST(HostTerminalPty, TonesRingAndFinishTonesWaitsForThem) {
  PtyTerminal term(25, 80);
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.writeText("\a\a\a");
    const auto start = Clock::now();
    console.finishTones();
    const auto waited = Clock::now() - start;
    host->restore();
    // Three tones of 0.247 s, the first begun just before.
    return waited >= milliseconds(700) && waited < milliseconds(1500) ? 0 : 3;
  });
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_EQ(term.bellCount(), 3);
}

// ---- The terminal given back

TEST(HostTerminalPty, NormalEndRestoresModesCursorAndRegion) {
  PtyTerminal term(25, 80);
  // Taken before the child starts, as the takeover changes these modes.
  const termios before = term.slaveTermios();
  term.startFunction([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("fin");
    console.restoreAtEnd();
    host->restore();
    host->restore();  // a second time changes nothing
    return 0;
  });
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursor().row, 1);
  EXPECT_EQ(term.cursor().column, 4);
  const std::string& out = term.output();
  EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);
  // The order matters: resetting the scroll region moves the cursor home, so the cursor's place
  // has to be set after it. "fin" leaves the cursor on column 4.
  const std::string restoreTail = "\x1b[r\x1b[1;4H\x1b[?25h";
  // Without this stop the unsigned subtraction below would wrap around for a short output and
  // substr would throw.
  ASSERT_GE(out.size(), restoreTail.size());
  EXPECT_EQ(out.substr(out.size() - restoreTail.size()), restoreTail);
  // The whole screen scrolls again: a line feed at row 25 moves row 2 up.
  term.feedScreen("\x1b[2;1Hrow2\x1b[25;1H\n");
  EXPECT_EQ(term.rowTrimmed(1), "row2");
}

TEST(HostTerminalPty, SignalsThatEndTheProgramRestoreFirst) {
  struct Case {
    const char* name;
    int signal;
    bool fromChild;  // raised by the child itself, like a crash
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},  {"SIGQUIT", SIGQUIT, false},
      {"SIGSEGV", SIGSEGV, true},  {"SIGABRT", SIGABRT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal term(25, 80);
    const termios before = term.slaveTermios();
    const int signal = c.signal;
    const bool fromChild = c.fromChild;
    term.startFunction([signal, fromChild] {
      // Some of these signals write a core file by default; a limit of zero keeps the test from
      // leaving any behind.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      auto host = takeOverHost();
      Console console(*host, *host);
      console.clearScreen();
      console.writeText("vivo");
      // A hidden cursor makes the later check meaningful: it can be visible at the end only
      // because the restore showed it.
      console.hideCursor();
      if (fromChild) {
        // Gives the parent time to see the text, raw mode and the hidden cursor before the child
        // brings itself down.
        host->nextKey(milliseconds(300));
        ::raise(signal);
      }
      for (;;) host->nextKey(milliseconds(50));
      // Not reached, but without a return statement the lambda would return void instead of int.
      return 0;
    });
    ASSERT_TRUE(term.waitForText("vivo"));
    ASSERT_TRUE(term.waitFor(inRawMode));
    EXPECT_FALSE(term.cursorVisible());
    if (!fromChild) term.sendSignal(signal);
    ASSERT_TRUE(term.waitForExit());
    // The child has to die of the very signal it got, not exit with a code, so that its parent
    // process learns the true cause.
    EXPECT_TRUE(WIFSIGNALED(*term.exitStatus()));
    EXPECT_EQ(WTERMSIG(*term.exitStatus()), signal);
    EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_NE(term.output().rfind("\x1b[r"), std::string::npos);
  }
}

TEST(HostTerminalPty, SuspendGivesTheTerminalBackAndResumeRedraws) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  // Run as a job, the code has a process group of its own, apart from the process that started it,
  // as under a shell. Stopping it then leaves its parent running to take the terminal back.
  term.startJob([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("hola");
    console.showCursor();
    return waitForBreak(*host);
  });
  ASSERT_TRUE(term.waitForText("hola"));
  ASSERT_TRUE(term.waitFor(inRawMode));
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.cursorVisible(); }));
  const pid_t job = term.foregroundGroup();
  // The number is negated for kill() below, where 0 or -1 would address something quite different
  // from the job's group.
  ASSERT_GT(job, 0);
  ASSERT_NE(job, term.childPid());
  // Hidden in the emulator alone, so that the wait below succeeds only once the suspending host
  // has shown the cursor itself.
  term.feedScreen("\x1b[?25l");
  term.send("\x1a");  // Ctrl+Z
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal& t) {
    return test::sameTermios(t.slaveTermios(), before) && t.cursorVisible();
  }));
  term.feedScreen("\x1b[2J");  // the shell's output while stopped
  // The job must really be stopped before it is continued: a SIGCONT that arrives ahead of the
  // stop has no lasting effect, and the job would then stay stopped.
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return test::processStopped(job); }));
  ASSERT_EQ(::kill(-job, SIGCONT), 0);
  ASSERT_TRUE(term.waitFor(inRawMode));
  // The screen was wiped during the stop and the script does not write again, so this text comes
  // from a redraw.
  ASSERT_TRUE(term.waitForText("hola"));
  term.send("\x03");
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

TEST(HostTerminalPty, RawModeComesBackAsSoonAsContinuedDuringALongWrite) {
  PtyTerminal term(25, 80);
  const termios before = term.slaveTermios();
  term.startJob([] {
    auto host = takeOverHost();
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("hola");
    // A long stretch in which the host is not called, as while a large
    // file is written to a slow disk.
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) ::usleep(10 * 1000);
    console.writeText(" listo");
    for (;;) {
      auto key = host->nextKey(milliseconds(50));
      if (host->takeBreakRequest()) return 4;
      if (!key) continue;
      console.writeText(" c" + std::to_string(key->code));
      if (key->code == 13) break;
    }
    host->restore();
    return 0;
  });
  ASSERT_TRUE(term.waitForText("hola"));
  ASSERT_TRUE(term.waitFor(inRawMode));
  const pid_t job = term.foregroundGroup();
  term.send("\x1a");
  ASSERT_TRUE(term.waitFor(
      [&](const PtyTerminal& t) { return test::sameTermios(t.slaveTermios(), before); }));
  ASSERT_TRUE(term.waitFor([&](const PtyTerminal&) { return test::processStopped(job); }));
  ASSERT_EQ(::kill(-job, SIGCONT), 0);
  // The limit is well below the 3 seconds of silence, so raw mode has to return on the continue
  // signal itself and not at the next call to the host.
  ASSERT_TRUE(term.waitFor(inRawMode, milliseconds(1000)));
  EXPECT_FALSE(term.screenContains("listo"));  // still in the long stretch
  term.send("7\r");                             // typed meanwhile: CR stays CR
  ASSERT_TRUE(term.waitForExit());
  EXPECT_EQ(*term.exitStatus(), 0);
  // The row also shows that the tty did not echo: a "7" typed while its own modes were in force
  // would have appeared between the words.
  EXPECT_EQ(term.rowTrimmed(1), "hola listo c55 c13");
  EXPECT_TRUE(test::sameTermios(term.slaveTermios(), before));
}

// ---- Not a terminal: the transcript and piped answers

struct Pipe {
  // -1 marks an end that is closed or was never opened. If pipe() fails both stay so, and the
  // destructor closes nothing.
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    // Forgetting the number makes a second close harmless; otherwise it could hit an unrelated
    // file that has since been given the same number.
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // Returns what is in the pipe at this moment. Reading does not block, so it also ends when the
  // pipe is empty but its write end is still open; call it after the host has written everything.
  std::string readAll() {
    ::fcntl(read, F_SETFL, O_NONBLOCK);
    std::string all;
    char buffer[4096];
    ssize_t n;
    // The :: is needed because the member named read hides the function inside this struct.
    while ((n = ::read(read, buffer, sizeof buffer)) > 0)
      all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
};

std::string describeKey(const Key& key) {
  if (key.kind == Key::Kind::Left) return "L";
  if (key.kind == Key::Kind::NoCharacter) return "N";
  return std::to_string(key.code);
}

TEST(HostTerminalPipes, PipedAnswersAreKeysAndTheirEndIsABreak) {
  Pipe in;
  Pipe out;
  const std::string answers = "12\r\nN\xc3\xbam\n\xa3\r";
  // The whole input is written before anyone reads, which works because these few bytes fit in the
  // pipe's buffer.
  ASSERT_EQ(::write(in.write, answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()));
  in.closeWrite();
  auto host = takeOverHost(in.read, out.write);
  EXPECT_EQ(host->width(), 80);
  std::vector<std::string> keys;
  // The loop normally ends on the break that follows the last key. The count only bounds the test
  // should that break never come.
  for (int i = 0; i < 50 && !host->takeBreakRequest(); ++i) {
    if (auto key = host->nextKey(milliseconds(50))) keys.push_back(describeKey(*key));
  }
  // CR LF gives a single 13 and a lone LF gives one too. C3 BA is ú in UTF-8, code 163; the bare
  // byte A3 is not valid UTF-8 and is taken as the CP437 code, again 163.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"49", "50", "13", "78", "163", "109", "13", "163", "13"}));
  // From then on, a break is asked for every time.
  EXPECT_TRUE(host->takeBreakRequest());
  EXPECT_TRUE(host->takeBreakRequest());
  EXPECT_FALSE(host->nextKey(milliseconds(10)).has_value());
  host->restore();
}

TEST(HostTerminalPipes, BreakIsNotAskedWhileAnswersAreStillToCome) {
  Pipe in;
  Pipe out;
  auto host = takeOverHost(in.read, out.write);
  // An open but empty pipe is a timeout, not an end: no key and no break, and the host must still
  // deliver what is written later.
  EXPECT_FALSE(host->nextKey(milliseconds(20)).has_value());
  EXPECT_FALSE(host->takeBreakRequest());
  ASSERT_EQ(::write(in.write, "7", 1), 1);
  auto key = host->nextKey(milliseconds(500));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->code, '7');
  EXPECT_FALSE(host->takeBreakRequest());
  host->restore();
}

TEST(HostTerminalPipes, TranscriptIsPlainUtf8WithLineEnds) {
  Pipe in;
  Pipe out;
  in.closeWrite();
  auto host = takeOverHost(in.read, out.write);
  {
    // The inner block ends the Console's life before the host is given back.
    Console console(*host, *host);
    console.clearScreen();
    console.writeText("N\xA3m. pisos = ");
    console.writeText("12");
    console.newLine();
    console.writeText("\a\x01\x1b\x7f\xA8");
    console.writeText("\x0c");  // clears: nothing in the transcript
    console.writeText(std::string(82, 'x'));
    for (int i = 0; i < 30; ++i) console.newLine();  // scrolls: nothing but line ends
    const auto start = Clock::now();
    console.finishTones();
    // With no terminal the tone is not played, so there is nothing to wait for even though "\a"
    // was written.
    EXPECT_LT(Clock::now() - start, milliseconds(100));
  }
  host->restore();
  std::string expected =
      "Núm. pisos = 12\n☺←⌂¿" + std::string(80, 'x') + "\nxx" + std::string(30, '\n');
  EXPECT_EQ(out.readAll(), expected);
}

TEST(HostTerminalPipes, ClosedOutputLosesTheScreenButNotTheRun) {
  Pipe in;
  Pipe out;
  // With no reader left, a write raises SIGPIPE, whose default action would end the whole test
  // program, since the host runs in this process.
  out.closeRead();
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  auto host = takeOverHost(in.read, out.write);
  {
    Console console(*host, *host);
    console.writeText("nadie lee esto");
    console.newLine();
  }
  host->restore();
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  // The handling of SIGPIPE belongs to the process, so whatever the host changes for its writes
  // has to be put back by the end.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace portico
