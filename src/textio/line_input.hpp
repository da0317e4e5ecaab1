#pragma once
// The line input: asks a question, lets the user type and edit one line of
// answer, and reads one numeric or text item from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runframe/program_location.hpp"
#include "textio/console.hpp"
#include "textio/console_host.hpp"
#include "textio/extended.hpp"

namespace portico {

class LineInput {
 public:
  static constexpr std::size_t kMaxAnswer = 255;

  LineInput(Console& console, KeyboardHost& keyboard);

  // Writes the prompt as it is, reads one edited line (the break key ends the
  // program while it waits), then starts a new line.
  void readAnswer(std::string_view prompt);

  // The next numeric item of the answer; a malformed number is 0.
  Extended nextNumber();
  // The next text item of the answer: quoted, or up to the first comma.
  std::string nextText();

  std::string_view answer() const { return answer_; }

 private:
  Key waitForKey();
  void eraseLast();
  bool atBlank() const;
  void skipBlanks();
  Extended readDecimal();
  Extended readRadix();

  Console& console_;
  KeyboardHost& keyboard_;
  std::string answer_;
  std::size_t readPos_ = 0;
};

// Storing a numeric answer: into a 16-bit integer (nearest, ties to even) or a
// single-precision real (nearest even). A value that does not fit raises 6.
std::int16_t toInt16(const Extended& value, Location where = Location::ToInt16);
float toSingle(const Extended& value, Location where = Location::ToSingle);

}  // namespace portico
