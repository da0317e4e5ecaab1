#pragma once
// TerminalScreen: the console's screen drawn on a character terminal. It keeps a
// shadow of the 25 rows and what it has put on the terminal, and at present()
// appends to its output what brings the terminal up to date. It makes no system
// calls: the host writes output() where the terminal is.
//
// Where the console's 25 rows sit on the terminal:
// - A terminal of 25 rows: the console's rows are the terminal's rows.
// - A taller terminal: once the screen has been cleared (or drawn anew), the
//   console's rows are the terminal's top 25; the rows below are left as they
//   are, except that clearing the screen clears the whole terminal. Before that
//   (what the terminal shows is still the shell's), the console's rows are laid
//   over the terminal so that the cursor as found stands on the console's row
//   23 when it is lower than that: a new line from there comes on the line
//   below it, and text that would go below the terminal's last row scrolls the
//   whole terminal up first, as the shell's own output would.
// - A shorter terminal shows as many of the console's rows as it has, the rows
//   around the cursor; when the cursor goes below its last row the whole
//   terminal scrolls up, so that nothing that was there is written over.
// A terminal narrower than the console shows the console's first columns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/console_host.hpp"

namespace portico {

// The request for the cursor position, sent once at start; the terminal
// answers ESC [ row ; col R.
inline constexpr char kCursorPositionRequest[] = "\x1b[6n";

// What gives the terminal back: the whole screen as scrolling region, the
// cursor at row, column (terminal coordinates) and visible. Writes at most 32
// bytes into buffer and returns their number; async-signal-safe (no
// allocation, no library formatting), so that a signal handler may use it.
std::size_t formatRestoreSequence(char* buffer, int row, int column);
inline constexpr std::size_t kRestoreSequenceMax = 32;

class TerminalScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kWindowRows = 24;

  TerminalScreen(int width, int terminalRows, int terminalColumns);

  int width() const { return width_; }

  // What takes the terminal over: the cursor hidden, normal attributes, the
  // scrolling region of rows 1 to 24 (on a terminal of 25 rows), the cursor put
  // back at found (terminal row and column). Returns where that is on the
  // console.
  CursorPosition start(CursorPosition found);

  void cellWritten(int row, int column, std::uint8_t byte);
  void windowScrolled();
  void screenCleared();
  void bell();

  // Draws what changed since the last present, then the cursor.
  void present(CursorPosition cursor, bool cursorVisible);

  // The terminal has lost what it showed (a resize, a return from suspension):
  // the modes of start() are set again and the next present() draws every row
  // anew from the shadow.
  void redrawAll();
  void setTerminalSize(int rows, int columns);

  // Where the terminal's cursor was last put (terminal row and column).
  CursorPosition terminalCursor() const { return terminalCursor_; }

  std::string& output() { return out_; }

 private:
  int visibleColumns() const;
  // The console's window scrolls by the terminal's scrolling region of rows 1
  // to 24, set for the whole run.
  bool regionSet() const { return terminalRows_ == kRows || (terminalRows_ > kRows && !found_); }
  int consoleRow(int terminalRow) const { return terminalRow - offset_; }
  void followCursor(int row);
  void scrollTerminal(int lines);
  void shiftShownUp(int firstRow, int lastRow, int lines);
  void moveTo(int terminalRow, int column);
  void setModes();
  std::size_t modelIndex(int row, int column) const;
  std::size_t shownIndex(int terminalRow, int column) const;

  int width_;
  int terminalRows_;
  int terminalColumns_;
  int offset_ = 0;     // terminal row = console row + offset_
  bool found_ = true;  // the terminal still shows what it showed at start

  std::vector<std::uint8_t> shadow_;  // kRows x width_
  std::vector<bool> written_;         // cells written since the last present
  // What the terminal shows, per terminal row (all of them) and console
  // column: a byte, or kFound
  // for what was there when the program started (not known, not drawn over
  // unless something is written there).
  static constexpr int kFound = -1;
  std::vector<int> shown_;

  CursorPosition terminalCursor_{1, 1};
  bool cursorKnown_ = false;  // terminalCursor_ is where the terminal's cursor is
  int cursorShown_ = -1;      // -1 not known, 0 hidden, 1 visible
  std::string out_;
};

// The scroll of the console's window in a copy of its cells (rows of width
// cells, row 1 first): rows 2 to 24 move up one, row 24 becomes fill, row 25
// stays.
template <typename Cells, typename Fill>
void scrollWindowCells(Cells& cells, int width, Fill fill) {
  constexpr std::ptrdiff_t kWindow = TerminalScreen::kWindowRows;
  const auto row = static_cast<std::ptrdiff_t>(width);
  std::copy(cells.begin() + row, cells.begin() + kWindow * row, cells.begin());
  std::fill(cells.begin() + (kWindow - 1) * row, cells.begin() + kWindow * row, fill);
}

}  // namespace portico
