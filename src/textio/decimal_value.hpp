#pragma once
// The value of a decimal number text, correctly rounded to a double.

#include <string_view>

namespace portico {

// Reads text whole as an optional minus sign, digits with at most one point
// (at least one digit), and an optional exponent part: "E" or "e", an
// optional sign, digits. No blanks, no plus sign in front, no hexadecimal,
// infinity or NaN. On success value is the double nearest to the exact
// decimal value (ties to even), an infinity beyond the double range, and the
// result is true; otherwise value is left alone.
bool decimalValue(std::string_view text, double& value);

}  // namespace portico
