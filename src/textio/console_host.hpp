#pragma once
// What the console needs of the host: a screen that is told every change of the
// console's in-memory screen model, and a keyboard. The model in Console is the
// truth; a host only shows it (a terminal, a transcript) or records it (tests).
// Rows and columns count from 1; the screen has 25 rows of 80 or 40 columns.

#include <chrono>
#include <cstdint>
#include <optional>

namespace portico {

struct CursorPosition {
  int row = 1;
  int column = 1;
};

class ScreenHost {
 public:
  virtual ~ScreenHost() = default;

  // Fixed when the console takes the screen over.
  virtual int width() const = 0;                      // 80, or 40 on a narrow display
  virtual CursorPosition cursorAtStart() const = 0;   // where the cursor stood, row 1 to 25

  // The model's changes, in the order in which they happen.
  virtual void cellWritten(int row, int column, std::uint8_t byte) = 0;  // attribute 7
  virtual void lineStarted() = 0;     // the cursor went on to column 1 of the next row
                                      // (codes 10 and 13, a wrap); any scroll is told apart
  virtual void windowScrolled() = 0;  // rows 2-24 moved up one, row 24 blank, row 25 kept
  virtual void screenCleared() = 0;   // rows 1-25 blank
  virtual void toneQueued() = 0;      // one tone of 800 Hz for 0.247 s, played while the run goes on

  // The end of one console operation: where the cursor stands and whether it shows.
  virtual void present(CursorPosition cursor, bool cursorVisible) = 0;

  // The end of the program: the queued tones are let finish.
  virtual void finishTones() = 0;
};

// A key as the line editor sees it. A Character key carries its code page 437
// byte: 13 is Enter, 8 Backspace, 27 Esc, other codes below 32 are control keys.
struct Key {
  enum class Kind : std::uint8_t { Character, Left, NoCharacter };
  Kind kind = Kind::Character;
  std::uint8_t code = 0;

  static constexpr Key character(std::uint8_t c) { return Key{Kind::Character, c}; }
  static constexpr Key left() { return Key{Kind::Left, 0}; }
  static constexpr Key noCharacter() { return Key{Kind::NoCharacter, 0}; }
};

class KeyboardHost {
 public:
  virtual ~KeyboardHost() = default;

  // True once for every press of the break key since the last call. A host whose
  // input has ended (piped answers used up) answers true from then on.
  virtual bool takeBreakRequest() = 0;

  // Forgets every key typed ahead and not yet read.
  virtual void discardTypeAhead() = 0;

  // The next key typed (keys typed ahead first, in order), or nothing when no key
  // came within wait; a break request may end the wait early.
  virtual std::optional<Key> nextKey(std::chrono::milliseconds wait) = 0;
};

}  // namespace portico
