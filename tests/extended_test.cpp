/*
 * Checks a decimal-to-binary path of two steps: decimalToExtended turns a sign, decimal digits and
 * a power of ten into a 64-bit significand with a binary exponent, and roundToSingle or
 * roundToInt16 narrows that value. Tables of worked-out answers pin the ties, the limits and the
 * signed zeros. The AgainstHardware fixture then draws random decimals and compares the same steps
 * with long double arithmetic. Most narrowing cases get their input from decimalToExtended, so an
 * error there can show up as a failure in them too.
 */
#include "textio/extended.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace portico {
namespace {

// Puts all three fields into text, so that a mismatch prints a readable value and equal text means
// equal fields. The value is significand * 2^exponent: 1 shows as +0x8000000000000000*2^-63.
std::string show(const Extended& x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%c0x%016llX*2^%d", x.negative ? '-' : '+',
                static_cast<unsigned long long>(x.significand), x.exponent);
  return buffer;
}

// Expected significands and exponents worked out with exact rational arithmetic:
// the product or quotient rounded once to 64 bits, nearest even; above 10^18
// the power of ten rounded to 64 bits first, then one rounded step.
TEST(DecimalToExtended, RoundsOnceToSixtyFourBits) {
  // The expected significand has its top bit set. 1500 is 0x5DC, eleven bits, so it moves 53
  // places left to 0xBB80000000000000 and the exponent is -53.
  struct Case {
    std::uint64_t digits;
    int scale;
    std::uint64_t significand;
    int exponent;
  } cases[] = {
      {1u, 0, 0x8000000000000000u, -63},
      {1u, -1, 0xCCCCCCCCCCCCCCCDu, -67},  // 0.1 rounds up
      {1u, -2, 0xA3D70A3D70A3D70Au, -70},  // 0.01 rounds down
      {5u, -1, 0x8000000000000000u, -64},
      {15u, 2, 0xBB80000000000000u, -53},  // 1500
      {3u, 0, 0xC000000000000000u, -62},
      {123456789012345678u, 18, 0xBE371DFEB87EF6F3u, 53},  // a 120-bit product
      {999999999999999999u, -18, 0xFFFFFFFFFFFFFFEEu, -64},
      // Exact ties of a 65-bit product: to the even neighbour, down and up.
      {4835705u, 18, 0x800002FC849B7448u, 19},
      {4835707u, 18, 0x80000674B2485E22u, 19},
      // Powers of ten above 10^18: exact up to 10^27, rounded from 10^28 on.
      {1u, 19, 0x8AC7230489E80000u, 0},
      {1u, 27, 0xCECB8F27F4200F3Au, 26},
      {1u, 28, 0x813F3978F8940984u, 30},
      {1u, 306, 0xB6472E511C81471Eu, 953},
      {1u, -306, 0xB3C4F1BA87BC8696u, -1080},
      {999999999999999999u, 288, 0xB6472E511C814710u, 953},
      {123456789u, -300, 0x9DB22E9094E247D0u, -1033},
      {7u, -19, 0xCE9A812DFFC2B571u, -124},
      {1u, -28, 0xFD87B5F28300CA0Eu, -157},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.digits << "e" << c.scale);
    // Nearest even is symmetric about zero, so both signs must give the same significand and
    // exponent.
    for (bool negative : {false, true}) {
      const Extended x = decimalToExtended(negative, c.digits, c.scale);
      EXPECT_EQ(show(x), show(Extended{negative, c.significand, c.exponent}));
    }
  }
}

// A zero is expected as significand 0 and exponent 0 whatever its scale; only the sign carries
// over from the input.
TEST(DecimalToExtended, ZeroKeepsItsSignAndTheScaleIsLimited) {
  EXPECT_EQ(decimalToExtended(false, 0, 300), (Extended{false, 0, 0}));
  EXPECT_EQ(decimalToExtended(true, 0, -5), (Extended{true, 0, 0}));
  EXPECT_TRUE(decimalToExtended(true, 0, 0).isZero());
  // The limit itself is accepted; one step past it on either side throws.
  EXPECT_NO_THROW(decimalToExtended(false, 1, -kMaxDecimalScale));
  EXPECT_THROW(decimalToExtended(false, 1, kMaxDecimalScale + 1), std::invalid_argument);
  EXPECT_THROW(decimalToExtended(false, 1, -kMaxDecimalScale - 1), std::invalid_argument);
}

// The magnitude is shifted until its top bit is set: 32767 has 15 bits, so it moves 49 places and
// the exponent is -49. The smallest int64 has the magnitude 2^63, which no positive int64 can
// hold; it already fills the significand, so its exponent is 0.
TEST(ExtendedFromInteger, IsExact) {
  struct Case {
    std::int64_t value;
    Extended expected;
  } cases[] = {
      {0, {false, 0, 0}},
      {1, {false, 0x8000000000000000u, -63}},
      {-1, {true, 0x8000000000000000u, -63}},
      {32767, {false, 0xFFFE000000000000u, -49}},
      {-32768, {true, 0x8000000000000000u, -48}},
      {-65536, {true, 0x8000000000000000u, -47}},
      {std::numeric_limits<std::int64_t>::min(), {true, 0x8000000000000000u, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(show(extendedFromInteger(c.value)), show(c.expected));
  }
}

TEST(RoundToSingle, NearestEvenWithSubnormalsAndOverflow) {
  // Expected bits from exact rational arithmetic on the extended value.
  struct Case {
    bool negative;
    std::uint64_t digits;
    int scale;
    // Empty where the magnitude rounds past the largest finite single. For the ties, 16777217 is
    // midway between 2^24 and 2^24 + 2 and goes down to the even 0x4B800000, while 16777219 goes
    // up to 2^24 + 4, which is 0x4B800002.
    std::optional<std::uint32_t> bits;
  } cases[] = {
      {false, 1u, 38, 0x7E967699u},
      {false, 1u, 39, std::nullopt},
      {false, 34028235u, 31, 0x7F7FFFFFu},  // the largest finite single
      {false, 34028236u, 31, std::nullopt},
      {false, 340282356u, 30, 0x7F7FFFFFu},
      {false, 340282357u, 30, std::nullopt},
      // Either side of the largest single plus half a unit: 3.40282356779733661637e38.
      {false, 340282356779733661u, 21, 0x7F7FFFFFu},
      {false, 340282356779733662u, 21, std::nullopt},
      {false, 1u, 306, std::nullopt},
      {true, 1u, 39, std::nullopt},
      {false, 1u, -45, 0x00000001u},  // the smallest subnormal
      {false, 7u, -46, 0x00000000u},  // just below half of it
      {true, 71u, -47, 0x80000001u},
      {false, 117549435u, -46, 0x00800000u},  // the smallest normal
      {false, 1u, -38, 0x006CE3EEu},          // a subnormal
      {false, 1u, -50, 0x00000000u},
      {true, 1u, -50, 0x80000000u},  // underflow keeps the sign
      {true, 0u, 0, 0x80000000u},
      {false, 1u, -1, 0x3DCCCCCDu},
      {false, 16777217u, 0, 0x4B800000u},  // ties to even, down
      {false, 16777219u, 0, 0x4B800002u},  // ties to even, up
      {true, 15u, -1, 0xBFC00000u},
      {false, 12345678901234567u, -20, 0x3901742Eu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.negative ? "-" : "") << c.digits << "e" << c.scale);
    const auto single = roundToSingle(decimalToExtended(c.negative, c.digits, c.scale));
    // Ends the test if only one side has a value, so c.bits is not empty where it is dereferenced
    // below.
    ASSERT_EQ(single.has_value(), c.bits.has_value());
    if (single) {
      // Compared as bits because -0.0f == 0.0f: a sign lost on underflow would pass a comparison
      // of floats.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*single), *c.bits);
    }
  }
}

TEST(RoundToSingle, BinaryEdgesOfTheSubnormalsAndTheTop) {
  // The high bit alone, so top * 2^-213 is 2^-150, exactly half the smallest subnormal 2^-149. The
  // cases give the binary fields directly instead of going through decimalToExtended, which puts
  // them exactly on a tie or one unit of the significand beside it.
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  struct Case {
    const char* what;
    Extended value;
    std::optional<std::uint32_t> bits;
  } cases[] = {
      {"half the smallest subnormal: tie to zero", {false, top, -213}, 0x00000000u},
      {"just above that half", {false, top + 1, -213}, 0x00000001u},
      {"1.5 subnormal units: tie to 2", {false, 0xC000000000000000u, -212}, 0x00000002u},
      {"2.5 subnormal units: tie to 2", {false, 0xA000000000000000u, -211}, 0x00000002u},
      {"largest subnormal and a half: to the smallest normal",
       {false, 0xFFFFFF0000000000u, -190},
       0x00800000u},
      {"largest single", {false, 0xFFFFFF0000000000u, 64}, 0x7F7FFFFFu},
      {"largest single and a half unit: tie to 2^128",
       {false, 0xFFFFFF8000000000u, 64},
       std::nullopt},
      {"just below that", {false, 0xFFFFFF7FFFFFFFFFu, 64}, 0x7F7FFFFFu},
      {"2^128", {true, top, 65}, std::nullopt},
      {"far below", {false, top, -2000}, 0x00000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto single = roundToSingle(c.value);
    ASSERT_EQ(single.has_value(), c.bits.has_value());
    if (single) {
      // The table holds the bits of the magnitude; the sign bit is added here.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*single),
                *c.bits | (c.value.negative ? 0x80000000u : 0u));
    }
  }
}

// The range is judged after rounding: 32767.4 fits, 32767.5 goes to the even 32768 and does not,
// and -32768.5 goes to -32768 and does. The case just above one half needs more than the 53 bits
// of a double, where it would collapse to 0.5 and tie to 0.
TEST(RoundToInt16, NearestEvenAndTheRange) {
  struct Case {
    bool negative;
    std::uint64_t digits;
    int scale;
    std::optional<std::int16_t> expected;
  } cases[] = {
      {false, 25u, -1, 2},
      {false, 35u, -1, 4},
      {true, 25u, -1, -2},
      {true, 4u, -1, 0},
      {false, 5u, -1, 0},
      {false, 15u, -1, 2},
      {true, 15u, -1, -2},
      {false, 50000000000000001u, -17, 1},  // just above one half
      {false, 49999999999999999u, -17, 0},
      {false, 32767u, 0, 32767},
      {false, 327674u, -1, 32767},
      {false, 327675u, -1, std::nullopt},  // rounds to 32768
      {false, 32768u, 0, std::nullopt},
      {true, 32768u, 0, -32768},
      {true, 327685u, -1, -32768},  // a tie, to the even -32768
      {true, 32768500001u, -6, std::nullopt},
      {true, 32769u, 0, std::nullopt},
      {false, 65536u, 0, std::nullopt},
      {true, 1u, 300, std::nullopt},
      {false, 1u, -300, 0},
      {true, 0u, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.negative ? "-" : "") << c.digits << "e" << c.scale);
    EXPECT_EQ(roundToInt16(decimalToExtended(c.negative, c.digits, c.scale)), c.expected);
  }
}

// The hardware's extended precision as the reference, where the compiler's long
// double is that format. The test itself needs it; the code under test does not.
class AgainstHardware : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running. The rounding mode matters
  // because the reference's products and quotients, the cast to float and nearbyint all follow it.
  void SetUp() override {
    if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double has no 64-bit significand here";
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  }

  // The conversion is exact, since a 64-bit significand holds any uint64, and ldexp changes only
  // the exponent. The sign is applied last, so a negative zero becomes -0.
  static long double asLongDouble(const Extended& x) {
    const long double magnitude = std::ldexp(static_cast<long double>(x.significand), x.exponent);
    return x.negative ? -magnitude : magnitude;
  }

  // What the hardware gives for the same steps.
  static long double reference(bool negative, std::uint64_t digits, int scale) {
    const int n = std::abs(scale);
    // volatile makes the operands be stored and read back, so the one rounded operation happens at
    // run time on long double values and is not folded by the compiler.
    volatile long double power;
    // 10^18 is below 2^60, so no product in this loop is rounded.
    if (n <= 18) {
      long double p = 1;
      for (int i = 0; i < n; ++i) p *= 10;  // exact
      power = p;
    } else {
      power = std::strtold(("1e" + std::to_string(n)).c_str(), nullptr);  // correctly rounded
    }
    volatile long double d = static_cast<long double>(digits);  // exact: below 10^18
    // A negative scale divides by the positive power, because 10^-n has no exact binary form: 1e-1
    // is 1 / 10, rounded once, where 1 * 0.1 would start from a rounded factor.
    const long double magnitude = scale >= 0 ? d * power : d / power;
    return negative ? -magnitude : magnitude;
  }

  struct Sample {
    bool negative;
    std::uint64_t digits;
    int scale;
  };

  // The length is drawn first so that short numbers come up as often as long ones. Leading digits
  // may be 0, so the number can be shorter than its length, or zero, but it stays below 10^18 as
  // reference() needs.
  Sample draw(int minScale, int maxScale) {
    Sample s;
    s.negative = (rng() & 1) != 0;
    const int length = std::uniform_int_distribution<int>(1, 18)(rng);
    s.digits = 0;
    for (int i = 0; i < length; ++i) s.digits = s.digits * 10 + rng() % 10;
    s.scale = std::uniform_int_distribution<int>(minScale, maxScale)(rng);
    return s;
  }

  // The fixed seed repeats the samples from run to run, and each test gets a new fixture, so it
  // starts from the seed whichever tests ran before. An extra draw shifts all the samples after
  // it.
  std::mt19937_64 rng{20240611};
};

TEST_F(AgainstHardware, DecimalToExtended) {
  int mismatches = 0;
  // ADD_FAILURE does not stop the loop, so the count does, after ten mismatches, to keep the
  // output short.
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    const Sample s = draw(-kMaxDecimalScale, kMaxDecimalScale);
    const Extended x = decimalToExtended(s.negative, s.digits, s.scale);
    const long double expected = reference(s.negative, s.digits, s.scale);
    const long double got = asLongDouble(x);
    // The signs are compared apart because -0 and 0 are equal as numbers.
    if (got != expected || std::signbit(got) != std::signbit(expected)) {
      ++mismatches;
      ADD_FAILURE() << (s.negative ? "-" : "") << s.digits << "e" << s.scale << ": " << show(x);
    }
  }
}

TEST_F(AgainstHardware, RoundToSingle) {
  int mismatches = 0;
  // Scales from -65 to 40 pass both ends of a single: 18 digits at e-65 stay below 10^-47, which
  // rounds to zero, and 1e40 overflows.
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    // Mostly around the range of a single, where its limits matter.
    const Sample s = i % 4 == 0 ? draw(-kMaxDecimalScale, kMaxDecimalScale) : draw(-65, 40);
    const long double value = reference(s.negative, s.digits, s.scale);
    const auto got = roundToSingle(decimalToExtended(s.negative, s.digits, s.scale));
    std::optional<float> expected;
    // The bound keeps values beyond a float's range away from the cast. Those just below 2^128 may
    // still round to infinity, which isfinite turns into an empty result.
    if (std::fabs(value) < 0x1p128L) {
      const float f = static_cast<float>(value);
      if (std::isfinite(f)) expected = f;
    }
    const bool same =
        got.has_value() == expected.has_value() &&
        (!got || std::bit_cast<std::uint32_t>(*got) == std::bit_cast<std::uint32_t>(*expected));
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << (s.negative ? "-" : "") << s.digits << "e" << s.scale;
    }
  }
}

TEST_F(AgainstHardware, RoundToInt16) {
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    // Reaches from below 0.1 to nearly 10^20, so many samples round to 0 and many overflow.
    Sample s = draw(-19, 2);
    if (i % 2 == 0) {  // tenths up to past the range: many exact ties
      // Up to 66000.0 in steps of a tenth, so about one value in ten ends in .5. The sign from
      // draw() is kept.
      s.digits = std::uniform_int_distribution<std::uint64_t>(0, 660000)(rng);
      s.scale = -1;
    }
    const long double value = reference(s.negative, s.digits, s.scale);
    std::optional<std::int16_t> expected;
    if (std::fabs(value) < 65536) {
      const long double r = std::nearbyint(value);  // to nearest, ties to even
      // Checked on the rounded value and before the cast, which is only defined when the result
      // fits.
      if (r >= -32768 && r <= 32767) expected = static_cast<std::int16_t>(r);
    }
    const auto got = roundToInt16(decimalToExtended(s.negative, s.digits, s.scale));
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << (s.negative ? "-" : "") << s.digits << "e" << s.scale;
    }
  }
}

}  // namespace
}  // namespace portico
