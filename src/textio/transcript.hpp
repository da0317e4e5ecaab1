#pragma once
// Transcript: the console's screen written as plain UTF-8 text, for an output
// that is not a terminal. Every byte placed into a cell is its code page 437
// glyph; every new line of the console is a line end "\n". Scrolls, clears and
// cursor moves write nothing; there are no escape sequences and no bell.

#include <cstdint>
#include <string>

namespace portico {

class Transcript {
 public:
  void cellWritten(std::uint8_t byte);
  void lineStarted() { out_ += '\n'; }
  std::string& output() { return out_; }

 private:
  std::string out_;
};

}  // namespace portico
