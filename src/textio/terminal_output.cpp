// The escape sequences that portico sends to a terminal, all of them:
//
//   ESC [ row ; col H   CUP, cursor position (before every run of cells drawn)
//   ESC [ 1 ; 24 r      DECSTBM, scrolling region rows 1 to 24 (terminals of 25
//                       rows or more); ESC [ r resets it to the whole screen
//   LF                  at row 24, scrolls the region up one row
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

void appendCup(std::string& out, int row, int column) {
  char buffer[32];
  char* p = putText(buffer, "\x1b[");
  p = putNumber(p, row);
  *p++ = ';';
  p = putNumber(p, column);
  *p++ = 'H';
  out.append(buffer, static_cast<std::size_t>(p - buffer));
}

}  // namespace

std::size_t formatRestoreSequence(char* buffer, int row, int column) {
  // ESC [ r also puts the cursor home, so the cursor is placed after it.
  char* p = putText(buffer, "\x1b[r\x1b[");
  p = putNumber(p, std::min(row, 9999));
  *p++ = ';';
  p = putNumber(p, std::min(column, 9999));
  p = putText(p, "H\x1b[?25h");
  return static_cast<std::size_t>(p - buffer);
}

TerminalScreen::TerminalScreen(int width, int terminalRows, int terminalColumns)
    : width_(width),
      terminalRows_(std::max(1, terminalRows)),
      terminalColumns_(std::max(1, terminalColumns)),
      shadow_(static_cast<std::size_t>(kRows * width), kBlank),
      written_(static_cast<std::size_t>(kRows * width), false),
      shown_(static_cast<std::size_t>(kRows * width), kFound) {}

std::size_t TerminalScreen::modelIndex(int row, int column) const {
  return static_cast<std::size_t>((row - 1) * width_ + (column - 1));
}

std::size_t TerminalScreen::shownIndex(int terminalRow, int column) const {
  return modelIndex(terminalRow, column);
}

int TerminalScreen::visibleRows() const {
  return std::min(terminalRows_, kRows);
}

int TerminalScreen::visibleColumns() const {
  return std::min(terminalColumns_, width_);
}

void TerminalScreen::moveTo(int terminalRow, int column) {
  if (cursorKnown_ && terminalCursor_.row == terminalRow && terminalCursor_.column == column)
    return;
  appendCup(out_, terminalRow, column);
  terminalCursor_ = CursorPosition{terminalRow, column};
  cursorKnown_ = true;
}

void TerminalScreen::setModes() {
  out_ += "\x1b[?25l\x1b[0m";
  out_ += hardwareScroll() ? "\x1b[1;24r" : "\x1b[r";
  cursorKnown_ = false;  // DECSTBM puts the cursor home
  cursorShown_ = 0;
}

void TerminalScreen::start(CursorPosition found) {
  setModes();
  moveTo(found.row, found.column);
}

void TerminalScreen::cellWritten(int row, int column, std::uint8_t byte) {
  if (row < 1 || row > kRows || column < 1 || column > width_) return;
  shadow_[modelIndex(row, column)] = byte;
  written_[modelIndex(row, column)] = true;
}

void TerminalScreen::windowScrolled() {
  const auto rowLength = static_cast<std::ptrdiff_t>(width_);
  auto shiftUp = [&](auto& cells, auto blank) {
    std::copy(cells.begin() + rowLength, cells.begin() + kWindowRows * rowLength, cells.begin());
    std::fill(cells.begin() + (kWindowRows - 1) * rowLength,
              cells.begin() + kWindowRows * rowLength, blank);
  };
  shiftUp(shadow_, kBlank);
  shiftUp(written_, false);
  if (hardwareScroll()) {
    moveTo(kWindowRows, 1);
    out_ += '\n';
    terminalCursor_ = CursorPosition{kWindowRows, 1};
    shiftUp(shown_, static_cast<int>(kBlank));
  }
}

void TerminalScreen::screenCleared() {
  std::fill(shadow_.begin(), shadow_.end(), kBlank);
  std::fill(written_.begin(), written_.end(), false);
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
  setModes();
  for (int t = 1; t <= visibleRows(); ++t) {
    moveTo(t, 1);
    out_ += "\x1b[2K";
    std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(shownIndex(t, 1)), width_,
                static_cast<int>(kBlank));
  }
}

void TerminalScreen::setTerminalSize(int rows, int columns) {
  terminalRows_ = std::max(1, rows);
  terminalColumns_ = std::max(1, columns);
  redrawAll();
}

void TerminalScreen::present(CursorPosition cursor, bool cursorVisible) {
  const int rows = visibleRows();
  const int columns = visibleColumns();
  const int cursorRow = std::clamp(cursor.row, 1, kRows);
  if (hardwareScroll()) {
    top_ = 1;
  } else {
    if (cursorRow < top_) top_ = cursorRow;
    if (cursorRow > top_ + rows - 1) top_ = cursorRow - rows + 1;
    top_ = std::clamp(top_, 1, kRows - rows + 1);
  }
  for (int t = 1; t <= rows; ++t) {
    const int row = top_ + t - 1;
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

  moveTo(std::clamp(cursorRow - top_ + 1, 1, rows), std::clamp(cursor.column, 1, columns));
  const int wanted = cursorVisible ? 1 : 0;
  if (cursorShown_ != wanted) {
    out_ += cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
    cursorShown_ = wanted;
  }
}

}  // namespace portico
