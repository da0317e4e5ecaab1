#include "textio/decimal_value.hpp"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace portico {

namespace {

// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The C library's conversion, which is exact, with the point of the locale in
// force (the programs never change it, but a host application might).
double libraryValue(std::string_view text) {
  std::string copy(text);
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && std::strcmp(point, ".") != 0) {
    const std::size_t at = copy.find('.');
    if (at != std::string::npos) copy.replace(at, 1, point);
  }
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

bool decimalValue(std::string_view text, double& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;

  // The significant digits, up to 19 of them, and the power of ten of the last one kept.
  std::uint64_t digits = 0;
  int kept = 0;
  bool dropped = false;  // a nonzero digit beyond the 19 kept
  int power = 0;
  int digitCount = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!isDigit(c)) break;
    ++digitCount;
    if (kept < 19) {
      if (digits != 0 || c != '0') {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        ++kept;
      }
      if (point) --power;
    } else {
      dropped = dropped || c != '0';
      if (!point) ++power;
    }
  }
  if (digitCount == 0) return false;

  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) return false;
    int exponent = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // Far beyond any double: the value is then zero or infinite all the same.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    power += exponentNegative ? -exponent : exponent;
  }
  if (i != text.size()) return false;

  // Both the digits and the power of ten exact as doubles: one rounding of
  // the product or the quotient, which is then correctly rounded.
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  double result;
  if (digits == 0) {
    result = 0;
  } else if (!dropped && digits <= kExactLimit && power >= -22 && power <= 22) {
    const double d = static_cast<double>(digits);
    result = power < 0 ? d / kExactPowers[-power] : d * kExactPowers[power];
  } else {
    result = libraryValue(text.substr(negative ? 1 : 0));
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace portico
