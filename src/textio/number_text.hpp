#pragma once
// Free-format number text: a sign position, the digits, one trailing blank.

#include <string>

namespace portico {

// The free-format text of a value. Every value the program converts (a 16-bit or
// 32-bit integer, a binary32 real) is exact as a double, and the text is made
// from that exact value. A value that is not finite raises 6.
std::string numberText(double value);

}  // namespace portico
