#include "textio/console.hpp"

#include <algorithm>

#include "runframe/stop.hpp"

namespace portico {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kClear = 12;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;
constexpr std::uint8_t kBlank = 32;

constexpr int kLastWindowRow = ScreenModel::windowRows;

}  // namespace

Console::Console(ScreenHost& screen, KeyboardHost& keyboard) : host_(screen), keyboard_(keyboard) {
  // Any width other than the narrow 40 columns is taken as the usual 80.
  model_.width = host_.width() == 40 ? 40 : 80;
  // The screen's content as found is not known: the model starts blank.
  model_.cells.assign(static_cast<std::size_t>(ScreenModel::rows * model_.width), Cell{});
  const CursorPosition start = host_.cursorAtStart();
  model_.row = std::clamp(start.row, 1, ScreenModel::rows);
  model_.column = std::clamp(start.column, 1, model_.width);
}

void Console::clearScreen() {
  blankScreen();
  present();
}

void Console::writeText(std::string_view text) {
  for (char c : text) handleByte(static_cast<std::uint8_t>(c));
  present();
}

void Console::printText(std::string_view text) {
  pollBreak();
  // Fit rule: a text that would run past the last column, but would fit on a row
  // of its own, starts on a new line. A pending wrap puts the next byte in column 1.
  const std::size_t column = model_.wrapPending ? 1 : static_cast<std::size_t>(model_.column);
  const std::size_t width = static_cast<std::size_t>(model_.width);
  if (text.size() <= width && column + text.size() - 1 > width) handleByte(kReturn);
  for (char c : text) handleByte(static_cast<std::uint8_t>(c));
  present();
}

void Console::newLine() {
  handleByte(kReturn);
  present();
}

void Console::pollBreak() {
  // Changes nothing on the screen, so the host is not told anything.
  if (keyboard_.takeBreakRequest()) {
    keyboard_.discardTypeAhead();
    endProgram(EndReason::Break);
  }
}

void Console::showCursor() {
  model_.cursorVisible = true;
  present();
}

void Console::hideCursor() {
  model_.cursorVisible = false;
  present();
}

void Console::restoreAtEnd() {
  model_.cursorVisible = true;
  present();
}

void Console::finishTones() {
  host_.finishTones();
}

void Console::handleByte(std::uint8_t byte) {
  // The scroll that a wrap at the end of row 24 asked for comes before whatever
  // byte follows, control codes included.
  if (model_.wrapPending) {
    model_.wrapPending = false;
    scrollWindow();
    model_.row = kLastWindowRow;
    model_.column = 1;
  }
  switch (byte) {
    case kBell:
      host_.toneQueued();
      break;
    case kTab: {
      // Blanks up to the next stop (columns 9, 17, ...); from the last stop the
      // row is filled to its last column and the cursor wraps.
      const int blanks = std::min(8 - (model_.column - 1) % 8, model_.width - model_.column + 1);
      for (int i = 0; i < blanks; ++i) placeByte(kBlank);
      break;
    }
    case kLineFeed:
    case kReturn:
      startNextLine();
      break;
    case kHome:
      model_.row = 1;
      model_.column = 1;
      break;
    case kClear:
      blankScreen();
      break;
    case kCursorRight:
      // Cursor moves never scroll: at the end of row 24 (or of row 25, where the
      // cursor can stand only as found at start) the cursor stays.
      if (model_.column < model_.width) {
        ++model_.column;
      } else if (model_.row < kLastWindowRow) {
        ++model_.row;
        model_.column = 1;
      }
      break;
    case kCursorLeft:
      if (model_.column > 1) {
        --model_.column;
      } else if (model_.row > 1) {
        --model_.row;
        model_.column = model_.width;
      }
      break;
    case kCursorUp:
      if (model_.row > 1) --model_.row;
      break;
    case kCursorDown:
      if (model_.row < kLastWindowRow) ++model_.row;
      break;
    default:  // codes 8 and 27 included: on output they are glyphs
      placeByte(byte);
      break;
  }
}

void Console::placeByte(std::uint8_t byte) {
  leaveRowBelowWindow();
  Cell& cell = model_.cells[model_.index(model_.row, model_.column)];
  cell.byte = byte;
  cell.attribute = ScreenModel::attribute;
  host_.cellWritten(model_.row, model_.column, byte);
  advanceColumn();
}

void Console::advanceColumn() {
  if (model_.column < model_.width) {
    ++model_.column;
    return;
  }
  host_.lineStarted();
  if (model_.row < kLastWindowRow) {
    ++model_.row;
    model_.column = 1;
  } else {
    // The last cell of the window is filled: the scroll waits for the next byte
    // (handleByte), so that a full last row stays on the screen meanwhile.
    model_.wrapPending = true;
  }
}

void Console::startNextLine() {
  host_.lineStarted();
  model_.column = 1;
  if (model_.row < kLastWindowRow) {
    ++model_.row;
  } else {
    // From row 24, or from row 25 as found at start: one scroll, and the
    // cursor stands at the start of row 24.
    scrollWindow();
    model_.row = kLastWindowRow;
  }
}

void Console::scrollWindow() {
  const auto width = static_cast<std::ptrdiff_t>(model_.width);
  auto first = model_.cells.begin();
  auto windowEnd = first + kLastWindowRow * width;
  std::move(first + width, windowEnd, first);
  std::fill(windowEnd - width, windowEnd, Cell{});
  host_.windowScrolled();
}

void Console::blankScreen() {
  std::fill(model_.cells.begin(), model_.cells.end(), Cell{});
  model_.row = 1;
  model_.column = 1;
  model_.wrapPending = false;
  host_.screenCleared();
}

void Console::leaveRowBelowWindow() {
  // No text is ever written on row 25. A byte that would land there (only
  // possible before the first new line when the cursor was found on row 25)
  // first scrolls the window and goes to row 24, in the same column.
  if (model_.row > kLastWindowRow) {
    scrollWindow();
    model_.row = kLastWindowRow;
  }
}

void Console::present() {
  host_.present(CursorPosition{model_.row, model_.column}, model_.cursorVisible);
}

}  // namespace portico
