#pragma once
// The console: the program's only display, a character screen of 25 rows with a
// text window of rows 1 to 24. The in-memory model kept here is the truth; the
// host is told every change as it happens and only shows (or records) it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "textio/console_host.hpp"

namespace portico {

// One screen cell: a code page 437 byte, shown as its glyph, and its colour
// attribute (7, light grey on black, for everything the console writes).
struct Cell {
  std::uint8_t byte = 32;
  std::uint8_t attribute = 7;

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenModel {
  static constexpr int rows = 25;
  static constexpr int windowRows = 24;  // rows 1 to 24 scroll; row 25 only clearScreen touches
  static constexpr std::uint8_t attribute = 7;

  int width = 80;           // 80, or 40 on a narrow display
  std::vector<Cell> cells;  // rows * width, row by row

  int row = 1;     // 1 to 24; 25 only as found at start
  int column = 1;  // 1 to width
  // The last byte written filled row 24, last column, and the scroll that this
  // calls for waits for the next byte. The cursor stays at row 24, last column.
  bool wrapPending = false;
  bool cursorVisible = false;

  const Cell& at(int r, int c) const { return cells[index(r, c)]; }
  std::size_t index(int r, int c) const {
    return static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(c - 1);
  }
};

class Console {
 public:
  Console(ScreenHost& screen, KeyboardHost& keyboard);

  const ScreenModel& screen() const { return model_; }

  // Blanks rows 1 to 25 and puts the cursor at row 1, column 1.
  void clearScreen();
  // The bytes at the cursor, with wrapping, scrolling and the control codes; no
  // fit rule and no look at the break key. Prompts and echoed keys.
  void writeText(std::string_view text);
  // One text item of the program (headings, labels): pollBreak, the fit rule,
  // then writeText.
  void printText(std::string_view text);
  // Column 1 of the next row: writeText of code 13.
  void newLine();
  // Acts on a break request: discards the keys typed ahead and ends the program
  // (endProgram, which does not return). Does nothing when there is none.
  void pollBreak();

  void showCursor();
  void hideCursor();
  // The end of the program: the cursor shows again where output stands; the
  // content is left as it is.
  void restoreAtEnd();
  // The end of the program: the queued tones are let finish.
  void finishTones();

 private:
  void handleByte(std::uint8_t byte);
  void placeByte(std::uint8_t byte);
  void advanceColumn();
  void startNextLine();
  void scrollWindow();
  void blankScreen();
  void leaveRowBelowWindow();
  void present();

  ScreenHost& host_;
  KeyboardHost& keyboard_;
  ScreenModel model_;
};

}  // namespace portico
