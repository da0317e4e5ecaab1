#include "textio/decimal_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace portico {
namespace {

// Each text and the double nearest to its exact value, written in hexadecimal.
struct Case {
  const char* text;
  double value;
};

TEST(DecimalValue, CorrectlyRoundedEdges) {
  const Case cases[] = {
      {"0", 0.0},
      {"0.1", 0x1.999999999999ap-4},
      {".5", 0x1p-1},
      {"-.5", -0x1p-1},
      {"1.5", 0x1.8p+0},
      {"00012.50", 0x1.9p+3},
      {"1.", 1.0},
      {"1.e1", 10.0},
      {"0.30000000000000004", 0x1.3333333333334p-2},
      // The free-format texts of binary32 values: 16 digits and an exponent.
      {"9.996000289916992", 0x1.3fdf3cp+3},
      {"1E+020", 0x1.5af1d78b58c4p+66},
      {"1.000000047497451E-003", 0x1.0624ddfffffffp-10},
      {"3.402823466385289E+038", 0x1.fffffe0000001p+127},
      {"1.401298464324817E-045", 0x1p-149},
      {"12345.599609375", 0x1.81ccccp+13},
      {"-9999.99609375", -0x1.387ff8p+13},
      {"8.589973e9", 0x1.00004b04p+33},
      // Past the 53 bits of a double: ties go to the even significand.
      {"9007199254740993", 0x1p+53},
      {"9007199254740995", 0x1.0000000000002p+53},
      {"9007199254740992.5", 0x1p+53},
      {"7.2057594037927933e16", 0x1p+56},
      // Powers of ten beyond the exact ones.
      {"1e22", 1e22},
      {"1e23", 0x1.52d02c7e14af6p+76},
      {"123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
      {"0.000000000000000000000000000001", 0x1.4484bfeebc2ap-100},
      // The ends of the double range and the subnormals.
      {"1.7976931348623157E+308", 0x1.fffffffffffffp+1023},
      {"2.2250738585072014E-308", 0x1p-1022},
      {"4.9406564584124654E-324", 0x0.0000000000001p-1022},
      {"2.4703282292062327E-324", 0.0},
      {"2.4703282292062328E-324", 0x0.0000000000001p-1022},
      {"2.47032822920623272088e-324", 0.0},
      {"1e-400", 0.0},
      {"1E+99999999999999", std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    double value = 12345;
    ASSERT_TRUE(decimalValue(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double zero = 1;
  ASSERT_TRUE(decimalValue("-0.00", zero));
  EXPECT_TRUE(zero == 0 && std::signbit(zero));
}

TEST(DecimalValue, TextsThatAreNoNumber) {
  const char* const texts[] = {"",   "-",  ".",    "-.",  "+1",   "1e",   "1e+",  "1.2.3", " 1",
                               "1 ", "0x10", "inf", "nan", "1E+0a", "--1", "1,5", "e5",   "1-"};
  for (const char* text : texts) {
    double value = 7;
    EXPECT_FALSE(decimalValue(text, value)) << '"' << text << '"';
    EXPECT_EQ(value, 7) << text;
  }
}

}  // namespace
}  // namespace portico
