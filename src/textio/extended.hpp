#pragma once
// Extended precision: a sign, a 64-bit significand and a binary exponent, the
// precision in which the value of a numeric answer is formed before it is stored
// into a 16-bit integer or a single-precision real. Everything here is computed
// exactly in integer arithmetic, never with the compiler's floating types.

#include <cstdint>
#include <optional>

namespace portico {

// The value is (-1)^negative * significand * 2^exponent. A nonzero significand
// has its top bit set, so every value has exactly one form; zero has significand
// 0 and exponent 0 and keeps its sign.
struct Extended {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;

  bool isZero() const { return significand == 0; }
  friend bool operator==(const Extended&, const Extended&) = default;
};

// The largest scale that a decimal number may have, either way.
inline constexpr int kMaxDecimalScale = 306;

// digits * 10^scale with the sign applied, rounded once to nearest, ties to even,
// to a 64-bit significand. |scale| must not exceed kMaxDecimalScale.
Extended decimalToExtended(bool negative, std::uint64_t digits, int scale);

// An integer, exactly (every 64-bit integer fits a 64-bit significand).
Extended extendedFromInteger(std::int64_t value);

// Rounded to the nearest binary32, ties to even, subnormals included (a value
// too small becomes zero of its sign). Nothing when the rounded magnitude is
// beyond the largest finite single.
std::optional<float> roundToSingle(const Extended& value);

// Rounded to the nearest integer, ties to even. Nothing when the result lies
// outside -32768 to 32767.
std::optional<std::int16_t> roundToInt16(const Extended& value);

}  // namespace portico
