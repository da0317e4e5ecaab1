#include "textio/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "runframe/stop.hpp"

namespace portico {
namespace {

double real(float value) {
  return static_cast<double>(value);
}

struct TextCase {
  double value;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class NumberTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberTexts, GivesTheFreeFormatText) {
  EXPECT_EQ(numberText(GetParam().value), GetParam().text);
}

// The examples of the program's own values.
INSTANTIATE_TEST_SUITE_P(
    ProgramValues, NumberTexts,
    ::testing::Values(TextCase{0, " 0 "}, TextCase{2, " 2 "}, TextCase{10, " 10 "},
                      TextCase{-2, "-2 "}, TextCase{32767, " 32767 "}, TextCase{-32768, "-32768 "},
                      TextCase{real(0.5f), " .5 "}, TextCase{real(2.5f), " 2.5 "},
                      TextCase{real(0.1f), " .1000000014901161 "},
                      TextCase{real(1234.565f), " 1234.56494140625 "},
                      TextCase{real(12345.6f), " 12345.599609375 "},
                      TextCase{real(0.05f), " 5.000000074505806E-002 "},
                      TextCase{real(1e20f), " 1.000000020040877E+020 "},
                      TextCase{real(3.4e38f), " 3.399999952144364E+038 "},
                      TextCase{real(2100000.0f), " 2100000 "},
                      TextCase{real(2.1e10f), " 20999999488 "}, TextCase{-0.0, " 0 "},
                      TextCase{-1, "-1 "}, TextCase{2147483647.0, " 2147483647 "},
                      TextCase{-2147483648.0, "-2147483648 "}));

// The extremes of binary32 and of the double range, and every placement of the
// point: j = 14, 15, -1, and the exponent form on both sides.
INSTANTIATE_TEST_SUITE_P(
    RangeAndPointPlacement, NumberTexts,
    ::testing::Values(
        TextCase{real(std::numeric_limits<float>::max()), " 3.402823466385289E+038 "},
        TextCase{real(std::numeric_limits<float>::denorm_min()), " 1.401298464324817E-045 "},
        TextCase{real(1e-37f), " 9.99999991097579E-038 "},
        TextCase{real(-0.001f), "-1.000000047497451E-003 "},
        TextCase{std::numeric_limits<double>::max(), " 1.797693134862316E+308 "},
        TextCase{std::numeric_limits<double>::denorm_min(), " 4.940656458412465E-324 "},
        TextCase{1e200, " 1E+200 "},
        // Whole numbers: all digits below 2^52, sixteen from 2^52 on.
        TextCase{4503599627370495.0, " 4503599627370495 "},
        TextCase{4503599627370496.0, " 4503599627370496 "}, TextCase{1e16, " 1E+016 "},
        TextCase{1152921504606846976.0, " 1.152921504606847E+018 "},
        TextCase{100000000000000.5, " 100000000000000.5 "},
        TextCase{123456789012345.67, " 123456789012345.7 "},
        TextCase{0.12345678901234568, " .1234567890123457 "},
        // The 16 digits round up into 10^16: the first digit's exponent grows by
        // one. 1e24 is 999999999999999983222784, 1e-7 is 9.99999999999999954748e-8.
        TextCase{1e24, " 1E+024 "}, TextCase{1e-7, " 1E-007 "}));

// Exact halfway cases. Each value is m × 2^-s, and m × 5^s (the exact digits of
// the value, checked below in integer arithmetic) has 17 digits ending in 5: the
// 16-digit text must round to the even neighbour. Half-up would give the odd one.
struct TieCase {
  std::uint64_t m;
  int s;
  bool binary32;
  const char* text;
};

void PrintTo(const TieCase& c, std::ostream* os) {
  *os << c.m << " * 2^-" << c.s;
}

class HalfwayTexts : public ::testing::TestWithParam<TieCase> {};

TEST_P(HalfwayTexts, RoundToEvenOnTheExactValue) {
  const TieCase& c = GetParam();
  std::uint64_t exact = c.m;
  for (int i = 0; i < c.s; ++i) exact *= 5;
  const std::string digits = std::to_string(exact);
  ASSERT_EQ(digits.size(), 17u) << digits;
  ASSERT_EQ(digits.back(), '5') << digits;

  const double value = std::ldexp(static_cast<double>(c.m), -c.s);
  if (c.binary32) {
    ASSERT_EQ(real(static_cast<float>(value)), value) << "not a binary32 value";
  }
  EXPECT_EQ(numberText(value), c.text);
  EXPECT_EQ(numberText(-value), "-" + std::string(c.text + 1));
}

INSTANTIATE_TEST_SUITE_P(ExactTies, HalfwayTexts,
                         ::testing::Values(
                             // 1000.0001220703125: ...312|5 stays at 2.
                             TieCase{8192001, 13, true, " 1000.000122070312 "},
                             // 1000.0003662109375: ...937|5 goes up to 8.
                             TieCase{8192003, 13, true, " 1000.000366210938 "},
                             // 2^-23 = 1.1920928955078125e-7 and three times it.
                             TieCase{1, 23, true, " 1.192092895507812E-007 "},
                             TieCase{3, 23, true, " 3.576278686523438E-007 "},
                             // .10001373291015625 and .10002899169921875.
                             TieCase{13109, 17, true, " .1000137329101562 "},
                             TieCase{13111, 17, true, " .1000289916992188 "},
                             // 2^51 + 0.5: a tie at the last of 16 integer digits.
                             TieCase{4503599627370497, 1, false, " 2251799813685248 "}));

// Every text is at most 24 characters and ends in exactly one blank; the
// 16 digits and the exponent agree with the library's exact conversion (which
// also rounds ties to even) for many binary32 values and doubles.
struct DigitsAndExponent {
  std::string digits;  // sixteen
  int exponent;
};

DigitsAndExponent fromNumberText(const std::string& text) {
  DigitsAndExponent out{"", 0};
  int before = 0;
  bool point = false;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != ' ' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else {
      out.digits.push_back(text[i]);
      if (!point) ++before;
    }
  }
  if (i < text.size() && text[i] == 'E') {
    out.exponent = std::stoi(text.substr(i + 1));
  } else {
    out.exponent = before - 1;
  }
  out.digits.resize(16, '0');
  return out;
}

DigitsAndExponent fromLibrary(double magnitude) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 15);
  const std::string text(buffer, result.ptr);
  DigitsAndExponent out{"", 0};
  out.digits = text.substr(0, 1) + text.substr(2, 15);
  out.exponent = std::stoi(text.substr(text.find('e') + 1));
  return out;
}

void expectAgreesWithLibrary(double value) {
  const std::string text = numberText(value);
  ASSERT_GE(text.size(), 3u);
  ASSERT_LE(text.size(), 24u) << text;
  ASSERT_EQ(text.back(), ' ') << text;
  ASSERT_NE(text[text.size() - 2], ' ') << text;
  ASSERT_EQ(text[0], value < 0 ? '-' : ' ') << text;
  const DigitsAndExponent ours = fromNumberText(text);
  const DigitsAndExponent library = fromLibrary(std::fabs(value));
  EXPECT_EQ(ours.digits, library.digits) << text;
  EXPECT_EQ(ours.exponent, library.exponent) << text;
}

TEST(NumberTextDigits, AgreeWithExactConversionOnBinary32Values) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value) || value == 0.0f) continue;
    expectAgreesWithLibrary(real(value));
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

TEST(NumberTextDigits, AgreeWithExactConversionOnDoubles) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value) || value == 0.0) continue;
    expectAgreesWithLibrary(value);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

// A value that is not finite has no text: error 6, and nothing is returned.
TEST(NumberTextErrors, NotFiniteRaisesSix) {
  for (double value :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::optional<std::string> text;
    try {
      text = numberText(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 6);
      EXPECT_EQ(error.location, locationNumber(Location::NumberText));
    }
    EXPECT_FALSE(text.has_value());
  }
}

}  // namespace
}  // namespace portico
