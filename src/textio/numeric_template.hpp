#pragma once
// Numeric field templates: "#", ".", "+", "-", "*", "$", ",", "^" make fields,
// "_" escapes the next character, "!", "&" and "\" are string-field marks, and
// everything else is literal text.

#include <cstddef>
#include <string>
#include <string_view>

namespace portico {

class NumericTemplate {
 public:
  // Makes text the current template and starts its scan at the beginning.
  // More than 255 characters raises 5.
  void setTemplate(std::string_view text);

  // Formats value with the next field and returns the piece: the literal text
  // before the field (when the scan stands at literal text), the field, and the
  // literal text after it. Values are 16-bit integers or binary32 reals, exact as doubles.
  // After the last field the scan starts over. A string-field mark in the leading
  // text raises 13, and nothing of the piece is returned.
  std::string formatNext(double value);

 private:
  std::string text_;
  std::size_t scan_ = 0;
};

}  // namespace portico
