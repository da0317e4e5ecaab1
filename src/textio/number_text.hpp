#pragma once
// Free-format number text: a sign position, the digits, one trailing blank.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace portico {

// The free-format text of a value. Every value the program converts (a 16-bit or
// 32-bit integer, a binary32 real) is exact as a double, and the text is made
// from that exact value. A value that is not finite raises 6.
std::string numberText(double value);

// The same text held in place, for the field formatter that needs it for every
// field it writes. The longest text has 24 characters.
struct NumberTextChars {
  std::array<char, 24> chars{};
  std::size_t size = 0;

  std::string_view view() const { return {chars.data(), size}; }
};

NumberTextChars numberTextChars(double value);

}  // namespace portico
