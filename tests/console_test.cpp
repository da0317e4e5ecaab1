/*
 * Checks the console's screen handling against a fake host. Console keeps a model of the screen
 * (cells, cursor, pending wrap) and tells the host about each change; FakeHost records these
 * events and draws its own cells from them. The tests write texts and control codes, then look at
 * the model, at the event list, or at both. The fixture builds a fresh pair with make, often once
 * per table row, and compares model and host before a pair is dropped. Text scrolls within rows 1
 * to 24, and row 25 stays outside it.
 */
#include "textio/console.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runframe/stop.hpp"
#include "support/fake_host.hpp"

namespace portico {
namespace {

using testing::FakeHost;
using testing::HostEvent;
using Kind = HostEvent::Kind;

// Every test checks at its end that the events told to the host draw exactly the
// model's screen, and that the last cursor presented is the model's.
class ConsoleTest : public ::testing::Test {
 protected:
  // Starts over with a new host and console. The old pair is compared first, since TearDown sees
  // only the last one and earlier table rows would go unchecked. The console is destroyed before
  // its host is replaced because it was built on that host. FakeHost is passed twice as it fills
  // both of the console's host parameters.
  void make(int width = 80, CursorPosition start = {1, 1}) {
    if (console) checkInSync();
    console.reset();
    host = std::make_unique<FakeHost>(width, start);
    console = std::make_unique<Console>(*host, *host);
  }

  void SetUp() override { make(); }

  void TearDown() override { checkInSync(); }

  // Compares all 25 rows, so a cell changed in the model without an event, or the reverse, fails
  // here even if the test itself never looked at it. Attribute 7 is expected everywhere.
  void checkInSync() const {
    const ScreenModel& s = console->screen();
    for (int r = 1; r <= ScreenModel::rows; ++r) {
      for (int c = 1; c <= s.width; ++c) {
        ASSERT_EQ(host->cell(r, c), s.at(r, c).byte) << "row " << r << " column " << c;
        ASSERT_EQ(s.at(r, c).attribute, 7) << "row " << r << " column " << c;
      }
    }
    // Empty until the console has presented once, as after a make with no operation; then there is
    // no cursor to compare.
    if (auto p = host->lastPresent()) {
      EXPECT_EQ(p->row, s.row);
      EXPECT_EQ(p->column, s.column);
      EXPECT_EQ(p->visible, s.cursorVisible);
    }
  }

  const ScreenModel& screen() const { return console->screen(); }
  std::string row(int r) const { return testing::modelRow(screen(), r); }
  void expectCursor(int r, int c) const {
    EXPECT_EQ(screen().row, r);
    EXPECT_EQ(screen().column, c);
  }
  // The record as short text, in order: C is a cell written with row, column and byte, L a line
  // started, S a window scroll, X a clear, T a tone, F the finishing of tones, and P a present
  // with the cursor's place, where "-" means hidden.
  std::string events() const { return describe(host->events()); }

  // Declared before the console, so that it is destroyed after it.
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<Console> console;
};

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Distinct printable bytes, so that a misplaced one shows.
std::string sample(int n) {
  std::string s;
  // Runs from '0' to 'z', with neither blanks nor control codes, and starts again after 75 bytes:
  // in sample(80) the byte at index 75 is '0' once more.
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 75);
  return s;
}

TEST_F(ConsoleTest, TakesOverTheScreenAsFound) {
  // The start position is taken over unchanged, row 25 and the last column included. Standing in
  // the last column is not a pending wrap; only a byte written there on row 24 makes one.
  struct Case {
    int hostWidth;
    CursorPosition start;
    int width, row, column;
  } cases[] = {
      {80, {1, 1}, 80, 1, 1},     {40, {7, 12}, 40, 7, 12}, {80, {25, 1}, 80, 25, 1},
      {80, {25, 80}, 80, 25, 80}, {40, {3, 40}, 40, 3, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.hostWidth << " " << c.start.row << "," << c.start.column);
    make(c.hostWidth, c.start);
    EXPECT_EQ(screen().width, c.width);
    expectCursor(c.row, c.column);
    EXPECT_FALSE(screen().wrapPending);
    EXPECT_FALSE(screen().cursorVisible);
    ASSERT_EQ(screen().cells.size(), static_cast<std::size_t>(25 * c.width));
    for (const Cell& cell : screen().cells) EXPECT_EQ(cell, (Cell{32, 7}));
    EXPECT_TRUE(host->events().empty());  // nothing is cleared or drawn
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksEverythingAndCancelsAPendingWrap) {
  make(80, {24, 78});
  console->writeText("abc");  // fills row 24 to its last column
  ASSERT_TRUE(screen().wrapPending);
  host->clearEvents();
  console->clearScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), blanks(80)) << r;
  expectCursor(1, 1);
  EXPECT_FALSE(screen().wrapPending);
  EXPECT_EQ(events(), "X P(1,1,-)");
  console->writeText("z");  // no scroll left over from the cancelled wrap
  EXPECT_EQ(host->count(Kind::WindowScrolled), 0);
  EXPECT_EQ(row(1), "z" + blanks(79));
}

TEST_F(ConsoleTest, EmptyTextLeavesEvenAPendingWrap) {
  // One byte in the last cell of row 24 is the shortest way to a pending wrap; several tests below
  // begin like this.
  make(80, {24, 80});
  console->writeText("x");
  ASSERT_TRUE(screen().wrapPending);
  // The pending scroll is carried out ahead of the next byte, so a text without bytes must leave
  // it waiting.
  console->writeText("");
  console->printText("");
  EXPECT_TRUE(screen().wrapPending);
  expectCursor(24, 80);
  EXPECT_EQ(host->count(Kind::WindowScrolled), 0);
}

TEST_F(ConsoleTest, FullWidthHeadingThenNewLineLeavesOneBlankRow) {
  make(80, {5, 1});
  const std::string heading = sample(80);
  // Above row 24 a filled row wraps at once: the cursor goes to row 6 and a line is started. The
  // newLine that follows starts the second one, which leaves row 6 blank.
  console->printText(heading);
  EXPECT_EQ(row(5), heading);
  expectCursor(6, 1);
  EXPECT_FALSE(screen().wrapPending);
  console->newLine();
  console->writeText("next");
  EXPECT_EQ(row(6), blanks(80));
  EXPECT_EQ(row(7), "next" + blanks(76));
  EXPECT_EQ(host->count(Kind::LineStarted), 2);
  EXPECT_EQ(host->count(Kind::WindowScrolled), 0);
}

TEST_F(ConsoleTest, FilledLastRowWaitsForTheNextWriteThenNewLineScrollsTwice) {
  make(80, {24, 1});
  const std::string full = sample(80);
  console->writeText(full);
  EXPECT_EQ(row(24), full);
  EXPECT_TRUE(screen().wrapPending);
  EXPECT_EQ(host->count(Kind::WindowScrolled), 0);
  EXPECT_EQ(describe(*host->lastPresent()), "P(24,80,-)");  // shown at the last cell

  host->clearEvents();
  console->newLine();
  // The first S is the scroll left pending by the full row, and "L S" is the new line itself,
  // asked for on row 24. Two scrolls take the full row from 24 to 22.
  EXPECT_EQ(events(), "S L S P(24,1,-)");
  EXPECT_EQ(row(22), full);
  EXPECT_EQ(row(23), blanks(80));
  EXPECT_EQ(row(24), blanks(80));
  expectCursor(24, 1);
  EXPECT_FALSE(screen().wrapPending);
}

TEST_F(ConsoleTest, WrapInsideOneWriteScrollsAtOnce) {
  make(80, {24, 79});
  console->writeText("ABC");
  // 'B' fills the row, and 'C' in the same write already counts as the next byte, so the scroll
  // happens between them and "AB" ends up on row 23.
  EXPECT_EQ(events(), "C(24,79,'A') C(24,80,'B') L S C(24,1,'C') P(24,2,-)");
  EXPECT_EQ(row(23).substr(78), "AB");
  EXPECT_EQ(row(24), "C" + blanks(79));
  EXPECT_FALSE(screen().wrapPending);
}

TEST_F(ConsoleTest, FitRuleOfPrintedTexts) {
  // printText starts a new line first when the text is too long for the rest of the row but not
  // for a whole row. At column 75 there is room for 6, so 10 bytes move down; at 71 there is room
  // for exactly 10. With 81 bytes a new line would not help: 79 go on row 3 from column 2 and 2 on
  // row 4, which ends at column 3. writeText just wraps.
  struct Case {
    const char* what;
    bool print;
    int startColumn;
    int length;
    int firstRow, firstColumn;  // where the text starts (start row is 3)
    int endRow, endColumn;
  } cases[] = {
      {"10 at 75 printed: new line first", true, 75, 10, 4, 1, 4, 11},
      {"10 at 75 written: 6 and 4", false, 75, 10, 3, 75, 4, 5},
      {"10 at 71 printed: fits exactly", true, 71, 10, 3, 71, 4, 1},
      {"80 at 2 printed: a row of its own", true, 2, 80, 4, 1, 5, 1},
      {"81 at 2 printed: too long, wraps", true, 2, 81, 3, 2, 4, 3},
      {"90 at 40 printed: no new line", true, 40, 90, 3, 40, 4, 50},
      {"0 at 80 printed: nothing", true, 80, 0, 3, 80, 3, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(80, {3, c.startColumn});
    const std::string text = sample(c.length);
    if (c.print) {
      console->printText(text);
    } else {
      console->writeText(text);
    }
    expectCursor(c.endRow, c.endColumn);
    // Laid out from its first cell, row by row; nothing else on the screen.
    std::string expected(static_cast<std::size_t>(25 * 80), ' ');
    // Index of the first cell in the screen laid out as one string; row 4, column 1 gives 240.
    // Replacing as many bytes as the text has keeps the string at 2000.
    std::size_t at = static_cast<std::size_t>((c.firstRow - 1) * 80 + c.firstColumn - 1);
    expected.replace(at, text.size(), text);
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(row(r), expected.substr(static_cast<std::size_t>((r - 1) * 80), 80)) << "row " << r;
    }
  }
}

TEST_F(ConsoleTest, FitRuleCountsAPendingWrapAsColumnOne) {
  make(80, {24, 80});
  console->writeText("x");
  ASSERT_TRUE(screen().wrapPending);
  const std::string heading = sample(80);
  // The cursor still reads column 80 here. Measured from there, 80 bytes would not fit and an
  // extra new line would scroll a second time, putting "x" on row 22 instead of 23.
  console->printText(heading);  // fits at column 1: only the pending scroll
  EXPECT_EQ(host->count(Kind::WindowScrolled), 1);
  EXPECT_EQ(row(23), blanks(79) + "x");
  EXPECT_EQ(row(24), heading);
  EXPECT_TRUE(screen().wrapPending);
}

TEST_F(ConsoleTest, TabsWriteBlanksToTheNextStop) {
  // Stops lie at columns 1, 9, 17 and so on, and a tab on a stop goes to the next one. From column
  // 12 it takes 5 blanks to reach 17. From 75 it takes 6, which fill the row up to column 80, so
  // the cursor wraps to row 4.
  struct Case {
    int width, column;
    int blanks;
    int endRow, endColumn;  // start row is 3
  } cases[] = {
      {80, 1, 8, 3, 9},  {80, 9, 8, 3, 17}, {80, 12, 5, 3, 17}, {80, 72, 1, 3, 73},
      {80, 73, 8, 4, 1}, {80, 75, 6, 4, 1}, {80, 80, 1, 4, 1},  {40, 33, 8, 4, 1},
      {40, 38, 3, 4, 1}, {40, 1, 8, 3, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " column " << c.column);
    make(c.width, {3, c.column});
    console->writeText("\t");
    expectCursor(c.endRow, c.endColumn);
    // The blanks are written, not skipped over.
    std::vector<HostEvent> expected;
    for (int i = 0; i < c.blanks; ++i) {
      expected.push_back({Kind::CellWritten, 3, c.column + i, 32, false});
    }
    // Only the cells are compared; the record also holds the present and, at the edge, the started
    // line.
    std::vector<HostEvent> cells;
    for (const auto& e : host->events()) {
      if (e.kind == Kind::CellWritten) cells.push_back(e);
    }
    EXPECT_EQ(describe(cells), describe(expected));
    EXPECT_EQ(host->count(Kind::LineStarted), c.endRow == 4 ? 1 : 0);
  }
}

TEST_F(ConsoleTest, TabFromTheLastStopOfRow24LeavesTheScrollPending) {
  make(80, {24, 73});
  // Eight blanks fill columns 73 to 80, so a tab obeys the same delayed scroll as text does.
  console->writeText("\t");
  EXPECT_TRUE(screen().wrapPending);
  EXPECT_EQ(host->count(Kind::WindowScrolled), 0);
  console->writeText("y");
  EXPECT_EQ(host->count(Kind::WindowScrolled), 1);
  EXPECT_EQ(row(24), "y" + blanks(79));
}

TEST_F(ConsoleTest, BytesThatAreNoControlCodesAreGlyphs) {
  // The codes that other tests use as controls (7, 9 to 13 and 28 to 31) are left out. Backspace
  // (8) and escape (27) have no special effect here and are stored as they come.
  const std::uint8_t glyphs[] = {0, 1, 6, 8, 14, 27, 32, 65, 127, 0xA1, 0xA2, 0xA3, 255};
  for (std::uint8_t b : glyphs) {
    SCOPED_TRACE(static_cast<int>(b));
    make(80, {5, 10});
    console->writeText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(screen().at(5, 10).byte, b);
    expectCursor(5, 11);  // code 8 moves on, not back
  }
  make(80, {2, 1});
  console->writeText("A\bB\x1b");
  EXPECT_EQ(row(2).substr(0, 4), "A\bB\x1b");
  expectCursor(2, 5);
}

TEST_F(ConsoleTest, CursorMovesStayInTheWindowAndNeverScroll) {
  // Code 28 moves right, 29 left, 30 up, 31 down and 11 to the top left. Left and right run on
  // across row ends, so left from (5,1) gives (4,80), but they stop at (1,1) and (24,80). Up and
  // down stop at the edge. A cursor found on row 25 can move up or left out of it, while down, and
  // right from its last column, leave it there.
  struct Case {
    int width;
    CursorPosition from;
    char code;
    CursorPosition to;
  } cases[] = {
      {80, {5, 1}, 29, {4, 80}},    {80, {1, 1}, 29, {1, 1}},   {80, {5, 10}, 29, {5, 9}},
      {40, {5, 1}, 29, {4, 40}},    {80, {5, 80}, 28, {6, 1}},  {80, {24, 80}, 28, {24, 80}},
      {80, {5, 10}, 28, {5, 11}},   {80, {1, 5}, 30, {1, 5}},   {80, {5, 5}, 30, {4, 5}},
      {80, {24, 5}, 31, {24, 5}},   {80, {5, 5}, 31, {6, 5}},   {80, {9, 9}, 11, {1, 1}},
      {80, {25, 1}, 29, {24, 80}},  {80, {25, 5}, 30, {24, 5}}, {80, {25, 5}, 31, {25, 5}},
      {80, {25, 80}, 28, {25, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "code " << int{c.code} << " from " << c.from.row << "," << c.from.column);
    make(c.width, c.from);
    console->writeText(std::string(1, c.code));
    expectCursor(c.to.row, c.to.column);
    EXPECT_EQ(host->events().size(), 1u) << events();  // only the present: no cell, line, scroll
  }
}

TEST_F(ConsoleTest, LineFeedAndReturnStartANewLine) {
  for (const char* code : {"\n", "\r"}) {
    SCOPED_TRACE(int{code[0]});
    // From row 23 the new line only moves down to row 24, so there is an L without an S. The
    // second new line starts on row 24 and needs both.
    make(80, {23, 7});
    console->writeText(code);
    EXPECT_EQ(events(), "L P(24,1,-)");
    host->clearEvents();
    console->writeText("w");
    console->writeText(code);  // from row 24 the window scrolls at once
    EXPECT_EQ(events(), "C(24,1,'w') P(24,2,-) L S P(24,1,-)");
    EXPECT_EQ(row(23), "w" + blanks(79));
  }
}

TEST_F(ConsoleTest, LongOutputNeverTouchesRow25) {
  make(80, {1, 1});
  for (int i = 0; i < 60; ++i) {
    // Lengths run from 37 to 96, so some texts fit a row and others must wrap. The codes after
    // each one, a tab, two downs and a right, press against the lower edge between texts.
    console->printText(sample(37 + i));
    console->writeText("\t\x1f\x1f\x1c");
    if (i % 3 == 0) console->newLine();
  }
  console->writeText("\x1f\x1f\x1f\x1f\x1c\x1c");
  EXPECT_GT(host->count(Kind::WindowScrolled), 20);
  // Presents are checked as well as cells, since the cursor must not be shown on row 25 either.
  for (const auto& e : host->events()) {
    if (e.kind == Kind::CellWritten || e.kind == Kind::Present) {
      EXPECT_LE(e.row, 24) << describe(e);
    }
  }
  EXPECT_EQ(row(25), blanks(80));
}

TEST_F(ConsoleTest, CursorFoundOnRow25) {
  make(80, {25, 1});
  console->newLine();  // the first new line scrolls once and goes to row 24
  EXPECT_EQ(events(), "L S P(24,1,-)");
  console->writeText("Error");
  EXPECT_EQ(row(24), "Error" + blanks(75));
  EXPECT_EQ(row(25), blanks(80));

  // A byte written before any new line does not land on row 25 either.
  make(80, {25, 10});
  console->writeText("ab");
  // The scroll takes the cursor up to row 24 but keeps its column, so 'a' lands at column 10; a
  // new line would have gone to column 1.
  EXPECT_EQ(events(), "S C(24,10,'a') C(24,11,'b') P(24,12,-)");
  EXPECT_EQ(row(25), blanks(80));
}

TEST_F(ConsoleTest, BellQueuesAToneAndLeavesTheCursor) {
  make(80, {2, 2});
  console->writeText("a\ab\a");
  // Tones keep their place among the cells, and only the two letters move the cursor, from column
  // 2 to 4.
  EXPECT_EQ(events(), "C(2,2,'a') T C(2,3,'b') T P(2,4,-)");
  EXPECT_EQ(host->toneCount(), 2);
}

TEST_F(ConsoleTest, FormFeedClearsInsideAWrite) {
  make(80, {12, 30});
  console->writeText("AB\fC");
  // The clear acts in the middle of the text: 'A' and 'B' were drawn and then erased, and 'C' goes
  // to the top left. One present covers the whole write.
  EXPECT_EQ(events(), "C(12,30,'A') C(12,31,'B') X C(1,1,'C') P(1,2,-)");
  EXPECT_EQ(row(12), blanks(80));
}

TEST_F(ConsoleTest, PendingScrollComesBeforeAnyByte) {
  // Any code first carries out the pending scroll, which puts the cursor at (24,1), and then acts
  // from there: left gives (23,80), up gives (23,1). Even a form feed scrolls before it clears,
  // unlike clearScreen, which drops the pending scroll.
  struct Case {
    char code;
    const char* events;  // after the write that filled row 24
    CursorPosition to;
  } cases[] = {
      {11, "S P(1,1,-)", {1, 1}},
      {7, "S T P(24,1,-)", {24, 1}},
      {29, "S P(23,80,-)", {23, 80}},
      {28, "S P(24,2,-)", {24, 2}},
      {12, "S X P(1,1,-)", {1, 1}},
      {30, "S P(23,1,-)", {23, 1}},
      {8, "S C(24,1,#8) P(24,2,-)", {24, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.code});
    make(80, {24, 80});
    console->writeText("x");
    host->clearEvents();
    console->writeText(std::string(1, c.code));
    EXPECT_EQ(events(), c.events);
    expectCursor(c.to.row, c.to.column);
    EXPECT_FALSE(screen().wrapPending);
  }
}

TEST_F(ConsoleTest, CursorRightPastTheEdgeIsNoNewLine) {
  make(80, {5, 80});
  console->writeText("\x1c");
  // Text that runs over the edge reports a started line; a cursor move to the same place does not.
  EXPECT_EQ(host->count(Kind::LineStarted), 0);
  expectCursor(6, 1);
}

TEST_F(ConsoleTest, EveryOperationPresentsOnceAndTheCursorShowsOnlyWhenAsked) {
  make(80, {4, 4});
  console->writeText("keep");
  // The steps run in this order on one console, and each depends on the state left before it: the
  // cursor shown by showCursor stays visible through the next write, and hidden after hideCursor
  // until restoreAtEnd.
  struct Step {
    const char* what;
    void (*run)(Console&);
    bool visible;
  } steps[] = {
      {"writeText", [](Console& c) { c.writeText("ab\r\ncd"); }, false},
      {"printText", [](Console& c) { c.printText(std::string(78, 'p')); }, false},
      {"newLine", [](Console& c) { c.newLine(); }, false},
      {"showCursor", [](Console& c) { c.showCursor(); }, true},
      {"writeText shown", [](Console& c) { c.writeText("q"); }, true},
      {"hideCursor", [](Console& c) { c.hideCursor(); }, false},
      {"clearScreen", [](Console& c) { c.clearScreen(); }, false},
      {"writeText again", [](Console& c) { c.writeText("end"); }, false},
      {"restoreAtEnd", [](Console& c) { c.restoreAtEnd(); }, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Cleared before each step, so the count covers a single operation, and after the loop the
    // record holds the events of restoreAtEnd alone.
    host->clearEvents();
    s.run(*console);
    ASSERT_EQ(host->count(Kind::Present), 1) << events();
    EXPECT_EQ(host->events().back().kind, Kind::Present);
    EXPECT_EQ(host->events().back().visible, s.visible);
    EXPECT_EQ(screen().cursorVisible, s.visible);
  }
  // restoreAtEnd shows the cursor where output stands and changes nothing else.
  EXPECT_EQ(row(1), "end" + blanks(77));
  expectCursor(1, 4);
  EXPECT_EQ(host->count(Kind::CellWritten), 0);

  host->clearEvents();
  console->pollBreak();
  console->finishTones();
  // Without a break request pollBreak tells the host nothing. Neither call presents.
  EXPECT_EQ(events(), "F");
}

TEST_F(ConsoleTest, BreakRequestEndsTheProgramAndDiscardsTypeAhead) {
  host->type("abc");
  host->requestBreak();
  EXPECT_THROW(console->pollBreak(), EndRequest);
  EXPECT_EQ(host->keysLeft(), 0u);
  EXPECT_EQ(host->keysDiscarded(), 3u);
  EXPECT_NO_THROW(console->pollBreak());  // acted upon once, then clear

  // printText looks first: nothing of the text is written, no new line.
  make(80, {3, 75});
  // From column 75 this text would need a new line first, so an empty record shows that the break
  // is looked at before the fit rule acts.
  host->requestBreak();
  EXPECT_THROW(console->printText("0123456789"), EndRequest);
  EXPECT_TRUE(host->events().empty()) << events();
  expectCursor(3, 75);
  // writeText does not look at the break key.
  host->requestBreak();
  EXPECT_NO_THROW(console->writeText("ab"));
  // The request survived the writeText above, and printText acts on it even with an empty text.
  EXPECT_THROW(console->printText(""), EndRequest);
}

}  // namespace
}  // namespace portico
