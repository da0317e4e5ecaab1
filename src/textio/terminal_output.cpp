// The escape sequences that portico sends to a terminal, all of them:
//
//   ESC [ row ; col H   CUP, cursor position (before every run of cells drawn)
//   ESC [ 1 ; 24 r      DECSTBM, scrolling region rows 1 to 24 (the console's
//                       rows on the terminal's top 25); ESC [ r resets it to the
//                       whole screen; ESC [ t ; b r, a region set only for one
//                       scroll of the window laid lower on a taller terminal
//   LF                  at row 24 (or the region's last row), scrolls the region
//                       up one row; at the terminal's last row, with no region,
//                       scrolls the whole terminal
//   ESC [ J             ED, erases from the cursor (at 1,1) to the end: clearing
//   ESC [ 2 K           EL, erases a row (redrawing after a resize)
//   ESC [ ? 25 l / h    DECTCEM, hides / shows the cursor
//   ESC [ 0 m           SGR, normal attributes: the console's attribute 7 is the
//                       terminal's own light-on-dark text
//   BEL                 one bell tone
//   ESC [ 6 n           DSR, asks the cursor position once at start
//
// Every cell's byte goes out as the UTF-8 form of its code page 437 glyph, the
// control codes 0 to 31 and 127 included (0 as a blank), so no byte of a cell
// ever acts on the terminal.

#include "textio/terminal_output.hpp"

#include <algorithm>

#include "textio/cp437.hpp"

namespace portico {

namespace {

constexpr std::uint8_t kBlank = 32;

// Appends the decimal digits of a positive number; async-signal-safe.
char* putNumber(char* p, int value) {
  char digits[12];
  int n = 0;
  if (value <= 0) value = 1;
  while (value > 0 && n < 11) {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* putText(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

// ESC [ first ; second final: a cursor position (H) or a scrolling region (r);
// async-signal-safe.
char* putSequence(char* p, int first, int second, char final) {
  p = putText(p, "\x1b[");
  p = putNumber(p, std::min(first, 9999));
  *p++ = ';';
  p = putNumber(p, std::min(second, 9999));
  *p++ = final;
  return p;
}

void appendSequence(std::string& out, int first, int second, char final) {
  char buffer[32];
  const char* end = putSequence(buffer, first, second, final);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

std::size_t formatRestoreSequence(char* buffer, int row, int column) {
  // ESC [ r also puts the cursor home, so the cursor is placed after it.
  char* p = putText(buffer, "\x1b[r");
  p = putSequence(p, row, column, 'H');
  p = putText(p, "\x1b[?25h");
  return static_cast<std::size_t>(p - buffer);
}

TerminalScreen::TerminalScreen(int width, int terminalRows, int terminalColumns)
    : width_(width),
      terminalRows_(std::max(1, terminalRows)),
      terminalColumns_(std::max(1, terminalColumns)),
      shadow_(static_cast<std::size_t>(kRows * width), kBlank),
      written_(static_cast<std::size_t>(kRows * width), false),
      shown_(static_cast<std::size_t>(terminalRows_ * width), kFound) {}

std::size_t TerminalScreen::modelIndex(int row, int column) const {
  return static_cast<std::size_t>((row - 1) * width_ + (column - 1));
}

std::size_t TerminalScreen::shownIndex(int terminalRow, int column) const {
  return static_cast<std::size_t>((terminalRow - 1) * width_ + (column - 1));
}

int TerminalScreen::visibleColumns() const {
  return std::min(terminalColumns_, width_);
}

void TerminalScreen::moveTo(int terminalRow, int column) {
  if (cursorKnown_ && terminalCursor_.row == terminalRow && terminalCursor_.column == column)
    return;
  appendSequence(out_, terminalRow, column, 'H');
  terminalCursor_ = CursorPosition{terminalRow, column};
  cursorKnown_ = true;
}

void TerminalScreen::setModes() {
  out_ += "\x1b[?25l\x1b[0m";
  out_ += regionSet() ? "\x1b[1;24r" : "\x1b[r";
  cursorKnown_ = false;  // DECSTBM puts the cursor home
  cursorShown_ = 0;
}

CursorPosition TerminalScreen::start(CursorPosition found) {
  found.row = std::clamp(found.row, 1, terminalRows_);
  found.column = std::max(found.column, 1);
  offset_ = 0;
  if (terminalRows_ > kRows) offset_ = std::max(0, found.row - (kWindowRows - 1));
  setModes();
  moveTo(found.row, found.column);
  return CursorPosition{consoleRow(found.row), std::min(found.column, width_)};
}

// Rows firstRow to lastRow of the terminal moved up by lines: so does what
// they show; the rows that came in are blank.
void TerminalScreen::shiftShownUp(int firstRow, int lastRow, int lines) {
  for (int t = firstRow; t <= lastRow; ++t) {
    const auto to = shown_.begin() + static_cast<std::ptrdiff_t>(shownIndex(t, 1));
    if (t + lines <= lastRow) {
      const auto from = shown_.begin() + static_cast<std::ptrdiff_t>(shownIndex(t + lines, 1));
      std::copy(from, from + width_, to);
    } else {
      std::fill(to, to + width_, static_cast<int>(kBlank));
    }
  }
}

// The whole terminal scrolls up by lines (no scrolling region is set): line
// feeds at its last row.
void TerminalScreen::scrollTerminal(int lines) {
  // More than a screenful blanks it all: one screenful of line feeds does.
  const int feeds = std::min(lines, terminalRows_);
  moveTo(terminalRows_, 1);
  out_.append(static_cast<std::size_t>(feeds), '\n');
  terminalCursor_ = CursorPosition{terminalRows_, 1};
  shiftShownUp(1, terminalRows_, feeds);
  offset_ -= lines;
}

// Keeps the console's row on the terminal where the rows do not stand fixed.
void TerminalScreen::followCursor(int row) {
  if (regionSet()) {
    offset_ = 0;
    return;
  }
  if (row + offset_ > terminalRows_) scrollTerminal(row + offset_ - terminalRows_);
  // Up above the first row (a short terminal): the rows are drawn anew.
  if (row + offset_ < 1) offset_ = 1 - row;
}

void TerminalScreen::cellWritten(int row, int column, std::uint8_t byte) {
  if (row < 1 || row > kRows || column < 1 || column > width_) return;
  shadow_[modelIndex(row, column)] = byte;
  written_[modelIndex(row, column)] = true;
}

void TerminalScreen::windowScrolled() {
  scrollWindowCells(shadow_, width_, kBlank);
  scrollWindowCells(written_, width_, false);
  if (regionSet()) {
    moveTo(kWindowRows, 1);
    out_ += '\n';
    terminalCursor_ = CursorPosition{kWindowRows, 1};
    shiftShownUp(1, kWindowRows, 1);
  } else if (terminalRows_ > kRows) {
    // Laid over what was found: the window's rows scroll by a region set for
    // the moment, once they are all on the terminal.
    followCursor(kWindowRows);
    const int top = 1 + offset_;
    const int bottom = kWindowRows + offset_;
    appendSequence(out_, top, bottom, 'r');
    cursorKnown_ = false;
    moveTo(bottom, 1);
    out_ += "\n\x1b[r";
    cursorKnown_ = false;
    shiftShownUp(top, bottom, 1);
  }
  // A shorter terminal: the rows are drawn anew from the shadow.
}

void TerminalScreen::screenCleared() {
  std::fill(shadow_.begin(), shadow_.end(), kBlank);
  std::fill(written_.begin(), written_.end(), false);
  if (found_) {
    found_ = false;
    offset_ = 0;
    if (terminalRows_ > kRows) setModes();  // the console's rows are the top 25 from now on
  }
  // The whole terminal, rows below the 25th included: what the program found
  // there would look like part of its screen.
  moveTo(1, 1);
  out_ += "\x1b[J";
  std::fill(shown_.begin(), shown_.end(), static_cast<int>(kBlank));
}

void TerminalScreen::bell() {
  out_ += '\a';
}

void TerminalScreen::redrawAll() {
  found_ = false;
  offset_ = std::clamp(offset_, std::min(0, terminalRows_ - kRows), 0);
  setModes();
  for (int t = 1; t <= terminalRows_; ++t) {
    const int row = consoleRow(t);
    if (row < 1 || row > kRows) continue;
    moveTo(t, 1);
    out_ += "\x1b[2K";
    std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(shownIndex(t, 1)), width_,
                static_cast<int>(kBlank));
  }
}

void TerminalScreen::setTerminalSize(int rows, int columns) {
  terminalRows_ = std::max(1, rows);
  terminalColumns_ = std::max(1, columns);
  shown_.assign(static_cast<std::size_t>(terminalRows_ * width_), kFound);
  redrawAll();
}

void TerminalScreen::present(CursorPosition cursor, bool cursorVisible) {
  const int columns = visibleColumns();
  const int cursorRow = std::clamp(cursor.row, 1, kRows);
  followCursor(cursorRow);
  for (int t = 1; t <= terminalRows_; ++t) {
    const int row = consoleRow(t);
    if (row < 1 || row > kRows) continue;
    auto needsDrawing = [&](int column) {
      const std::size_t m = modelIndex(row, column);
      const int shown = shown_[shownIndex(t, column)];
      if (shown == shadow_[m]) return false;
      // What the program found on the screen stays until it is written over.
      return !(shown == kFound && shadow_[m] == kBlank && !written_[m]);
    };
    int column = 1;
    while (column <= columns) {
      if (!needsDrawing(column)) {
        ++column;
        continue;
      }
      moveTo(t, column);
      while (column <= columns && needsDrawing(column)) {
        const std::uint8_t byte = shadow_[modelIndex(row, column)];
        out_ += cp437Glyph(byte);
        shown_[shownIndex(t, column)] = byte;
        ++column;
      }
      // After the terminal's last column the cursor waits to wrap: its place is
      // not known for sure.
      terminalCursor_ = CursorPosition{t, column};
      cursorKnown_ = column <= terminalColumns_;
    }
  }
  std::fill(written_.begin(), written_.end(), false);

  moveTo(std::clamp(cursorRow + offset_, 1, terminalRows_), std::clamp(cursor.column, 1, columns));
  const int wanted = cursorVisible ? 1 : 0;
  if (cursorShown_ != wanted) {
    out_ += cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
    cursorShown_ = wanted;
  }
}

}  // namespace portico
